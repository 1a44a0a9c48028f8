// A child process for a test: the test program started again to run one named scenario
// instead of its tests. Between the fork and the exec the child makes system calls on memory
// prepared before the fork and nothing else, so no lock that another thread of the test held
// at the fork (the allocator's, a library's) can stop it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace zendrik::testing
{

using ChildScenario = int (*)(const std::vector<std::string> &args);

// Makes a scenario known by a name unique in its test program; see ZENDRIK_CHILD_SCENARIO.
bool registerChildScenario(const char *name, ChildScenario run);

// For main(), before the tests: runs the scenario that the command line names and gives its
// exit status, or -1 when the program was started to run its tests.
int runChildScenarioIfAsked(int argc, char **argv);

// What a forked child does before its exec: system calls on prepared memory only. False ends
// the child with `failedStatus`.
struct BeforeExec {
    bool (*run)(const void *context) = nullptr;
    const void *context = nullptr;
    int failedStatus = 125;
};

// Starts the scenario with its arguments in a child process; -1 when no process could be made.
pid_t startChildScenario(
    const char *name, const std::vector<std::string> &args, const BeforeExec &before = {});

// Waits for the child: its exit status, or 128 + the signal that ended it.
int waitChild(pid_t pid);

inline int runChildScenario(const char *name, const std::vector<std::string> &args)
{
    return waitChild(startChildScenario(name, args));
}

} // namespace zendrik::testing

// Defines a scenario of the test program: `int name(const std::vector<std::string> &args)`.
#define ZENDRIK_CHILD_SCENARIO(name)                                                               \
    static int name(const std::vector<std::string> &args);                                         \
    [[maybe_unused]] static const bool name##Registered                                            \
        = ::zendrik::testing::registerChildScenario(#name, name);                                  \
    static int name([[maybe_unused]] const std::vector<std::string> &args)
