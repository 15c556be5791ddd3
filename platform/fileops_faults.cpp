// The injected faults, the last error and the crash point of the file
// operations: the same on every system.
#include "platform/fileops_faults.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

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

// The crash point: read from the environment at the first operation.
bool g_killRead = false;
unsigned long g_killAt = 0;
std::atomic<unsigned long> g_operations{0};

} // namespace

namespace fsfaults {

bool Note(bool bFailed) {
    if (bFailed)
        g_lastError = errno;
    return bFailed;
}

void Operation() {
    if (!g_killRead) {
        g_killRead = true;
        if (const char* p = std::getenv("UPRAVLO_FS_KILL_AT"))
            g_killAt = std::strtoul(p, nullptr, 10);
    }
    if (++g_operations == g_killAt)
        EndProcess();
}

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

} // namespace fsfaults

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
