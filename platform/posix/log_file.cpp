// The temporary log's files on Linux: open with O_NOFOLLOW, fstat and flock.
#include "platform/log_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

FILE* OsOpenOwnLog(const char* path) {
    // O_NOFOLLOW refuses a symlink as the last component; a new file is created with mode 0600.
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // Refused unless the file is regular, ours, singly linked, empty and not flocked by anyone
    // else; any refusal closes the descriptor.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        st.st_size != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "w+");
    if (!f)
        close(fd);
    return f;
}

FILE* OsOpenFreshLog(const char* path, char* canName, size_t cbName) {
    // mkstemp replaces the six X's. A name too long for canName fails before anything is created,
    // and on success canName holds the name made.
    int cb = std::snprintf(canName, cbName, "%s.XXXXXX", path);
    if (cb < 0 || static_cast<size_t>(cb) >= cbName)
        return nullptr;
    int fd = mkstemp(canName);
    if (fd < 0)
        return nullptr;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The lock result is ignored; the file is already unique to this call.
    flock(fd, LOCK_EX | LOCK_NB);
    FILE* f = fdopen(fd, "w+");
    if (!f) {
        close(fd);
        unlink(canName);
        return nullptr;
    }
    return f;
}

void OsMakeTempDirectory(const char* path) {
    mkdir(path, 0700);
}

bool OsLocalTime(time_t t, struct tm* ptm) {
    return localtime_r(&t, ptm) != nullptr;
}

void OsSystemName(char* canName, size_t cb) {
    // "unknown" is written first so that canName holds text even when uname fails.
    std::snprintf(canName, cb, "%s", "unknown");
    struct utsname un;
    if (uname(&un) == 0)
        std::snprintf(canName, cb, "%s", un.sysname);
}
