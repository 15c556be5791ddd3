// Running programs and forked children from tests (see process.h).
#include "process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/scoped_fd.h"
#include "scratch_dir.h"

extern char** environ;

namespace {

// Files that catch a child's stdout and stderr, opened before the child starts.
struct CaughtOutput {
    ScratchDir dir;
    // Members are built in declaration order: dir must exist before the two paths are formed and
    // the files are opened in it.
    std::string outPath = dir / "stdout", errPath = dir / "stderr";
    ScopedFd in{open("/dev/null", O_RDONLY | O_CLOEXEC)};
    // O_CLOEXEC keeps these descriptors out of any program a child execs; the copies that dup2
    // makes on 0, 1 and 2 do not carry the flag and so survive the exec.
    ScopedFd out{open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    ScopedFd err{open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};

    bool Ok() const { return in.fd >= 0 && out.fd >= 0 && err.fd >= 0; }

    // Waits for pid and reads what it wrote.
    ProcessResult Collect(pid_t pid) const {
        ProcessResult r;
        int status = 0;
        pid_t got;
        // Retried only on EINTR; any other failure leaves exitCode at -1. A child killed by signal
        // 9 reports 137.
        while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (got == pid)
            r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = ReadFile(outPath);
        r.err = ReadFile(errPath);
        return r;
    }
};

ProcessResult NotStarted(const std::string& why) {
    ProcessResult r;
    r.err = why;
    return r;
}

// NULL-terminated pointers into strings that outlive them.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

int ThreadCount() {
    std::error_code ec;
    int n = 0;
    // If the directory cannot be read the count is 0, which RunInChild refuses as well.
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

bool CanIsolate() {
    // -1 means not yet tried: the unshare probe runs once and its answer is kept for the process.
    static int can = -1;
    if (can < 0)
        can = std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") == 0 ? 1 : 0;
    return can == 1;
}

ProcessResult RunInChild(const std::string& cwd, const std::function<int()>& body) {
    if (int threads = ThreadCount(); threads != 1)
        return NotStarted("RunInChild: this process has " + std::to_string(threads) +
                          " threads; a forked copy could find a lock of one of them held");
    CaughtOutput io;
    if (!io.Ok())
        return NotStarted(std::string("RunInChild: cannot open the output files: ") +
                          std::strerror(errno));
    std::fflush(nullptr); // nothing buffered here is written twice
    pid_t pid = fork();
    if (pid < 0)
        return NotStarted(std::string("RunInChild: fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (dup2(io.in.fd, 0) < 0 || dup2(io.out.fd, 1) < 0 || dup2(io.err.fd, 2) < 0 ||
            chdir(cwd.c_str()) != 0)
            _exit(126);
        int rc = body();
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit ends the child without running destructors, so its copy of io does not remove the
        // scratch directory the parent still reads; stdio is flushed by hand first because _exit
        // does not flush it.
        _exit(rc);
    }
    return io.Collect(pid);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::map<std::string, std::optional<std::string>>& env,
                         bool isolate) {
    std::vector<std::string> args;
    if (isolate && CanIsolate())
        args = {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--"};
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string var = *e;
        // Any variable named in env is dropped here, whether set or removed; e.g. env {HOME:
        // nullopt, LANG: "C"} drops both, then the loop below adds LANG=C back.
        if (env.count(var.substr(0, var.find('='))) == 0)
            vars.push_back(var);
    }
    for (const auto& [name, value] : env)
        if (value)
            vars.push_back(name + "=" + *value);
    std::vector<char*> cargs = CStrings(args), cvars = CStrings(vars);

    CaughtOutput io;
    if (!io.Ok())
        return NotStarted(std::string("RunProcess: cannot open the output files: ") +
                          std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, io.in.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, io.out.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, io.err.fd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    // posix_spawn does no PATH search, so cargs[0] must be a path; rc is an errno value returned,
    // not set in errno.
    int rc = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), cvars.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return NotStarted("cannot run " + args[0] + " in " + cwd + ": " + std::strerror(rc));
    return io.Collect(pid);
}
