#pragma once

// Permission bits of the files a path leaves behind, for tests of who may read them.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <sys/stat.h>

namespace zendrik::testing
{

// The process's umask for a scope, as a user's shell would have it (022: everything readable).
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_old;
};

inline unsigned FileMode(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return unsigned(st.st_mode & 07777);
}

// Each file of `folder` (not its subfolders) as "name mode" in octal, so that a failure names
// every file that is readable by others and what it holds.
inline QStringList FileModes(const QString &folder)
{
    QStringList out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        out << name + QStringLiteral(" ") + QString::number(FileMode(dir.filePath(name)), 8);
    return out;
}

// FileModes with every file given `mode`: what a test expects of the same files.
inline QStringList FileModesAll(const QString &folder, unsigned mode)
{
    QStringList out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        out << name + QStringLiteral(" ") + QString::number(mode, 8);
    return out;
}

} // namespace zendrik::testing
