/*
 * Implements IniFile by reading the whole file again on every call. load turns the file into a
 * list of lines plus the line end it used. The lookup helpers find a section header, then a key
 * line before the next header. Each write edits that list and hands it to save, which replaces the
 * file through QSaveFile. Between calls an object keeps only its path and access mode, so two
 * IniFile objects on one path see each other's writes. Section and key names match regardless of
 * letter case, and the first match wins when a name repeats.
 */
#include "common/ini/IniFile.h"

#include "common/text/Encoding.h"
#include "common/text/TextRoutines.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

namespace zendrik
{

namespace
{

// The file's lines without their line ends, and the line end save puts back: "\r\n" when the file
// held any, otherwise "\n".
struct Lines {
    QStringList lines;
    QString newline = QStringLiteral("\n");
};

// An empty path or a file that cannot be opened gives no lines and "\n", so callers treat it as an
// empty file.
Lines load(const QString &path)
{
    Lines out;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return out;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.contains("\r\n"))
        out.newline = QStringLiteral("\r\n");
    QString text = DecodeUtf8OrGbk(bytes);
    // After this, splitting on '\n' gives clean lines; a lone '\r' stays inside its line until
    // trimmed() removes it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Dropping the final line end makes "a=1\n" one line, not two; the isEmpty guard keeps an
    // empty file from becoming one empty line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (!text.isEmpty())
        out.lines = text.split(u'\n');
    return out;
}

// Writes UTF-8 with no byte-order mark, so a file read as GBK is UTF-8 after its first write. Each
// line gets a line end, and an empty list writes an empty file; the old file stays until commit()
// succeeds.
bool save(const QString &path, const Lines &content, IniFile::Access access)
{
    if (path.isEmpty())
        return false;
    // Checked before opening, because only a file that does not exist yet is given the owner-only
    // mode.
    const bool created = !QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set on the temporary file, so the new file never shows its content to others.
    if (created && access == IniFile::OwnerOnly
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QString text = content.lines.join(content.newline);
    if (!content.lines.isEmpty())
        text += content.newline;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A trimmed line that starts with '[' and has a ']' gives the trimmed text between them: "[ Main ]
// x" gives "Main", and anything after ']' is ignored.
std::optional<QString> sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

// Key lines are "key=value"; comments and other text are not.
std::optional<std::pair<QString, QString>> keyValue(const QString &line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'['))
        return std::nullopt;
    const qsizetype eq = t.indexOf(u'=');
    // Rejects lines without '=' and lines that start with it; only the first '=' splits, so
    // "a=b=c" gives key "a" and value "b=c".
    if (eq <= 0)
        return std::nullopt;
    return std::make_pair(t.left(eq).trimmed(), t.mid(eq + 1).trimmed());
}

// Index of the header line of the first section of that name; -1.
qsizetype findSection(const QStringList &lines, const QString &section, qsizetype from = 0)
{
    // from lets eraseSection go on scanning after a section it has just removed.
    for (qsizetype i = from; i < lines.size(); ++i) {
        const auto name = sectionName(lines.at(i));
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

// Returns the index of the next header, or lines.size(); the section body is header+1 up to end-1.
qsizetype sectionEnd(const QStringList &lines, qsizetype header)
{
    qsizetype i = header + 1;
    while (i < lines.size() && !sectionName(lines.at(i)))
        ++i;
    return i;
}

// Only the first matching key in the section counts, so reads and writeString ignore any later
// duplicates.
qsizetype findKey(const QStringList &lines, qsizetype header, const QString &key)
{
    const qsizetype end = sectionEnd(lines, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const auto kv = keyValue(lines.at(i));
        if (kv && sameName(kv->first, key))
            return i;
    }
    return -1;
}

// Searches only the first section of that name, so a key kept in a later section of the same name
// reads as absent.
std::optional<QString> lookup(const QString &path, const QString &section, const QString &key)
{
    const Lines content = load(path);
    const qsizetype header = findSection(content.lines, section);
    if (header < 0)
        return std::nullopt;
    const qsizetype line = findKey(content.lines, header, key);
    if (line < 0)
        return std::nullopt;
    // Cannot be empty: findKey only returns lines that keyValue accepted.
    return keyValue(content.lines.at(line))->second;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

IniFile::IniFile(QString path, Access access)
    : m_path(std::move(path))
    , m_access(access)
{
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    return lookup(m_path, section, key).value_or(def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    const auto text = lookup(m_path, section, key);
    if (!text)
        return def;
    bool ok = false;
    const bool value = TextToBool(*text, &ok);
    return ok ? value : def;
}

int IniFile::readInt(const QString &section, const QString &key, int def) const
{
    const auto text = lookup(m_path, section, key);
    int value = 0;
    return text && TextToInt(*text, value) ? value : def;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // A line break would let one value plant other keys or sections in the file.
    const QString k = key.trimmed();
    const QString s = section.trimmed();
    // Rejects names that would read back differently: a key with '=' would split early, one
    // starting with '[' or ';' would parse as a header or a comment, and ']' would cut a section
    // name short.
    if (hasLineBreak(s) || s.contains(u']') || hasLineBreak(k) || k.isEmpty() || k.contains(u'=')
        || k.startsWith(u'[') || k.startsWith(u';') || hasLineBreak(value))
        return false;
    Lines content = load(m_path);
    QStringList &lines = content.lines;
    const QString entry = k + u'=' + value.trimmed();
    const qsizetype header = findSection(lines, s);
    // A new section goes at the end of the file, with its one key.
    if (header < 0) {
        lines.append(u'[' + s + u']');
        lines.append(entry);
        return save(m_path, content, m_access);
    }
    const qsizetype line = findKey(lines, header, k);
    if (line >= 0) {
        lines[line] = entry;
        return save(m_path, content, m_access);
    }
    // Steps back over blank lines at the end of the section, so the new key follows the last key
    // and the blank separator stays before the next header. Example: ["[A]","x=1","","[B]"] with
    // y=2 gives ["[A]","x=1","y=2","","[B]"].
    qsizetype insertAt = sectionEnd(lines, header);
    while (insertAt > header + 1 && lines.at(insertAt - 1).trimmed().isEmpty())
        --insertAt;
    lines.insert(insertAt, entry);
    return save(m_path, content, m_access);
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::writeInt(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

// Case-insensitive duplicates keep their first spelling; only the first section of that name is
// listed.
QStringList IniFile::keys(const QString &section) const
{
    const QStringList lines = load(m_path).lines;
    const qsizetype header = findSection(lines, section);
    QStringList out;
    if (header < 0)
        return out;
    const qsizetype end = sectionEnd(lines, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const auto kv = keyValue(lines.at(i));
        if (kv && !out.contains(kv->first, Qt::CaseInsensitive))
            out.append(kv->first);
    }
    return out;
}

// A missing section or key counts as success and leaves the file untouched; only the first
// matching line is removed.
bool IniFile::deleteKey(const QString &section, const QString &key)
{
    Lines content = load(m_path);
    const qsizetype header = findSection(content.lines, section);
    if (header < 0)
        return true;
    const qsizetype line = findKey(content.lines, header, key);
    if (line < 0)
        return true;
    content.lines.removeAt(line);
    return save(m_path, content, m_access);
}

// Removes every section of that name, each from its header up to the next header, comments
// included. The scan resumes at the same index because the removal moves the following lines down
// into it. When nothing matches, it returns true without writing.
bool IniFile::eraseSection(const QString &section)
{
    Lines content = load(m_path);
    bool changed = false;
    for (qsizetype header = findSection(content.lines, section); header >= 0;
         header = findSection(content.lines, section, header)) {
        const qsizetype end = sectionEnd(content.lines, header);
        content.lines.remove(header, end - header);
        changed = true;
    }
    return changed ? save(m_path, content, m_access) : true;
}

} // namespace zendrik
