// A file's content read once into read-only memory of our own (see
// platform/file_image.h). Never a mapping of the file: a file server may change
// a mapped file's pages under the reader, and what was checked must be what is
// used.
#include "platform/file_image.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/scoped_fd.h"

FileImage::~FileImage() {
    Release();
}

void FileImage::Release() {
    if (base_ != nullptr)
        munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
}

int FileImage::Open(const std::string& path) {
    Release();
    // Non-blocking: a FIFO in the file's place is refused below, never waited on.
    ScopedFd f{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (f.fd < 0)
        return errno;
    struct stat st;
    if (fstat(f.fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (st.st_size == 0)
        return 0; // nothing to read
    size_t size = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return errno;
    size_t got = 0;
    int err = 0;
    while (got < size) {
        ssize_t n = read(f.fd, static_cast<uint8_t*>(m) + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO; // it shrank while it was read
            break;
        }
        got += static_cast<size_t>(n);
    }
    // Read-only from here on: a write through a handed-out block faults.
    if (err == 0 && mprotect(m, size, PROT_READ) != 0)
        err = errno;
    if (err != 0) {
        munmap(m, size);
        return err;
    }
    base_ = m;
    size_ = size;
    return 0;
}
