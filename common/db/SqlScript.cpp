/*
 * Splits SQL scripts into statements and recognises USE statements. SplitSQLScript walks the text
 * once: it copies quoted and bracketed runs whole, turns comments into a space, and cuts at each
 * ';' that TriggerTracker says ends the statement. A USE statement also ends at its newline. Each
 * word outside quotes is fed to the tracker, which is reset for every new statement.
 * UseStatementTarget serves both the splitter and the script runner.
 */
#include "common/db/SqlRoutines.h"

#include <QRegularExpression>

namespace zendrik
{

namespace
{

// '$' counts as a word character, so a$b stays one word.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Knows whether a ';' ends the statement: inside CREATE TRIGGER only the END that closes the
// body does (an END closing a CASE does not).
class TriggerTracker
{
public:
    // Only the first three words decide whether the statement is a trigger; after that, CASE and
    // END nesting decides whether an END closes the body. Example: in CREATE TRIGGER t … BEGIN
    // UPDATE x SET a = CASE WHEN b THEN 1 END; END; the first END only brings the case depth from
    // 1 to 0, so its ';' stays in the statement; the second END sets m_ended, and the ';' after it
    // ends the statement.
    void word(const QString &w)
    {
        const QString upper = w.toUpper();
        if (m_lead.size() < 3) {
            m_lead << upper;
            m_trigger = m_lead.value(0) == u"CREATE"
                && (m_lead.value(1) == u"TRIGGER"
                    || ((m_lead.value(1) == u"TEMP" || m_lead.value(1) == u"TEMPORARY")
                        && m_lead.value(2) == u"TRIGGER"));
        }
        if (!m_trigger)
            return;
        if (upper == u"CASE") {
            ++m_caseDepth;
        } else if (upper == u"BEGIN") {
            m_begun = true;
        } else if (upper == u"END") {
            if (m_caseDepth > 0)
                --m_caseDepth;
            else if (m_begun)
                m_ended = true;
        }
    }
    // Outside a trigger, every ';' ends the statement.
    bool semicolonEnds() const { return !m_trigger || m_ended; }

private:
    QStringList m_lead;
    bool m_trigger = false;
    bool m_begun = false;
    bool m_ended = false;
    int m_caseDepth = 0;
};

} // namespace

QString UseStatementTarget(const QString &statement)
{
    // Three forms: a bracketed name without ']' inside, a double-quoted name with "" standing for
    // one quote, or a bare name without blanks, brackets or quotes. The pattern is anchored at
    // both ends, so anything after the name defeats the match, and callers pass trimmed text.
    // Example: USE "a""b" gives a"b.
    static const QRegularExpression re(
        QStringLiteral(R"re(^USE\s+(?:\[([^\]]+)\]|"((?:[^"]|"")+)"|([^\s\[\]"]+))$)re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(statement);
    if (!m.hasMatch())
        return {};
    if (m.capturedLength(1))
        return m.captured(1);
    if (m.capturedLength(2))
        return m.captured(2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return m.captured(3);
}

QStringList SplitSQLScript(const QString &script)
{
    QStringList statements;
    QString current;
    // Records whether the current text holds anything besides blanks and comments; flush drops a
    // statement without it.
    bool content = false;
    TriggerTracker tracker;
    auto flush = [&] {
        if (content)
            statements << current.trimmed();
        current.clear();
        content = false;
        tracker = TriggerTracker();
    };

    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = script[i];
        const QChar next = i + 1 < n ? script[i + 1] : QChar();
        if (c == u'-' && next == u'-') {
            const qsizetype eol = script.indexOf(u'\n', i);
            i = eol < 0 ? n : eol;
            // A comment becomes one space so that the words on either side do not join. A line
            // comment stops before its newline, so the USE check below still sees that newline.
            current += u' ';
        } else if (c == u'/' && next == u'*') {
            const qsizetype close = script.indexOf(QStringLiteral("*/"), i + 2);
            i = close < 0 ? n : close + 2;
            current += u' ';
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar closeChar = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            while (j < n) {
                if (script[j] == closeChar) {
                    // A doubled quote stays inside; brackets cannot be escaped.
                    if (c != u'[' && j + 1 < n && script[j + 1] == closeChar) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const qsizetype end = j < n ? j + 1 : n;
            current += script.mid(i, end - i);
            content = true;
            i = end;
        } else if (c == u';') {
            if (tracker.semicolonEnds())
                flush();
            else
                current += c;
            ++i;
        } else if (isWordChar(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(script[j]))
                ++j;
            const QString w = script.mid(i, j - i);
            tracker.word(w);
            current += w;
            content = true;
            i = j;
        } else if (c == u'\n' && !UseStatementTarget(current.trimmed()).isEmpty()) {
            // A USE ends at its line, as in the server's own scripts.
            flush();
            ++i;
        } else {
            current += c;
            if (!c.isSpace())
                content = true;
            ++i;
        }
    }
    // The last statement needs no closing ';'.
    flush();
    return statements;
}

} // namespace zendrik
