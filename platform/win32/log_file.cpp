// The temporary log's files on Windows: CreateFileW without following a
// reparse point, the run's lock by LockFileEx (dropped by the system when the
// process ends), and the handle as a C stream.
#include "platform/log_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32/wide.h"

namespace {

// The open handle h as a C stream for reading and writing; closes h when that
// fails.
FILE* StreamOf(HANDLE h) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "w+b");
    if (!f)
        _close(fd);
    return f;
}

bool Lock(HANDLE h) {
    OVERLAPPED at = {};
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &at) != 0;
}

} // namespace

// Others may read the log while the run writes it; nobody else may write it.
// A name that is a reparse point (a link) is opened as itself and refused.
FILE* OsOpenOwnLog(const char* path) {
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return nullptr;
    HANDLE h =
        CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        info.nNumberOfLinks != 1 || info.nFileSizeHigh != 0 || info.nFileSizeLow != 0 || !Lock(h)) {
        CloseHandle(h);
        return nullptr;
    }
    return StreamOf(h);
}

FILE* OsOpenFreshLog(const char* path, char* canName, size_t cbName) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long seed = GetTickCount64() ^ (unsigned long long)GetCurrentProcessId() << 32;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            suffix[i] = kChars[(seed >> 33) % (sizeof kChars - 1)];
        }
        suffix[6] = '\0';
        int cb = std::snprintf(canName, cbName, "%s.%s", path, suffix);
        if (cb < 0 || static_cast<size_t>(cb) >= cbName)
            return nullptr;
        std::wstring wpath;
        if (!LongPath(canName, &wpath))
            return nullptr;
        HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return nullptr;
        }
        Lock(h);
        FILE* f = StreamOf(h);
        if (!f)
            DeleteFileW(wpath.c_str());
        return f;
    }
    return nullptr;
}

void OsMakeTempDirectory(const char* path) {
    std::wstring wpath;
    if (LongPath(path, &wpath))
        CreateDirectoryW(wpath.c_str(), nullptr);
}

bool OsLocalTime(time_t t, struct tm* ptm) {
    return localtime_s(ptm, &t) == 0;
}

void OsSystemName(char* canName, size_t cb) {
    std::snprintf(canName, cb, "%s", "Windows");
}
