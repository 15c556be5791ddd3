// A file's content mapped read-only (see platform/file_image.h).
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
    ScopedFd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        return errno;
    struct stat st;
    if (fstat(f.fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (st.st_size == 0)
        return 0; // nothing to map
    size_t size = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, f.fd, 0);
    if (m == MAP_FAILED)
        return errno;
    base_ = m;
    size_ = size;
    return 0;
}
