// Exclusive locks (see platform/locks.h): flock, which the kernel drops with
// the last descriptor of the process.
#include "platform/locks.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Never waits: a lock held by another open file description fails at once with its errno. Only
// EINTR is retried.
int Flock(int fd) {
    int rc;
    do
        rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

} // namespace

int OsLockDirectory(const char* lpDir, OsDirLock* pLock) {
    int fd = open(lpDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    int err = fstat(fd, &st) == 0 ? Flock(fd) : errno;
    if (err != 0) {
        close(fd);
        return err;
    }
    // The earlier lock in pLock is released only after the new one is held, so a failed attempt
    // keeps it.
    OsUnlockDirectory(pLock);
    pLock->handle = fd;
    // Device and inode are recorded so that a later path check can tell whether the path still
    // names the locked directory.
    pLock->id[0] = static_cast<unsigned long long>(st.st_dev);
    pLock->id[1] = static_cast<unsigned long long>(st.st_ino);
    return 0;
}

void OsUnlockDirectory(OsDirLock* pLock) {
    if (pLock->handle >= 0)
        close(pLock->handle); // releases the flock
    *pLock = OsDirLock{};
}

// False with no lock, or once the path was renamed away or replaced by another directory.
bool OsIsLockedDirectory(const char* lpDir, const OsDirLock& lock) {
    struct stat st;
    return lock.handle >= 0 && stat(lpDir, &st) == 0 &&
           static_cast<unsigned long long>(st.st_dev) == lock.id[0] &&
           static_cast<unsigned long long>(st.st_ino) == lock.id[1];
}

int OsLockStream(FILE* f) {
    return f ? Flock(fileno(f)) : EBADF;
}
