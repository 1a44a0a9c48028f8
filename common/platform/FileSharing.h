#pragma once

#include <QString>

namespace zendrik::platform
{

// Who may open the files that hold secrets or data (Config.ini, the database files and their
// folder): their owner alone, or also the members of one group named for a shared folder.
struct FileSharing {
    unsigned fileMode = 0600;
    unsigned folderMode = 0700;
    long group = -1; // the group's id; -1 leaves the owner's own
    bool shared() const { return group >= 0; }
};

// Owner-only for an empty name. A group of the system that the process owner belongs to (root
// may name any) gives files 0660 and folders 02770, so that what is made inside keeps the
// group. A name that cannot be used leaves the files owner-only and says why in `error`.
FileSharing FileSharingFor(const QString &groupName, QString *error = nullptr);
// Sets the mode and, when shared, the group; true when both took.
bool ApplyFileSharing(const QString &path, bool folder, const FileSharing &sharing);

} // namespace zendrik::platform
