// The installer's file operations, through one place so that a test can make
// the Nth call of one kind fail with a chosen error (fault injection). Without
// an armed fault each call is the C library's or the system's own.
#ifndef UPRAVLO_PLATFORM_FILEOPS_H
#define UPRAVLO_PLATFORM_FILEOPS_H

#include <cstddef>
#include <cstdio>

enum FsOp {
    FS_OPEN,   // FsOpen
    FS_WRITE,  // FsWrite, FsFlush, FsSync and FsSyncFs
    FS_RENAME, // FsRename
    FS_REMOVE, // FsRemove
    FS_OP_COUNT
};

FILE* FsOpen(const char* path, const char* mode);
int FsClose(FILE* f);
size_t FsWrite(const void* p, size_t size, size_t n, FILE* f);
int FsFlush(FILE* f);                           // fflush; 0 or EOF
int FsSync(FILE* f);                            // fflush and fsync; 0 or -1
int FsSyncFs(const char* path);                 // syncfs of the file system holding path; 0 or -1
int FsRename(const char* from, const char* to); // rename(2): replaces `to` atomically
int FsRemove(const char* path);

// The error number of the last call above that failed since FsClearLastError
// (0: none failed), injected faults included: a caller that writes a file in
// many calls clears it first and reads it at the end.
int FsLastError(void);
void FsClearLastError(void);

// Test hook: the nth call (counted from 1 after this call) of op fails with
// errno err; n 0 disarms. FsCallCount tells how many calls of op were made
// since the last FsResetFaults.
void FsInjectFault(FsOp op, unsigned long n, int err);
void FsResetFaults(void);
unsigned long FsCallCount(FsOp op);

#endif
