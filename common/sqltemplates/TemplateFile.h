#pragma once

#include <QList>
#include <QString>

namespace zendrik
{

// One named section of the SQL template file: the template text and its memo, each made of
// its lines joined with CR LF, without the empty lines before the first non-empty one.
struct SqlTemplateSection {
    QString name;
    QString text;
    QString memo;
};

inline constexpr int kMaxTemplateNameLength = 32;
inline constexpr int kMaxTemplateTextLength = 4000;
inline const QString kTemplateFileName = QStringLiteral("SQLCode.zdr");

// The template file, read and checked whole. A section is the line "--" N " Begin--", its
// text, the line "--" N " Memo--", its memo and the line "--" N " End--"; marker lines match
// whole and with letter case. A file that does not keep to that (text outside a section, a
// section without its memo or end line, a name twice, a name over 32 or a text over 4000
// characters) is refused as a whole, so that nothing runs from a damaged file.
class SqlTemplateFile
{
public:
    // False, with error(), for a missing, unreadable or malformed file. Lines may end with
    // CR LF or LF; the bytes are UTF-8 or, when not valid UTF-8, GBK.
    bool load(const QString &path);
    bool parse(const QByteArray &bytes);

    QString error() const { return m_error; }
    // The file load() read; empty for parsed bytes.
    const QString &path() const { return m_path; }
    const QList<SqlTemplateSection> &sections() const { return m_sections; }
    bool contains(const QString &name) const;
    // Empty when the file has no such section.
    QString text(const QString &name) const;
    QString memo(const QString &name) const;

private:
    // `path` names the file in the messages.
    bool parse(const QByteArray &bytes, const QString &path);
    const SqlTemplateSection *find(const QString &name) const;

    QList<SqlTemplateSection> m_sections;
    QString m_error;
    QString m_path;
};

} // namespace zendrik
