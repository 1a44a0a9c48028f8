/*
 * Turns a group name into the file mode, folder mode and group id that FileSharing carries, and
 * applies them to a path with chown and chmod. FileSharingFor looks the group up and checks that
 * the process may hand files to it; it falls back to owner-only with a reason otherwise.
 */
#include "common/platform/FileSharing.h"

#include <QFile>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zendrik::platform
{

namespace
{

// Root may use any group. Otherwise the group must be the effective group or one of the
// supplementary groups; getgroups(0) first asks how many there are.
bool ownerBelongsTo(gid_t group)
{
    if (geteuid() == 0 || getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int n = getgroups(count, groups.data());
    // Loops over the count actually returned; a failing call returns -1 and matches nothing.
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    return false;
}

} // namespace

FileSharing FileSharingFor(const QString &groupName, QString *error)
{
    if (error)
        error->clear();
    const QString name = groupName.trimmed();
    if (name.isEmpty())
        return {};
    const QByteArray encoded = name.toLocal8Bit();
    group entry {};
    group *found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrnam_r(encoded.constData(), &entry, buffer.data(), buffer.size(), &found) != 0
        || found == nullptr) {
        if (error)
            *error = QStringLiteral("系统中没有组“%1”，文件仍只供所有者读写。请填写已有的组名。")
                         .arg(name);
        return {};
    }
    if (!ownerBelongsTo(found->gr_gid)) {
        if (error)
            *error = QStringLiteral("当前账户不属于组“%1”，文件仍只供所有者读写。"
                                    "请先把账户加入该组，或填写账户所属的组。")
                         .arg(name);
        return {};
    }
    // The set-group bit on folders (02770) makes files created inside take the folder's group.
    return { 0660, 02770, static_cast<long>(found->gr_gid) };
}

// The group is changed first (uid -1 keeps the owner); if that fails, the mode is not changed.
// Unshared settings only chmod to 0600 or 0700.
bool ApplyFileSharing(const QString &path, bool folder, const FileSharing &sharing)
{
    const QByteArray name = QFile::encodeName(path);
    if (sharing.shared()
        && chown(name.constData(), static_cast<uid_t>(-1), static_cast<gid_t>(sharing.group)) != 0)
        return false;
    // After the group: changing it may clear the set-group bit.
    return chmod(name.constData(), folder ? sharing.folderMode : sharing.fileMode) == 0;
}

} // namespace zendrik::platform
