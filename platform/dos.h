// Control-program stand-ins: the payload store behind the resource calls,
// memory blocks, free space, the current directory and module lookup.
// Every call returns NO_ERROR (0) on success and a nonzero error code otherwise.
#ifndef UPRAVLO_PLATFORM_DOS_H
#define UPRAVLO_PLATFORM_DOS_H

#include <memory>

#include "platform/os2.h"

class StoreReader;
struct statvfs;

// ---- Resources: blocks of the payload store ----------------------------------------------
// Module 0 is the running executable: its payload store is the one appended to
// its own file (OwnProgramFile, platform/processes.h) unless DosSetResourceFile
// chose another file. A damaged store
// reads as an absent one (every block: ERROR_RESOURCE_NOT_FOUND).
APIRET DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PPVOID ppb);
APIRET DosQueryResourceSize(HMODULE hmod, ULONG idType, ULONG idName, PULONG pulSize);
APIRET DosFreeResource(PVOID pb);

// Not an old-platform call: makes the store of `pszFile` (an executable with a
// store appended, or a bare store file) the one module 0 reads from; null goes
// back to the running executable. Blocks handed out before stay valid until freed.
// Returns NO_ERROR when the file holds a sound store, else an error code (the
// reader then behaves as if no block existed).
APIRET DosSetResourceFile(PCSZ pszFile);

// Not an old-platform call: the reader of module 0's store, whose File() is
// the whole file the blocks come from, as read once into memory (for the
// self-check and the signature check: the very bytes the blocks are taken
// from), kept while the pointer lives; null when there is no sound store.
std::shared_ptr<const StoreReader> DosQueryResourceStore(void);

// ---- Memory ---------------------------------------------------------------------------------
// DosAllocMem reserves a block (flags: PAG_WRITE, optionally PAG_READ); DosSetMem
// with PAG_COMMIT | PAG_DEFAULT makes it usable. The block is zero-filled.
APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag);
APIRET DosFreeMem(PVOID pb);

// ---- File system --------------------------------------------------------------------------------
// Level FSIL_ALLOC of the current directory's file system (disknum is accepted
// and ignored). On Windows the figures are the volume's, and the free bytes
// those this user may take. The products of the fields give the free
// bytes exactly when multiplied in 64 bits.
APIRET DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf);

// Not an old-platform call: the file system that holds the directory pszDir,
// as an id that two directories share exactly when they lie on one file system
// (its device number; on Windows the volume's serial number), and its allocation figures as DosQueryFSInfo gives them.
APIRET DosQueryDirFSInfo(PCSZ pszDir, unsigned long long* pqwFsId, PFSALLOCATE pfsa);

// Test hook: where DosQueryFSInfo and DosQueryDirFSInfo take a file system's
// figures (statvfs) and its id (the device number of the path); null goes back
// to the system's. The function returns 0, or -1 as statvfs does. (Windows has
// no statvfs: platform/win32/statvfs.h gives the fields read.)
typedef int (*PFNFSQUERY)(const char* pszPath, struct statvfs* psv, unsigned long long* pqwFsId);
void DosSetFSQuery(PFNFSQUERY pfn);

// Current directory. On Linux DosQueryCurrentDisk reports drive 3 ("C") and drive
// map 1 << 2, as there are no drive letters; DosQueryCurrentDir gives the absolute
// current directory without its leading '/' (empty at the root). On Windows the
// drives are real, and the directory comes without "X:\" (see
// platform/win32/dos_curdir.cpp). pcbBuf is in/out: the
// room, and on ERROR_BUFFER_OVERFLOW the room needed.
APIRET DosSetCurrentDir(PCSZ pszDir);
APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);
APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);

// ---- Modules
// -------------------------------------------------------------------------------------
// DosQueryModuleHandle: the running installer answers to its own invocation name
// (handle 0, NO_ERROR); any other name is looked for among the running processes:
// a process whose executable, or any shared object it has mapped, has that base
// name with or without an extension, compared without regard to case (read from
// /proc on Linux, from Toolhelp snapshots on Windows: platform/processes.h). Found: NO_ERROR and a nonzero handle; else ERROR_MOD_NOT_FOUND.
APIRET DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod);
// The full path of a module's file. Handle 0 is the running executable, whose
// path on Linux is "/proc/self/exe": it opens the very file the program runs
// from, whatever name it was started under and wherever the file has moved
// since; on Windows it is the program's file (GetModuleFileNameW).
APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch);

#endif
