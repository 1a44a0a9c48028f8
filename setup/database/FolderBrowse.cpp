/*
 * Gives the folder browser its view of this computer's file system and the path and name rules it
 * applies to any folder source. LocalFolderSource answers through QDir, with its root list as the
 * drives. NodePath and SplitNodePath turn tree node texts into a path and back. ListedEntries
 * trims a source's listing to folders and database files. CheckNewFolder judges the name typed for
 * a new folder.
 */
#include "setup/database/FolderBrowse.h"

#include "common/platform/Platform.h"

#include <QDir>
#include <QFileInfo>

namespace zendrik
{

LocalFolderSource::LocalFolderSource(QStringList roots)
    : m_roots(std::move(roots))
{
}

QString LocalFolderSource::hostName() const
{
    return platform::computerName();
}

QList<FolderEntry> LocalFolderSource::entries(const QString &path) const
{
    QList<FolderEntry> list;
    // Hidden entries are kept and "." and ".." are left out. Sorting puts folders before files,
    // each group by name. A folder that QDir cannot read yields an empty list.
    const QFileInfoList infos
        = QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
            QDir::DirsFirst | QDir::Name);
    for (const QFileInfo &info : infos)
        list.append({ info.fileName(), info.isDir() });
    return list;
}

bool LocalFolderSource::makeFolder(const QString &path)
{
    // mkdir makes only the last level, so it fails when the parent is missing or the folder
    // already exists.
    return QDir().mkdir(path);
}

QString LocalFolderSource::databaseSuffix() const
{
    return QStringLiteral(".sqlite");
}

QString NodePath(const QStringList &texts)
{
    if (texts.isEmpty())
        return {};
    QString path = texts.first();
    for (qsizetype i = 1; i < texts.size(); ++i) {
        // A separator is added only when the path lacks one, so drive "/" with "home" and "a"
        // gives "/home/a", not "//home/a".
        if (!path.endsWith(u'/'))
            path += u'/';
        path += texts.at(i);
    }
    return path;
}

QStringList SplitNodePath(const QString &path, const QStringList &drives)
{
    const QString trimmed = path.trimmed();
    QString drive;
    for (const QString &d : drives) {
        // A drive matches the whole path or a prefix ending at a separator, so "/data" does not
        // claim "/database". With drives "/" and "/data", "/data/x.sqlite" matches both; the
        // longer wins, giving ["/data", "x.sqlite"].
        const bool under = trimmed == d || trimmed.startsWith(d.endsWith(u'/') ? d : d + u'/');
        if (under && d.size() > drive.size())
            drive = d;
    }
    if (drive.isEmpty())
        return trimmed.split(u'/');
    QStringList parts { drive };
    // SkipEmptyParts drops the empty pieces that doubled or trailing separators would leave.
    parts += trimmed.mid(drive.size()).split(u'/', Qt::SkipEmptyParts);
    return parts;
}

QList<FolderEntry> ListedEntries(const FolderSource &source, const QString &path)
{
    QList<FolderEntry> listed;
    const QString suffix = source.databaseSuffix();
    for (const FolderEntry &e : source.entries(path)) {
        // The suffix check is case-sensitive, so "a.SQLITE" is hidden when the suffix is
        // ".sqlite".
        if (e.isFolder || e.name.endsWith(suffix, Qt::CaseSensitive))
            listed.append(e);
    }
    return listed;
}

NewFolderVerdict CheckNewFolder(
    const QString &name, const QStringList &siblings, const QString &parentPath)
{
    if (name.isEmpty() || name == kNewFolderName)
        return NewFolderVerdict::Drop;
    if (siblings.contains(name, Qt::CaseSensitive))
        return NewFolderVerdict::Duplicate;
    static const QString badInName = QStringLiteral("'\"&|<>^%\r\n/");
    static const QString badInPath = QStringLiteral("\"%\r\n");
    const auto holdsAny = [](const QString &text, const QString &set) {
        return std::any_of(text.begin(), text.end(), [&](QChar c) { return set.contains(c); });
    };
    // The name is checked against the larger character set and the parent path only against the
    // smaller one.
    if (name == u"." || name == u".." || name.contains(QChar(0)) || holdsAny(name, badInName)
        || holdsAny(parentPath, badInPath))
        return NewFolderVerdict::Refused;
    return NewFolderVerdict::Create;
}

} // namespace zendrik
