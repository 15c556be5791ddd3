// stat, lstat, fstat, chmod and fchmod behind platform/file_status.h.
#include "platform/file_status.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Symlinks (seen through lstat), FIFOs and devices all count as FS_KIND_OTHER. The mode is masked
// to FS_MODE_BITS, and both times keep their nanoseconds.
void Fill(const struct stat& st, FsStatus* pStatus) {
    pStatus->kind = S_ISREG(st.st_mode)   ? FS_KIND_FILE
                    : S_ISDIR(st.st_mode) ? FS_KIND_DIRECTORY
                                          : FS_KIND_OTHER;
    pStatus->mode = st.st_mode & FS_MODE_BITS;
    pStatus->size = static_cast<unsigned long long>(st.st_size);
    pStatus->fileSystem = st.st_dev;
    pStatus->accessed = st.st_atim;
    pStatus->modified = st.st_mtim;
}

} // namespace

int FsQueryName(const char* path, bool bFollow, FsStatus* pStatus) {
    struct stat st;
    // bFollow chooses stat or lstat; without following, a symlink describes itself. Failure
    // returns -1 with errno set.
    if ((bFollow ? stat(path, &st) : lstat(path, &st)) != 0)
        return -1;
    Fill(st, pStatus);
    return 0;
}

int FsQueryOpenStream(FILE* f, FsStatus* pStatus) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0)
        return -1;
    Fill(st, pStatus);
    return 0;
}

int FsSetMode(const char* path, unsigned mode) {
    return chmod(path, static_cast<mode_t>(mode));
}

int FsSetStreamMode(FILE* f, unsigned mode) {
    return fchmod(fileno(f), static_cast<mode_t>(mode));
}

int FsReadSmallFile(const char* path, size_t cbMax, std::string* pText) {
    // Non-blocking: a FIFO put in the file's place must not hang the reader.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st;
    std::string bytes;
    int err = 0;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
    } else {
        char buf[4096];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                err = errno;
            if (n <= 0)
                break;
            bytes.append(buf, static_cast<size_t>(n));
            // Fails once more than cbMax bytes have arrived. With cbMax 10 the first full
            // 4096-byte read already gives EFBIG, and pText stays untouched.
            if (bytes.size() > cbMax) {
                err = EFBIG;
                break;
            }
        }
    }
    close(fd);
    if (err == 0)
        *pText = std::move(bytes);
    return err;
}

bool FsCurrentDirectory(std::string* pDir) {
    char canCwd[PATH_MAX];
    // Fails for a path longer than PATH_MAX.
    if (!getcwd(canCwd, sizeof canCwd))
        return false;
    *pDir = canCwd;
    return true;
}
