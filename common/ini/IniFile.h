#pragma once

#include <QString>
#include <QStringList>

namespace zendrik
{

// One settings file in the Windows ini layout. Every call opens the file, reads or writes one
// value and closes it again, so a value written is seen by the next read anywhere. Sections
// and keys are found regardless of letter case; the file keeps its order and its other lines
// on a write. Files are written in UTF-8 and read as UTF-8 or, when not valid UTF-8, as GBK.
// A missing or unreadable file, and lines that are neither sections nor key=value, read as
// absent.
class IniFile
{
public:
    // OwnerOnly: a file this object creates is readable by its owner alone (it keeps secrets);
    // an existing file keeps its mode either way, so that a folder shared on purpose stays so.
    enum Access { Default, OwnerOnly };
    explicit IniFile(QString path, Access access = Default);

    const QString &path() const { return m_path; }

    QString readString(const QString &section, const QString &key, const QString &def) const;
    // A number other than 0 or "True" in any case is true; "0" and "False" are false; any
    // other text gives the default.
    bool readBool(const QString &section, const QString &key, bool def) const;
    // Whole numbers in decimal; any other text gives the default.
    int readInt(const QString &section, const QString &key, int def) const;

    // Writes create the file, the section and the key as needed. They return false when the
    // file cannot be written, and then leave it as it was.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeBool(const QString &section, const QString &key, bool value); // "0" / "1"
    bool writeInt(const QString &section, const QString &key, int value);

    QStringList keys(const QString &section) const; // in file order
    bool deleteKey(const QString &section, const QString &key);
    bool eraseSection(const QString &section);

private:
    QString m_path;
    Access m_access = Default;
};

} // namespace zendrik
