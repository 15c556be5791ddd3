// File operations on Linux, each with an optional injected fault per kind of
// call and the crash point counted over every kind (platform/fileops_faults.h).
#include "platform/fileops.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileops_faults.h"

using fsfaults::Fails;
using fsfaults::Note;
using fsfaults::Operation;

void fsfaults::EndProcess() {
    kill(getpid(), SIGKILL);
    std::abort(); // not reached
}

namespace {

// Why the entry described by st is not to be used (FS_REFUSED_NONE: a plain
// file that may be), with errno set for a refusal. bWrites: the file would be
// written, so it must be its only name.
FsRefusal RefusalOf(const struct stat& st, bool bWrites) {
    FsRefusal r = FS_REFUSED_NONE;
    if (S_ISLNK(st.st_mode)) {
        r = FS_REFUSED_SYMLINK;
        errno = ELOOP;
    } else if (S_ISDIR(st.st_mode)) {
        r = FS_REFUSED_DIRECTORY;
        errno = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        r = FS_REFUSED_SPECIAL;
        errno = EINVAL;
    } else if (bWrites && st.st_nlink != 1) {
        r = FS_REFUSED_LINKED;
        errno = EMLINK;
    }
    return r;
}

// The stream of an open descriptor (closed on failure).
FILE* StreamOf(int fd, const char* mode) {
    FILE* f = fdopen(fd, mode);
    if (!f) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

} // namespace

bool FsNameTaken(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

FsRefusal FsRefusalOf(const char* path, bool bWritten) {
    struct stat st;
    if (lstat(path, &st) != 0)
        return FS_REFUSED_NONE;
    return RefusalOf(st, bWritten);
}

FILE* FsOpenPlain(const char* path, FsPlainMode mode, FsRefusal* pRefusal) {
    *pRefusal = FS_REFUSED_NONE;
    if (Fails(FS_OPEN))
        return nullptr;
    const bool bWrites = mode != FS_PLAIN_READ;
    const bool bCreates = mode == FS_PLAIN_APPEND || mode == FS_PLAIN_KEEP;
    // Looked at before it is opened: opening a FIFO or a device may wait or act.
    struct stat stName;
    bool bThere = lstat(path, &stName) == 0;
    if (!bThere && (errno != ENOENT || !bCreates)) {
        Note(true);
        return nullptr;
    }
    if (bThere && (*pRefusal = RefusalOf(stName, bWrites)) != FS_REFUSED_NONE) {
        Note(true);
        return nullptr;
    }
    int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= mode == FS_PLAIN_READ ? O_RDONLY : O_RDWR;
    if (bCreates)
        flags |= O_CREAT;
    if (mode == FS_PLAIN_APPEND)
        flags = (flags & ~O_RDWR) | O_WRONLY | O_APPEND;
    int fd = open(path, flags, 0666);
    if (fd < 0) {
        if (errno == ELOOP) // a link put in its place since
            *pRefusal = FS_REFUSED_SYMLINK;
        Note(true);
        return nullptr;
    }
    // The file opened is the one looked at (or a new one), and still fit; from
    // here on it is read and written as any file (no O_NONBLOCK).
    struct stat st;
    bool bFit = fstat(fd, &st) == 0;
    if (bFit && bThere && (st.st_dev != stName.st_dev || st.st_ino != stName.st_ino)) {
        errno = ESTALE; // another file took the name meanwhile
        bFit = false;
    }
    if (bFit && (*pRefusal = RefusalOf(st, bWrites)) != FS_REFUSED_NONE)
        bFit = false;
    if (bFit && fcntl(fd, F_SETFL, flags & O_APPEND) != 0)
        bFit = false;
    if (!bFit) {
        int err = errno;
        close(fd);
        errno = err;
        Note(true);
        return nullptr;
    }
    const char* lpMode = mode == FS_PLAIN_READ ? "rb" : mode == FS_PLAIN_APPEND ? "ab" : "r+b";
    FILE* f = StreamOf(fd, lpMode);
    Note(f == nullptr);
    return f;
}

FILE* FsCreateFresh(const char* path, FsRefusal* pRefusal) {
    *pRefusal = FS_REFUSED_NONE;
    if (Fails(FS_OPEN))
        return nullptr;
    constexpr int kFresh = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    // Usually the name is free, and one call makes the file; a name that is
    // taken goes first (a directory is refused), and the file is made again.
    int fd = open(path, kFresh, 0666);
    struct stat st;
    if (fd < 0 && errno == EEXIST && lstat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *pRefusal = FS_REFUSED_DIRECTORY;
            errno = EISDIR;
            Note(true);
            return nullptr;
        }
        // Only the name goes (unlink never removes a directory, nor follows a link).
        if (Fails(FS_REMOVE) || Note(unlink(path) != 0))
            return nullptr;
        fd = open(path, kFresh, 0666);
    }
    if (Note(fd < 0))
        return nullptr;
    FILE* f = StreamOf(fd, "w+b");
    Note(f == nullptr);
    return f;
}

int FsRewrite(FILE* f, const char* text, size_t cb) {
    if (Fails(FS_WRITE))
        return -1;
    if (Note(std::fflush(f) != 0) || Note(ftruncate(fileno(f), 0) != 0))
        return -1;
    size_t done = 0;
    while (done < cb) {
        ssize_t n = pwrite(fileno(f), text + done, cb - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            Note(true);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int FsQueryStream(FILE* f, FsFileInfo* pInfo) {
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0)
        return -1;
    pInfo->size = static_cast<unsigned long long>(st.st_size);
    pInfo->links = static_cast<unsigned long>(st.st_nlink);
    pInfo->mine = st.st_uid == geteuid();
    pInfo->id[0] = static_cast<unsigned long long>(st.st_dev);
    pInfo->id[1] = static_cast<unsigned long long>(st.st_ino);
    return 0;
}

int FsRemoveSame(const char* path, FILE* f) {
    if (Fails(FS_REMOVE))
        return -1;
    struct stat stName, stOpen;
    if (Note(lstat(path, &stName) != 0) || Note(fstat(fileno(f), &stOpen) != 0))
        return -1;
    if (!S_ISREG(stName.st_mode) || stName.st_dev != stOpen.st_dev ||
        stName.st_ino != stOpen.st_ino) {
        errno = ESTALE;
        Note(true);
        return -1;
    }
    return Note(unlink(path) != 0) ? -1 : 0;
}

int FsLinkOnTheWay(const char* base, const char* rel, char* canAt, size_t cbAt) {
    if (cbAt > 0)
        canAt[0] = '\0';
    std::string at = base;
    for (const char* p = rel;;) {
        const char* pSep = std::strchr(p, '/');
        if (!pSep)
            return 0; // the last part: the file itself
        if (pSep > p) {
            if (!at.empty() && at.back() != '/')
                at += '/';
            at.append(p, pSep);
            struct stat st;
            if (lstat(at.c_str(), &st) != 0)
                return 0; // missing from here on: made as directories when needed
            int err = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
            if (err != 0) {
                std::snprintf(canAt, cbAt, "%s", at.c_str());
                return err;
            }
        }
        p = pSep + 1;
    }
}

FILE* FsOpen(const char* path, const char* mode) {
    if (Fails(FS_OPEN))
        return nullptr;
    FILE* f = std::fopen(path, mode);
    Note(f == nullptr);
    return f;
}

int FsSync(FILE* f) {
    if (Fails(FS_WRITE))
        return -1;
    if (Note(std::fflush(f) != 0))
        return -1;
    return Note(fsync(fileno(f)) != 0) ? -1 : 0;
}

// FsSyncFs reaches the file later.
int FsFlushForSyncFs(FILE* f) {
    return FsFlush(f) == 0 ? 0 : -1;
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
    return Note(unlink(path) != 0) ? -1 : 0;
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

int FsRmdir(const char* path) {
    Operation();
    return rmdir(path);
}
