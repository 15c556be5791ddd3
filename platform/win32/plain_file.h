// Reading a plain file through Win32: a handle closed when it goes out of
// scope, and the open that refuses anything but a plain file on a disk
// (platform/win32/file_image.cpp, platform/win32/file_status.cpp).
#ifndef UPRAVLO_PLATFORM_WIN32_PLAIN_FILE_H
#define UPRAVLO_PLATFORM_WIN32_PLAIN_FILE_H

#include <windows.h>

// Closes a handle when it goes out of scope.
struct ScopedHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE handle) : h(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// Opens the plain file path to be read from its start: others may read it
// meanwhile, or rename or remove it; nobody may write it. 0 with the handle in
// *pFile and the file's size in *pqwSize, or an error number (EINVAL: a
// directory, a pipe or a device).
int OpenPlainForReading(const char* path, ScopedHandle* pFile, unsigned long long* pqwSize);

#endif
