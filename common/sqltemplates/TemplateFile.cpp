/*
 * Reads the SQL template file into named sections, either from a path through load or from bytes
 * through parse, and each call replaces the previous sections, error and path. The bytes are
 * decoded as UTF-8 or GBK, a leading BOM is dropped, and lines are split on LF with one trailing
 * CR removed. A three-state walk then sorts each line through markerOf, gathering text lines and
 * then memo lines for each section. Sections are built in a local list and copied into m_sections
 * only when every line has passed, so a failure leaves no sections and a message in m_error.
 */
#include "common/sqltemplates/TemplateFile.h"

#include "common/text/Encoding.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace zendrik
{

namespace
{

enum class Marker { None, Begin, Memo, End };

const QString kPrefix = QStringLiteral("--");
const QString kBegin = QStringLiteral(" Begin--");
const QString kMemo = QStringLiteral(" Memo--");
const QString kEnd = QStringLiteral(" End--");

// The length test requires a non-empty name between prefix and suffix. "-- Begin--" (10
// characters, exactly prefix plus suffix) is None, while "--A Begin--" (11) gives the name "A". A
// line with a trailing blank matches no suffix.
Marker markerOf(const QString &line, QString *name)
{
    if (!line.startsWith(kPrefix))
        return Marker::None;
    for (const auto &[suffix, kind] :
        { std::pair { kBegin, Marker::Begin }, { kMemo, Marker::Memo }, { kEnd, Marker::End } }) {
        if (line.size() > kPrefix.size() + suffix.size() && line.endsWith(suffix)) {
            *name = line.mid(kPrefix.size(), line.size() - kPrefix.size() - suffix.size());
            return kind;
        }
    }
    return Marker::None;
}

// Only empty lines at the front are dropped; trailing empty lines and blank-only lines stay, so
// {"", "SELECT 1", ""} gives "SELECT 1\r\n".
QString joinLines(QStringList lines)
{
    while (!lines.isEmpty() && lines.front().isEmpty())
        lines.removeFirst();
    return lines.join(QStringLiteral("\r\n"));
}

// Bytes given to parse have no path, so the message holds only the line number and the reason.
QString formatError(const QString &path, int line, const QString &what)
{
    if (path.isEmpty())
        return QStringLiteral("SQL模板文件格式错误（第%1行）：%2").arg(line).arg(what);
    return QStringLiteral(
        "SQL模板文件“%1”格式错误（第%2行）：%3。请修正该文件，或换用安装包中的原文件。")
        .arg(QDir::toNativeSeparators(path))
        .arg(line)
        .arg(what);
}

} // namespace

bool SqlTemplateFile::load(const QString &path)
{
    // Cleared before opening, so a failed open or read leaves no sections from an earlier file.
    m_sections.clear();
    m_path.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("无法打开SQL模板文件“%1”：%2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("无法读取SQL模板文件“%1”：%2").arg(path, file.errorString());
        return false;
    }
    const bool parsed = parse(bytes, path);
    // Set after parse, because parse clears m_path itself; it is set even when parsing fails, so
    // path() names the file the error is about.
    m_path = path;
    return parsed;
}

bool SqlTemplateFile::parse(const QByteArray &bytes)
{
    return parse(bytes, QString());
}

bool SqlTemplateFile::parse(const QByteArray &bytes, const QString &path)
{
    m_sections.clear();
    m_error.clear();
    m_path.clear();
    QString content = DecodeUtf8OrGbk(bytes);
    // A UTF-8 BOM decodes to U+FEFF; left in place, the first line would not start with "--" and
    // would fail as text outside a section.
    if (content.startsWith(QChar(0xfeff)))
        content.remove(0, 1);
    QStringList lines = content.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // the break after the last line
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }

    enum class State { Outside, Text, Memo } state = State::Outside;
    SqlTemplateSection current;
    QStringList body;
    int beginLine = 0;
    QList<SqlTemplateSection> found;
    // Stores the message and returns false, so each check can return straight out of parse; found
    // never reaches m_sections then.
    auto fail = [this, &path](int line, const QString &what) {
        m_error = formatError(path, line, what);
        return false;
    };

    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString name;
        const Marker marker = markerOf(lines[i], &name);
        switch (state) {
        case State::Outside:
            if (marker == Marker::Begin) {
                if (name.size() > kMaxTemplateNameLength)
                    return fail(lineNo,
                        QStringLiteral("段名“%1”超过%2个字符")
                            .arg(name)
                            .arg(kMaxTemplateNameLength));
                // Duplicates are found without case, while find matches with case, so "Sum" and
                // "SUM" cannot both be sections.
                for (const SqlTemplateSection &s : found) {
                    if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                        return fail(lineNo, QStringLiteral("段“%1”重复").arg(name));
                }
                current = SqlTemplateSection { name, {}, {} };
                body.clear();
                beginLine = lineNo;
                state = State::Text;
            } else if (!lines[i].isEmpty()) {
                return fail(lineNo, QStringLiteral("“%1”不在任何段内").arg(lines[i]));
            }
            break;
        case State::Text:
            // The Memo line must carry the section's name with the same case; any other marker
            // ends the parse as an error.
            if (marker == Marker::Memo && name == current.name) {
                current.text = joinLines(body);
                // The limit counts the joined text, CR LF pairs included, and the error names the
                // Begin line.
                if (current.text.size() > kMaxTemplateTextLength)
                    return fail(beginLine,
                        QStringLiteral("段“%1”的内容超过%2个字符")
                            .arg(current.name)
                            .arg(kMaxTemplateTextLength));
                body.clear();
                state = State::Memo;
            } else if (marker != Marker::None) {
                return fail(
                    lineNo, QStringLiteral("段“%1”缺少备注行“--%1 Memo--”").arg(current.name));
            } else {
                body.append(lines[i]);
            }
            break;
        case State::Memo:
            // The memo has no length limit.
            if (marker == Marker::End && name == current.name) {
                current.memo = joinLines(body);
                found.append(current);
                state = State::Outside;
            } else if (marker != Marker::None) {
                return fail(
                    lineNo, QStringLiteral("段“%1”缺少结束行“--%1 End--”").arg(current.name));
            } else {
                body.append(lines[i]);
            }
            break;
        }
    }
    // lines.size() is the number of the last line, reported for a section the file leaves
    // unfinished.
    if (state == State::Text)
        return fail(lines.size(),
            QStringLiteral("文件在段“%1”的备注行“--%1 Memo--”之前结束").arg(current.name));
    if (state == State::Memo)
        return fail(lines.size(),
            QStringLiteral("文件在段“%1”的结束行“--%1 End--”之前结束").arg(current.name));
    // An empty file, or one of empty lines only, succeeds with no sections.
    m_sections = found;
    return true;
}

// The pointer is into m_sections and stays valid only until the next load or parse clears the
// list.
const SqlTemplateSection *SqlTemplateFile::find(const QString &name) const
{
    for (const SqlTemplateSection &s : m_sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

bool SqlTemplateFile::contains(const QString &name) const
{
    return find(name) != nullptr;
}

// Empty both for a missing section and for one with empty text; contains tells them apart.
QString SqlTemplateFile::text(const QString &name) const
{
    const SqlTemplateSection *s = find(name);
    return s ? s->text : QString();
}

QString SqlTemplateFile::memo(const QString &name) const
{
    const SqlTemplateSection *s = find(name);
    return s ? s->memo : QString();
}

} // namespace zendrik
