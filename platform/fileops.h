// The installer's file operations, through one place so that a test can make
// the Nth call of one kind fail with a chosen error (fault injection), or end
// the process at the Nth file-system operation of any kind (a crash point).
// Without an armed fault each call is the C library's or the system's own.
#ifndef UPRAVLO_PLATFORM_FILEOPS_H
#define UPRAVLO_PLATFORM_FILEOPS_H

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <sys/types.h>

enum FsOp {
    FS_OPEN,   // FsOpen
    FS_WRITE,  // FsWrite, FsFlush, FsSync, FsSyncFs and FsSyncDir
    FS_RENAME, // FsRename, FsExchange and FsLink
    FS_REMOVE, // FsRemove
    FS_OP_COUNT
};

FILE* FsOpen(const char* path, const char* mode);
int FsClose(FILE* f);
size_t FsWrite(const void* p, size_t size, size_t n, FILE* f);
int FsFlush(FILE* f);            // fflush; 0 or EOF
int FsSync(FILE* f);             // fflush and fsync; 0 or -1
int FsSyncFs(const char* path);  // syncfs of the file system holding path; 0 or -1
int FsSyncDir(const char* path); // fsync of the directory path (its entries); 0 or -1
int FsRename(const char* from, const char* to); // rename(2): replaces `to` atomically
// renameat2(RENAME_EXCHANGE): a and b swap their contents in one step; 0 or -1
// (EINVAL or ENOSYS where the file system or the kernel cannot, EXDEV across
// file systems).
int FsExchange(const char* a, const char* b);
int FsLink(const char* from, const char* to); // link(2): a second name; 0 or -1
int FsRemove(const char* path);
// Not faultable, but counted as file-system operations for the crash point.
int FsChmod(const char* path, mode_t mode);
int FsUtimens(const char* path, const struct timespec times[2]);
int FsFutimens(FILE* f, const struct timespec times[2]);
int FsMkdir(const char* path, mode_t mode);

// The error number of the last call above that failed since FsClearLastError
// (0: none failed), injected faults included: a caller that writes a file in
// many calls clears it first and reads it at the end.
int FsLastError(void);
void FsClearLastError(void);

// Test hook: the nth call (counted from 1 after this call) of op fails with
// errno err; n 0 disarms. FsCallCount tells how many calls of op were made
// since the last FsResetFaults.
void FsInjectFault(FsOp op, unsigned long n, int err);
// As FsInjectFault, but the nth call and every later call of op fail.
void FsInjectFaultFrom(FsOp op, unsigned long n, int err);
void FsResetFaults(void);
unsigned long FsCallCount(FsOp op);

// Crash point: the process ends with SIGKILL at the start of its nth
// file-system operation of any kind above (FsClose excepted), counted from the
// start of the process; 0 never. Taken from the environment variable
// UPRAVLO_FS_KILL_AT at the first operation, or set here by a test.
void FsSetKillAt(unsigned long n);
unsigned long FsOperationCount(void);

#endif
