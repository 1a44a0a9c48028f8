#pragma once

#include "ztapi2/base/ErrorValue.h"
#include "ztapi2/base/InternalApi.h"

#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace Dravon::os
{

// A path and what a look-up found; failures are kept in error().
class ZT_INTERNAL_API FileInfo
{
public:
    FileInfo() = default;
    explicit FileInfo(std::string path)
        : path_(std::move(path))
    {
    }

    // Strips trailing '/' (not the root) and looks the path up.
    bool stat();
    const std::string &path() const { return path_; }
    const ErrorValue &error() const { return error_; }
    void setError(const ErrorValue &e) { error_ = e; }
    bool isDirectory() const { return found_ && S_ISDIR(st_.st_mode); }
    bool found() const { return found_; }
    long long size() const { return found_ ? static_cast<long long>(st_.st_size) : 0; }
    time_t modified() const { return found_ ? st_.st_mtime : 0; }

private:
    std::string path_;
    ErrorValue error_;
    struct stat st_ {
    };
    bool found_ = false;
};

// False only when the path or a folder on it is missing; true for other errors.
ZT_INTERNAL_API bool exists(const std::string &path);
// Creates the folder and any missing parents; the failure is stored in info.error().
ZT_INTERNAL_API bool makeDirectories(FileInfo &info);
// Text before the last '/', ignoring one trailing '/'; "." when there is none.
ZT_INTERNAL_API std::string parentPath(const std::string &path);
ZT_INTERNAL_API std::string joinPath(const std::string &directory, const std::string &name);
ZT_INTERNAL_API std::string withPattern(const std::string &directory, const std::string &pattern);

// Lists the entries of a folder ("." and ".." left out).
class ZT_INTERNAL_API DirIterator
{
public:
    DirIterator() = default;
    DirIterator(const DirIterator &) = delete;
    DirIterator &operator=(const DirIterator &) = delete;
    ~DirIterator() { close(); }

    // Opens the folder and moves to its first entry; false (error set) when it cannot be read.
    bool open(const std::string &directory);
    // Moves to the next entry; false at the end.
    bool next();
    bool atEnd() const { return name_.empty(); }
    const std::string &name() const { return name_; }
    bool isDirectory() const;
    void close();
    const ErrorValue &error() const { return error_; }
    const std::string &path() const { return path_; }

private:
    ErrorValue error_;
    std::string path_;
    DIR *dir_ = nullptr;
    std::string name_;
};

} // namespace Dravon::os
