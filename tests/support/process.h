// Test helpers that run other processes: a program started with posix_spawn
// (nothing of this process runs between the fork and the exec, so no lock that
// another thread held at that moment can stop the child), and a forked copy of
// this process that runs a function of the test (refused while the process
// has a second thread, whose locks the copy would find held for good). Both
// catch the child's stdout and stderr and give its exit code.
#ifndef UPRAVLO_TESTS_SUPPORT_PROCESS_H
#define UPRAVLO_TESTS_SUPPORT_PROCESS_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The outcome of a process.
struct ProcessResult {
    int exitCode = -1; // the exit code, or 128 + signal; -1: it could not be started
    std::string out;   // stdout
    std::string err;   // stderr, or why the process could not be started
};

// Runs body() in a forked copy of this program, in cwd, with stdin from
// /dev/null and stdout and stderr caught; the child exits with body's result
// (126: it could not change to cwd).
ProcessResult RunInChild(const std::string& cwd, const std::function<int()>& body);

// Runs argv (argv[0] a path) in cwd with the environment changed by env (a value
// of nullopt removes the variable) and stdin from /dev/null. With isolate,
// inside a new PID namespace when the system allows one (unshare), where no
// process of another test is seen.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::map<std::string, std::optional<std::string>>& env,
                         bool isolate = true);

// TRUE when RunProcess can isolate (a PID namespace can be made here).
bool CanIsolate();

// Threads of this process.
int ThreadCount();

#endif
