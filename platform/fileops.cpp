// File operations with an optional injected fault per kind of call.
#include "platform/fileops.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Fault {
    unsigned long calls = 0; // calls made since the last reset
    unsigned long failAt = 0; // the call that fails; 0: none
    int err = 0;
};

Fault g_faults[FS_OP_COUNT];

// Counts one call of op; true when this call is the one to fail (errno is set).
bool Fails(FsOp op) {
    Fault& f = g_faults[op];
    ++f.calls;
    if (f.failAt != 0 && f.calls == f.failAt) {
        errno = f.err;
        return true;
    }
    return false;
}

} // namespace

FILE* FsOpen(const char* path, const char* mode) {
    if (Fails(FS_OPEN))
        return nullptr;
    return std::fopen(path, mode);
}

int FsClose(FILE* f) {
    return f ? std::fclose(f) : EOF;
}

size_t FsWrite(const void* p, size_t size, size_t n, FILE* f) {
    if (Fails(FS_WRITE))
        return 0;
    return std::fwrite(p, size, n, f);
}

int FsFlush(FILE* f) {
    if (Fails(FS_WRITE))
        return EOF;
    return std::fflush(f);
}

int FsSync(FILE* f) {
    if (Fails(FS_WRITE))
        return -1;
    if (std::fflush(f) != 0)
        return -1;
    return fsync(fileno(f)) == 0 ? 0 : -1;
}

int FsSyncFs(const char* path) {
    if (Fails(FS_WRITE))
        return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = syncfs(fd);
    int err = errno;
    close(fd);
    errno = err;
    return rc == 0 ? 0 : -1;
}

int FsRename(const char* from, const char* to) {
    if (Fails(FS_RENAME))
        return -1;
    return std::rename(from, to);
}

int FsRemove(const char* path) {
    if (Fails(FS_REMOVE))
        return -1;
    return std::remove(path);
}

void FsInjectFault(FsOp op, unsigned long n, int err) {
    g_faults[op].failAt = n == 0 ? 0 : g_faults[op].calls + n;
    g_faults[op].err = err;
}

void FsResetFaults(void) {
    for (Fault& f : g_faults)
        f = Fault{};
}

unsigned long FsCallCount(FsOp op) {
    return g_faults[op].calls;
}
