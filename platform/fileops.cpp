// File operations on Linux, each with an optional injected fault per kind of
// call and the crash point counted over every kind (platform/fileops_faults.h).
#include "platform/fileops.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
