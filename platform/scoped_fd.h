// A file descriptor that is closed when it goes out of scope.
#ifndef UPRAVLO_PLATFORM_SCOPED_FD_H
#define UPRAVLO_PLATFORM_SCOPED_FD_H

#include <unistd.h>

struct ScopedFd {
    explicit ScopedFd(int descriptor = -1) : fd(descriptor) {}
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd() {
        if (fd >= 0)
            close(fd);
    }

    int fd;
};

#endif
