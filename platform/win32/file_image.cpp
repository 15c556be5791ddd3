// A file's content read into private memory that is then made read-only (see
// platform/file_image.h). Not a mapping: a mapped view would keep the file
// from being replaced or removed for as long as the bytes are in use.
#include "platform/file_image.h"

#include <cerrno>

#include <windows.h>

#include "platform/win32/errors.h"
#include "platform/win32/plain_file.h"

FileImage::~FileImage() {
    Release();
}

void FileImage::Release() {
    if (base_ != nullptr)
        VirtualFree(base_, 0, MEM_RELEASE);
    base_ = nullptr;
    size_ = 0;
}

int FileImage::Open(const std::string& path) {
    Release();
    ScopedHandle f;
    unsigned long long size = 0;
    if (int err = OpenPlainForReading(path.c_str(), &f, &size); err != 0)
        return err;
    if (size == 0)
        return 0;
    if (size > SIZE_MAX)
        return ENOMEM;
    void* mem = VirtualAlloc(nullptr, size_t(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mem == nullptr)
        return ENOMEM;
    // ReadFile reads at most 4 GiB less one byte in one call.
    unsigned long long done = 0;
    while (done < size) {
        DWORD want = DWORD(size - done < 0x40000000ULL ? size - done : 0x40000000ULL), got = 0;
        BOOL ok = ReadFile(f.h, static_cast<char*>(mem) + done, want, &got, nullptr);
        if (!ok || got == 0) {
            int err = ok ? EIO : ErrnoFromWin32(GetLastError());
            VirtualFree(mem, 0, MEM_RELEASE);
            return err; // shorter than it was a moment ago, or unreadable
        }
        done += got;
    }
    DWORD old = 0;
    VirtualProtect(mem, size_t(size), PAGE_READONLY, &old);
    base_ = mem;
    size_ = size_t(size);
    return 0;
}
