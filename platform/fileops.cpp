// File operations with an optional injected fault per kind of call, and an
// optional crash point counted over every kind.
#include "platform/fileops.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The builder checks its deltas with the installer's delta step on several
// threads: the counts are atomic and the last error is per thread, as errno is.
struct Fault {
    std::atomic<unsigned long> calls{0}; // calls made since the last reset
    unsigned long failAt = 0;            // the call that fails; 0: none
    bool bFromOn = false;                // every call from failAt on fails
    int err = 0;
};

Fault g_faults[FS_OP_COUNT];
thread_local int g_lastError = 0;

// Notes errno as the last failure when bFailed; returns bFailed.
bool Note(bool bFailed) {
    if (bFailed)
        g_lastError = errno;
    return bFailed;
}

// The crash point: read from the environment at the first operation.
bool g_killRead = false;
unsigned long g_killAt = 0;
std::atomic<unsigned long> g_operations{0};

// Counts one file-system operation; ends the process at the crash point.
void Operation() {
    if (!g_killRead) {
        g_killRead = true;
        if (const char* p = std::getenv("UPRAVLO_FS_KILL_AT"))
            g_killAt = std::strtoul(p, nullptr, 10);
    }
    if (++g_operations == g_killAt)
        kill(getpid(), SIGKILL);
}

// Counts one call of op; true when this call is the one to fail (errno is set).
bool Fails(FsOp op) {
    Operation();
    Fault& f = g_faults[op];
    unsigned long n = ++f.calls;
    if (f.failAt != 0 && (n == f.failAt || (f.bFromOn && n > f.failAt))) {
        errno = f.err;
        g_lastError = f.err;
        return true;
    }
    return false;
}

} // namespace

FILE* FsOpen(const char* path, const char* mode) {
    if (Fails(FS_OPEN))
        return nullptr;
    FILE* f = std::fopen(path, mode);
    Note(f == nullptr);
    return f;
}

int FsClose(FILE* f) {
    return f ? (Note(std::fclose(f) != 0) ? EOF : 0) : EOF;
}

size_t FsWrite(const void* p, size_t size, size_t n, FILE* f) {
    if (Fails(FS_WRITE))
        return 0;
    size_t done = std::fwrite(p, size, n, f);
    Note(done != n);
    return done;
}

int FsFlush(FILE* f) {
    if (Fails(FS_WRITE))
        return EOF;
    return Note(std::fflush(f) != 0) ? EOF : 0;
}

int FsSync(FILE* f) {
    if (Fails(FS_WRITE))
        return -1;
    if (Note(std::fflush(f) != 0))
        return -1;
    return Note(fsync(fileno(f)) != 0) ? -1 : 0;
}

int FsSyncFs(const char* path) {
    if (Fails(FS_WRITE))
        return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (Note(fd < 0))
        return -1;
    int rc = syncfs(fd);
    int err = errno;
    close(fd);
    errno = err;
    return Note(rc != 0) ? -1 : 0;
}

int FsSyncDir(const char* path) {
    if (Fails(FS_WRITE))
        return -1;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = fsync(fd);
    int err = errno;
    close(fd);
    errno = err;
    return Note(rc != 0) ? -1 : 0;
}

int FsRename(const char* from, const char* to) {
    if (Fails(FS_RENAME))
        return -1;
    return Note(std::rename(from, to) != 0) ? -1 : 0;
}

int FsExchange(const char* a, const char* b) {
    if (Fails(FS_RENAME))
        return -1;
    return Note(renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0) ? -1 : 0;
}

int FsLink(const char* from, const char* to) {
    if (Fails(FS_RENAME))
        return -1;
    return Note(link(from, to) != 0) ? -1 : 0;
}

int FsRemove(const char* path) {
    if (Fails(FS_REMOVE))
        return -1;
    return Note(std::remove(path) != 0) ? -1 : 0;
}

int FsChmod(const char* path, mode_t mode) {
    Operation();
    return chmod(path, mode);
}

int FsUtimens(const char* path, const struct timespec times[2]) {
    Operation();
    return utimensat(AT_FDCWD, path, times, 0);
}

int FsFutimens(FILE* f, const struct timespec times[2]) {
    Operation();
    return futimens(fileno(f), times);
}

int FsMkdir(const char* path, mode_t mode) {
    Operation();
    return mkdir(path, mode);
}

void FsInjectFault(FsOp op, unsigned long n, int err) {
    g_faults[op].failAt = n == 0 ? 0 : g_faults[op].calls + n;
    g_faults[op].err = err;
    g_faults[op].bFromOn = false;
}

void FsInjectFaultFrom(FsOp op, unsigned long n, int err) {
    FsInjectFault(op, n, err);
    g_faults[op].bFromOn = true;
}

void FsResetFaults(void) {
    for (Fault& f : g_faults) {
        f.calls = 0;
        f.failAt = 0;
        f.err = 0;
    }
}

int FsLastError(void) {
    return g_lastError;
}

void FsClearLastError(void) {
    g_lastError = 0;
}

unsigned long FsCallCount(FsOp op) {
    return g_faults[op].calls;
}

void FsSetKillAt(unsigned long n) {
    g_killRead = true;
    g_killAt = n;
    g_operations = 0;
}

unsigned long FsOperationCount(void) {
    return g_operations;
}
