// A small file system of a test's own, so that a full disk can be had on any machine.
#pragma once

#include "support/ChildScenario.h"

#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <unistd.h>

constexpr int kNoSmallFileSystem = 77;

namespace smallfs
{

// Everything the forked child needs, written before the fork.
struct Mount {
    std::string folder, options, uidMap, gidMap;
};

inline bool writeText(const char *path, std::string_view text)
{
    const int fd = ::open(path, O_WRONLY);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// A private mount in a user namespace, so that nothing outside sees it and no root is needed.
inline bool mountInChild(const void *context)
{
    const Mount &m = *static_cast<const Mount *>(context);
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeText("/proc/self/setgroups", "deny")
        && writeText("/proc/self/uid_map", m.uidMap) && writeText("/proc/self/gid_map", m.gidMap)
        && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tmpfs", m.folder.c_str(), "tmpfs", 0, m.options.c_str()) == 0;
}

} // namespace smallfs

// Runs a child scenario of the test program (ZENDRIK_CHILD_SCENARIO) that finds a file system
// of the given size ("1m", "128k") of its own on the folder; the child's exit status, or
// kNoSmallFileSystem when the machine allows no such mount.
inline int onSmallFileSystem(const std::string &folder, const std::string &size,
    const char *scenario, const std::vector<std::string> &args)
{
    std::filesystem::create_directories(folder);
    const smallfs::Mount m { folder, "size=" + size, "0 " + std::to_string(::getuid()) + " 1",
        "0 " + std::to_string(::getgid()) + " 1" };
    return zendrik::testing::waitChild(zendrik::testing::startChildScenario(
        scenario, args, { smallfs::mountInChild, &m, kNoSmallFileSystem }));
}
