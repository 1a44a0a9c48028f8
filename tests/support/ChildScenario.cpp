/*
 * Keeps a name-to-function table of child scenarios that static registration fills. It lets main()
 * run one instead of the tests when argv[1] carries the flag. It starts a scenario by forking and
 * re-executing the program's own binary with that flag, building every argument before the fork.
 */
#include "support/ChildScenario.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace zendrik::testing
{
namespace
{

constexpr const char *kFlag = "--zendrik-child-scenario=";

// A function-local static exists before use, even when other files' static initializers register
// first.
std::map<std::string, ChildScenario> &scenarios()
{
    static std::map<std::string, ChildScenario> all;
    return all;
}

} // namespace

bool registerChildScenario(const char *name, ChildScenario run)
{
    // False on a duplicate name, which keeps the first registration.
    return scenarios().emplace(name, run).second;
}

int runChildScenarioIfAsked(int argc, char **argv)
{
    if (argc < 2 || std::strncmp(argv[1], kFlag, std::strlen(kFlag)) != 0)
        return -1;
    const std::string name = argv[1] + std::strlen(kFlag);
    const auto it = scenarios().find(name);
    if (it == scenarios().end()) {
        std::fprintf(stderr, "no child scenario \"%s\" in this test program\n", name.c_str());
        // An unknown scenario ends the child with 126, kept apart from the scenario's own
        // statuses.
        return 126;
    }
    const int status = it->second(std::vector<std::string>(argv + 2, argv + argc));
    std::fflush(nullptr);
    return status;
}

pid_t startChildScenario(
    const char *name, const std::vector<std::string> &args, const BeforeExec &before)
{
    char exe[PATH_MAX];
    // readlink does not terminate the string, so one byte is left for the terminator.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return -1;
    exe[n] = '\0';
    std::vector<std::string> words { exe, std::string(kFlag) + name };
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Flushing before the fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (before.run && !before.run(before.context))
            ::_exit(before.failedStatus);
        ::execv(exe, argv.data());
        ::_exit(127);
    }
    return pid;
}

int waitChild(pid_t pid)
{
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A signal-ended child gives 128 plus the signal number, for example 137 for signal 9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace zendrik::testing
