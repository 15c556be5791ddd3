// What a name or an open stream is (its kind, permission bits, file system and
// times), changing its permission bits, and reading a small file whole: the
// installer's looks at files that are neither faultable nor counted as
// file-system operations (platform/fileops.h counts the ones that change
// something). stat and chmod on Linux (platform/posix/file_status.cpp); on
// Windows the file's attributes, its read-only attribute standing for the
// owner's write bit (platform/win32/file_status.cpp).
#ifndef UPRAVLO_PLATFORM_FILE_STATUS_H
#define UPRAVLO_PLATFORM_FILE_STATUS_H

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

// The permission bits of a file, as Linux numbers them.
constexpr unsigned FS_MODE_BITS = 07777;
constexpr unsigned FS_MODE_OWNER_WRITE = 0200;

enum FsKind {
    FS_KIND_FILE,      // a plain file
    FS_KIND_DIRECTORY, // a directory
    FS_KIND_OTHER,     // a symbolic link (looked at, not followed), a FIFO, a device...
};

struct FsStatus {
    FsKind kind = FS_KIND_OTHER;
    unsigned mode = 0;                 // permission bits (FS_MODE_BITS)
    unsigned long long size = 0;       // in bytes
    unsigned long long fileSystem = 0; // equal for two names exactly on one file system
    struct timespec accessed = {};     // last access
    struct timespec modified = {};     // last change of the content
};

// The status of the name path: with bFollow a final symbolic link is followed
// (stat), else the link itself is looked at (lstat). 0, or -1 with errno.
int FsQueryName(const char* path, bool bFollow, FsStatus* pStatus);
// The status of the file behind the open stream f (fstat). 0, or -1 with errno.
int FsQueryOpenStream(FILE* f, FsStatus* pStatus);

// Gives the name path (a final link followed), or the file behind the open
// stream f, the permission bits mode (chmod, fchmod). 0, or -1 with errno.
int FsSetMode(const char* path, unsigned mode);
int FsSetStreamMode(FILE* f, unsigned mode);

// Reads the whole plain file path (at most cbMax bytes) into *pText. Anything
// but a plain file is refused at once (a FIFO is never waited on). 0, or an
// error number: EINVAL for no plain file, EFBIG for a file longer than cbMax.
int FsReadSmallFile(const char* path, size_t cbMax, std::string* pText);

// The absolute name of the current directory; false (errno) when it has none.
bool FsCurrentDirectory(std::string* pDir);

#endif
