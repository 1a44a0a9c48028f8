#include "common/db/StatementText.h"

#include <QList>
#include <QRegularExpression>

namespace zendrik
{

namespace
{

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The end of a quoted text that opened at `i` with `close`; a doubled closing character stays
// inside. `backslash` lets "\x" escape the next character (PostgreSQL's E'…').
qsizetype skipQuoted(const QString &s, qsizetype i, QChar close, bool backslash)
{
    const qsizetype n = s.size();
    for (++i; i < n; ++i) {
        if (backslash && s[i] == u'\\') {
            ++i;
        } else if (s[i] == close) {
            if (i + 1 < n && s[i + 1] == close)
                ++i;
            else
                return i + 1;
        }
    }
    return n;
}

// A PostgreSQL dollar quote "$tag$" at `i`: its length, or 0 when `i` holds none (a "$1"
// parameter, a "$" inside a name).
qsizetype dollarTag(const QString &s, qsizetype i)
{
    if (i > 0 && isIdentifierChar(s[i - 1]))
        return 0;
    qsizetype j = i + 1;
    if (j < s.size() && s[j].isDigit())
        return 0;
    while (j < s.size() && isIdentifierChar(s[j]))
        ++j;
    return j < s.size() && s[j] == u'$' ? j - i + 1 : 0;
}

// Calls `code(i)` for each position of `sql` that lies outside quotes and comments.
template <class Code> void scanCode(const QString &sql, Code code)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'-' && next == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && next == u'*') {
            // PostgreSQL nests block comments; SQLite ends at the first "*/", which only
            // makes a nested comment end earlier there, never later.
            int depth = 0;
            while (i < n) {
                if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            continue;
        }
        code(i);
        if (c == u'\'') {
            const bool escapes = i > 0 && (sql[i - 1] == u'E' || sql[i - 1] == u'e')
                && (i < 2 || !isIdentifierChar(sql[i - 2]));
            i = skipQuoted(sql, i, u'\'', escapes);
        } else if (c == u'"') {
            i = skipQuoted(sql, i, u'"', false);
        } else if (c == u'`') {
            i = skipQuoted(sql, i, u'`', false);
        } else if (c == u'[') {
            i = skipQuoted(sql, i, u']', false);
        } else if (c == u'$') {
            const qsizetype tag = dollarTag(sql, i);
            if (tag == 0) {
                ++i;
                continue;
            }
            const qsizetype end = sql.indexOf(QStringView(sql).mid(i, tag), i + tag);
            i = end < 0 ? n : end + tag;
        } else {
            ++i;
        }
    }
}

// A quoted identifier's text from its opening quote at `open` to `end` (past the closing one),
// with a doubled quote as one and, for U&"…", the escapes decoded as PostgreSQL does.
QString quotedName(const QString &sql, qsizetype open, qsizetype end)
{
    QString name = sql.mid(open + 1, end - open - 2);
    name.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    const bool unicode = open >= 2 && sql[open - 1] == u'&'
        && (sql[open - 2] == u'U' || sql[open - 2] == u'u')
        && (open < 3 || !isIdentifierChar(sql[open - 3]));
    if (!unicode)
        return name;
    QChar escape = u'\\';
    static const QRegularExpression uescape(
        QStringLiteral("^\\s*uescape\\s*'(.)'"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = uescape.match(sql.mid(end));
    if (m.hasMatch())
        escape = m.captured(1).at(0);
    QString decoded;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] != escape || i + 1 >= name.size()) {
            decoded += name[i];
            continue;
        }
        if (name[i + 1] == escape) {
            decoded += escape;
            ++i;
            continue;
        }
        const bool wide = name[i + 1] == u'+';
        const qsizetype digits = wide ? 6 : 4;
        bool ok = false;
        const uint code = name.mid(i + (wide ? 2 : 1), digits).toUInt(&ok, 16);
        if (!ok) {
            decoded += name[i];
            continue;
        }
        decoded += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        i += digits + (wide ? 1 : 0);
    }
    return decoded;
}

bool forbiddenName(const QString &name)
{
    // Lower case by ASCII letters only, as the server folds names.
    QByteArray folded = name.toUtf8();
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    if (folded.startsWith("pg_advisory_") || folded.startsWith("pg_try_advisory_"))
        return true;
    static const char *const textRunners[]
        = { "query_to_xml", "query_to_xmlschema", "query_to_xml_and_xmlschema", "cursor_to_xml",
              "cursor_to_xmlschema", "ts_stat", "ts_rewrite" };
    for (const char *runner : textRunners)
        if (folded == runner)
            return true;
    return false;
}

} // namespace

QString ForbiddenUserFunction(const QString &sql)
{
    QString found;
    scanCode(sql, [&](qsizetype i) {
        if (!found.isEmpty())
            return;
        const QChar c = sql[i];
        QString name;
        if (c == u'"') {
            name = quotedName(sql, i, skipQuoted(sql, i, u'"', false));
        } else if ((c.isLetter() || c == u'_') && (i == 0 || !isIdentifierChar(sql[i - 1]))
            && (i == 0 || sql[i - 1] != u'$')) {
            qsizetype end = i;
            while (end < sql.size() && (isIdentifierChar(sql[end]) || sql[end] == u'$'))
                ++end;
            name = sql.mid(i, end - i);
        }
        if (!name.isEmpty() && forbiddenName(name))
            found = name;
    });
    return found;
}

int StatementCount(const QString &sql)
{
    int count = 0;
    bool content = false;
    scanCode(sql, [&](qsizetype i) {
        if (sql[i] == u';') {
            if (content)
                ++count;
            content = false;
        } else if (!sql[i].isSpace()) {
            content = true;
        }
    });
    return count + (content ? 1 : 0);
}

QString NumberedParameters(const QString &sql)
{
    QList<qsizetype> marks;
    scanCode(sql, [&](qsizetype i) {
        if (sql[i] == u'?')
            marks << i;
    });
    QString out = sql;
    for (qsizetype k = marks.size(); k-- > 0;)
        out.replace(marks[k], 1, QStringLiteral("$%1").arg(k + 1));
    return out;
}

} // namespace zendrik
