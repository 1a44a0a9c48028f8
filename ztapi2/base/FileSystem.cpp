/*
 * Thin wrappers over POSIX calls. FileInfo caches one stat() result and stores failures as
 * ErrorValue codes built from errno. The path helpers split and join strings, and DirIterator
 * walks a single folder with opendir and readdir.
 */
#include "ztapi2/base/FileSystem.h"

#include <cerrno>
#include <cstring>

namespace Dravon::os
{

namespace
{

bool missing(int err)
{
    // The two errno values that mean the path, or a folder on it, does not exist.
    return err == ENOENT || err == ENOTDIR;
}

} // namespace

bool FileInfo::stat()
{
    error_.clear();
    // Example: "a/b//" becomes "a/b"; both "/" and "//" end as "/".
    while (path_.size() > 1 && path_.back() == '/')
        path_.pop_back();
    found_ = ::stat(path_.c_str(), &st_) == 0;
    if (!found_) {
        error_ = ErrorValue::fromLastError();
        st_ = {};
    }
    return found_;
}

bool exists(const std::string &path)
{
    FileInfo info(path);
    if (info.stat())
        return true;
    return !missing(info.error().osCode());
}

bool makeDirectories(FileInfo &info)
{
    info.setError(ErrorValue());
    std::string parent = parentPath(info.path());
    // Recursion stops at the path itself, ".", or "/". Only a parent reported missing is created;
    // any other look-up failure is left for mkdir to report.
    if (parent != info.path() && parent != "." && parent != "/") {
        FileInfo up(parent);
        if (!up.stat() && missing(up.error().osCode())) {
            if (!makeDirectories(up)) {
                info.setError(up.error());
                return false;
            }
        }
    }
    // A folder that already exists makes mkdir fail, so the call returns false with that error.
    if (::mkdir(info.path().c_str(), 0777) != 0) {
        info.setError(ErrorValue::fromLastError());
        return false;
    }
    return true;
}

std::string parentPath(const std::string &path)
{
    std::string p = path;
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    // Examples: "a/b/" gives "a", "/a" gives "/", and both "a" and "" give ".".
    if (p.empty() || slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string joinPath(const std::string &directory, const std::string &name)
{
    return directory + "/" + name;
}

std::string withPattern(const std::string &directory, const std::string &pattern)
{
    return joinPath(directory, pattern);
}

bool DirIterator::open(const std::string &directory)
{
    close();
    path_ = directory;
    dir_ = ::opendir(directory.c_str());
    if (dir_ == nullptr) {
        error_ = ErrorValue::fromLastError();
        return false;
    }
    error_.clear();
    // An empty folder still opens: next() finds nothing, and atEnd() is true.
    next();
    return true;
}

bool DirIterator::next()
{
    name_.clear();
    if (dir_ == nullptr)
        return false;
    while (dirent *e = ::readdir(dir_)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        name_ = e->d_name;
        return true;
    }
    return false;
}

bool DirIterator::isDirectory() const
{
    if (name_.empty())
        return false;
    // The entry is looked up anew on each call; nothing is cached.
    FileInfo info(joinPath(path_, name_));
    return info.stat() && info.isDirectory();
}

void DirIterator::close()
{
    if (dir_ != nullptr)
        ::closedir(dir_);
    dir_ = nullptr;
    name_.clear();
    path_.clear();
}

} // namespace Dravon::os
