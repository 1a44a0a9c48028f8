// A small file system of a test's own, so that a full disk can be had on any machine.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

inline bool writeText(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        ::close(fd);
    return ok;
}

constexpr int kNoSmallFileSystem = 77;

// Runs the scenario in a child process that has a file system of the given size ("1m",
// "128k") of its own on the folder (a private mount in a user namespace, so nothing outside
// sees it and no root is needed); the child's exit status, or kNoSmallFileSystem when the
// machine allows no such mount.
inline int onSmallFileSystem(
    const std::string &folder, const std::string &size, const std::function<int()> &scenario)
{
    std::filesystem::create_directories(folder);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const std::string options = "size=" + size;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool mounted = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0
            && writeText("/proc/self/setgroups", "deny")
            && writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            && writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")
            && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        const int status = mounted ? scenario() : kNoSmallFileSystem;
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
