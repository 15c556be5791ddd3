// Exclusive locks that the kernel drops when the process ends, so a lock left
// by a run that died never blocks the next one.
#ifndef UPRAVLO_PLATFORM_LOCKS_H
#define UPRAVLO_PLATFORM_LOCKS_H

#include <cstdio>

// A lock on a directory; the handle is -1 when none is held.
struct OsDirLock {
    int handle = -1;
    unsigned long long id[2] = {}; // the directory locked (as FsFileInfo::id)
};

// Locks the directory lpDir itself, opened read-only (which every user who may
// enter it can), without waiting. 0 when this process holds it now;
// EWOULDBLOCK when another process holds it; else the error number (such as
// a file system that locks no directories).
int OsLockDirectory(const char* lpDir, OsDirLock* pLock);
void OsUnlockDirectory(OsDirLock* pLock);

// TRUE when the directory lpDir is the one pLock holds.
bool OsIsLockedDirectory(const char* lpDir, const OsDirLock& lock);

// Locks the file behind the open stream f, without waiting: 0, EWOULDBLOCK
// when another process (or another open of it) holds it, else an error number.
// Released when the stream is closed.
int OsLockStream(FILE* f);

#endif
