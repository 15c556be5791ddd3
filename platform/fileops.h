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
// fflush of a file that a later FsSyncFs of its file system is to make
// durable: where the system has no such flush (Windows), the file is flushed
// to disk now (counted as one FsFlush). 0 or -1.
int FsFlushForSyncFs(FILE* f);
int FsRename(const char* from, const char* to); // rename(2): replaces `to` atomically
// renameat2(RENAME_EXCHANGE): a and b swap their contents in one step; 0 or -1
// (EINVAL or ENOSYS where the file system or the kernel cannot, EXDEV across
// file systems).
int FsExchange(const char* a, const char* b);
int FsLink(const char* from, const char* to); // link(2): a second name; 0 or -1
int FsRemove(const char* path);               // unlink: a name, never a directory
// ---- The installer's own files
// Its log, journal and lock, its temp, staging, backup and keep names, the
// publisher key and the configuration file lie in folders that others may
// write (the installation's owner, TEMP's users): whatever lies under such a
// name is taken only when it is a plain file, reached without following a
// symbolic link, and, where it is written, the file's only name. Nothing is
// ever written through anything else.

// Why a name was refused.
enum FsRefusal {
    FS_REFUSED_NONE,      // not refused (opened, or failed for another cause: errno)
    FS_REFUSED_SYMLINK,   // a symbolic link (to a file, to a directory, or dangling)
    FS_REFUSED_DIRECTORY, // a directory
    FS_REFUSED_SPECIAL,   // a FIFO, a socket or a device
    FS_REFUSED_LINKED,    // a plain file with more than one name (a hard link), to be written
};

// What a refused name is, for a log line: "is a symbolic link", ...; "" for
// FS_REFUSED_NONE.
const char* FsRefusalText(FsRefusal refusal);

enum FsPlainMode {
    FS_PLAIN_READ,   // "rb"
    FS_PLAIN_UPDATE, // "r+b": read and written, never created
    FS_PLAIN_APPEND, // "ab": created when missing (mode 0666 less the umask)
    FS_PLAIN_KEEP,   // "r+b", created when missing: read and written, nothing emptied
};

// TRUE when anything at all has the name `path` (a file, a link, dangling or
// not, a directory). Not counted.
bool FsNameTaken(const char* path);

// What the name `path` is, looked at without following a link:
// FS_REFUSED_NONE for a plain file (with bWritten: with one name) or for a
// name that does not exist; else why it is not to be used. Not counted.
FsRefusal FsRefusalOf(const char* path, bool bWritten);

// Opens the installer's own file `path` (counted as FsOpen). A name that is a
// symbolic link, a directory or anything but a plain file is not opened (a
// FIFO is never waited on), nor, for every mode but FS_PLAIN_READ, a plain
// file with more than one name: null, *pRefusal says why, errno is ELOOP,
// EISDIR, EINVAL or EMLINK. Any other failure: null, FS_REFUSED_NONE, errno.
FILE* FsOpenPlain(const char* path, FsPlainMode mode, FsRefusal* pRefusal);

// A new, empty file under `path` for writing and reading ("w+b", mode 0666
// less the umask; counted as FsOpen, and as FsRemove when it removes). What
// had the name before (a file, a link, a FIFO) loses the name first: only the
// name goes, never what a link points to, and nothing is written into an
// older file. A directory under the name is refused (EISDIR).
FILE* FsCreateFresh(const char* path, FsRefusal* pRefusal);

// Empties the file behind f and writes cb bytes of text at its start, flushed
// to the file (counted as FsWrite). 0 or -1.
int FsRewrite(FILE* f, const char* text, size_t cb);

// What the file behind an open stream is.
struct FsFileInfo {
    unsigned long long size = 0;
    unsigned long links = 0;       // its names
    bool mine = false;             // owned by the user this process works as
    unsigned long long id[2] = {}; // equal for two streams exactly when they are one file
};
// 0, or -1 with errno.
int FsQueryStream(FILE* f, FsFileInfo* pInfo);

// Removes the name `path` only while it is still the plain file behind f, not
// something put in its place since (counted as FsRemove). 0 or -1 (ESTALE:
// the name is another file's now).
int FsRemoveSame(const char* path, FILE* f);

// Looks at the directories on the way from the directory `base` to `rel` (a
// relative name: every part but the last), without following any link.
// 0 when each is a directory or missing (it can be made); ELOOP when one is a
// symbolic link, ENOTDIR when one is something else: then canAt (cbAt bytes)
// names it (base, '/', the parts up to it). Not counted.
int FsLinkOnTheWay(const char* base, const char* rel, char* canAt, size_t cbAt);

// Not faultable, but counted as file-system operations for the crash point.
int FsChmod(const char* path, mode_t mode);
int FsUtimens(const char* path, const struct timespec times[2]);
int FsFutimens(FILE* f, const struct timespec times[2]);
int FsMkdir(const char* path, mode_t mode);
// Removes the directory path when it is empty (-1 with errno otherwise).
int FsRmdir(const char* path);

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
