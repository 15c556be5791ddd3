// The run lock and the temporary log of a dead run (see run_lock.h).
#include "installer/shell/run_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/externs.h"
#include "installer/support/log_format.h"
#include "installer/support/support.h"
#include "installer/utils.h"

namespace {

int giLockFd = -1;
dev_t gLockDev = 0;
ino_t gLockIno = 0;

// The log name written in the lock file: one line, at most 255 characters.
std::string ReadLogName(int fd) {
    char can[PATHBUF_SIZE + 2];
    ssize_t cb = pread(fd, can, sizeof can - 1, 0);
    if (cb <= 0)
        return "";
    can[cb] = '\0';
    char* pEnd = static_cast<char*>(std::memchr(can, '\n', static_cast<size_t>(cb)));
    if (!pEnd || pEnd - can >= PATHBUF_SIZE || pEnd == can || can[0] != '/')
        return "";
    return std::string(can, pEnd);
}

// The log of a run that died while it held the lock: this user's own plain
// file that no live run holds (each run holds its log's flock). Its lines go
// to UPGRADE.LOG of lpDir, and the file is removed.
void AdoptDeadLog(const std::string& deadLog, const char* lpDir) {
    int fd = open(deadLog.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_size == 0 ||
        flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    char canLog[PATHBUF_SIZE];
    if (!JoinPath(canLog, sizeof canLog, lpDir, LOG_FILE_NAME)) {
        close(fd);
        return;
    }
    FILE* fOut = std::fopen(canLog, "a");
    if (!fOut) {
        close(fd);
        return;
    }
    bool bOk = true;
    char canPiece[4096];
    ssize_t n;
    while ((n = read(fd, canPiece, sizeof canPiece)) > 0)
        if (std::fwrite(canPiece, 1, static_cast<size_t>(n), fOut) != static_cast<size_t>(n)) {
            bOk = false;
            break;
        }
    if (n < 0)
        bOk = false;
    if (std::fputs("The run above ended without finishing.\n\n\n", fOut) == EOF)
        bOk = false;
    if (std::fclose(fOut) != 0)
        bOk = false;
    if (bOk)
        unlink(deadLog.c_str());
    close(fd);
    if (bOk)
        LogFormat(0, "The log of an earlier run that ended without finishing was added to %s.",
                  canLog);
}

} // namespace

int TakeRunLock(const char* lpDir) {
    char canLock[PATHBUF_SIZE];
    if (!lpDir || !*lpDir || !JoinPath(canLock, sizeof canLock, lpDir, LOCK_FILE_NAME))
        return LOCK_NONE;
    struct stat stDir;
    if (stat(lpDir, &stDir) != 0 || !S_ISDIR(stDir.st_mode))
        return LOCK_NONE;
    if (giLockFd >= 0 && stDir.st_dev == gLockDev && stDir.st_ino == gLockIno)
        return LOCK_TAKEN;

    int fd = open(canLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        LogFormat(0, "The lock file %s cannot be made (%ld); going on without it.", canLock,
                  static_cast<long>(errno));
        return LOCK_NONE;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) {
            LogFormat(0, "Another installer is running on %s. Refusing.", lpDir);
            return LOCK_BUSY;
        }
        LogFormat(0, "The lock file %s cannot be locked (%ld); going on without it.", canLock,
                  static_cast<long>(err));
        return LOCK_NONE;
    }
    ReleaseRunLock();
    giLockFd = fd;
    gLockDev = stDir.st_dev;
    gLockIno = stDir.st_ino;

    std::string deadLog = ReadLogName(fd);
    if (!deadLog.empty() && deadLog != gcanLogFile)
        AdoptDeadLog(deadLog, lpDir);
    // This run's log, for the run after it should this one die.
    std::string line = std::string(gcanLogFile) + "\n";
    if (gcanLogFile[0] == '/' && ftruncate(fd, 0) == 0)
        (void)!pwrite(fd, line.data(), line.size(), 0);
    return LOCK_TAKEN;
}

void ReleaseRunLock(void) {
    if (giLockFd < 0)
        return;
    (void)!ftruncate(giLockFd, 0);
    close(giLockFd); // releases the flock
    giLockFd = -1;
    gLockDev = 0;
    gLockIno = 0;
}
