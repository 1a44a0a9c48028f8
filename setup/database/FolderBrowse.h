#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zendrik
{

struct FolderEntry {
    QString name;
    bool isFolder = false;
};

// The file system of the database host as the folder browser sees it. With SQLite the host is
// this computer and the data folder is a local folder.
class FolderSource
{
public:
    virtual ~FolderSource() = default;

    virtual QString hostName() const = 0;
    // Top-level nodes: full paths of the places a tree starts from.
    virtual QStringList drives() const = 0;
    // Entries of one folder, one level deep: folders before files, each by name. Empty when
    // the folder cannot be read.
    virtual QList<FolderEntry> entries(const QString &path) const = 0;
    // Makes one folder whose parent exists; false when it cannot.
    virtual bool makeFolder(const QString &path) = 0;
    // Ending of a database file, e.g. ".sqlite".
    virtual QString databaseSuffix() const = 0;
};

class LocalFolderSource : public FolderSource
{
public:
    explicit LocalFolderSource(QStringList roots = { QStringLiteral("/") });

    QString hostName() const override;
    QStringList drives() const override { return m_roots; }
    QList<FolderEntry> entries(const QString &path) const override;
    bool makeFolder(const QString &path) override;
    QString databaseSuffix() const override;

private:
    QStringList m_roots;
};

// A node's path: its drive's path, then the texts below it joined with '/'.
QString NodePath(const QStringList &texts);

// Takes an initial path apart into node texts: the drive it lies under (the longest that
// matches), then the names below it. A path under no drive keeps its first part, which then
// matches no node.
QStringList SplitNodePath(const QString &path, const QStringList &drives);

// What listing shows of a folder: its folders and the files ending with the database suffix
// (letter case counts).
QList<FolderEntry> ListedEntries(const FolderSource &source, const QString &path);

enum class NewFolderVerdict {
    Drop, // empty or the unchanged default name: the node goes without a word
    Duplicate, // a sibling bears the name
    Refused, // the name or its place cannot be made safely
    Create,
};

inline const QString kNewFolderName = QStringLiteral("新建文件夹");

NewFolderVerdict CheckNewFolder(
    const QString &name, const QStringList &siblings, const QString &parentPath);

} // namespace zendrik
