// platform/file_status.h through Win32: a name's status from an open handle
// (GetFileInformationByHandle), the owner's write bit as the read-only
// attribute, a small file read by ReadFile.
#include "platform/file_status.h"

#include <cerrno>

#include <io.h>
#include <windows.h>

#include "platform/win32/current_dir.h"
#include "platform/win32/errors.h"
#include "platform/win32/plain_file.h"
#include "platform/win32/wide.h"

namespace {

HANDLE HandleOf(FILE* f) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

// A FILETIME (100 ns since 1601) as seconds and nanoseconds since 1970.
struct timespec ToTimespec(const FILETIME& ft) {
    constexpr long long kEpoch = 11644473600LL; // seconds from 1601 to 1970
    unsigned long long ticks = (unsigned long long)ft.dwHighDateTime << 32 | ft.dwLowDateTime;
    struct timespec t = {};
    t.tv_sec = time_t((long long)(ticks / 10000000ULL) - kEpoch);
    t.tv_nsec = long(ticks % 10000000ULL) * 100;
    return t;
}

// The status of the file behind h; 0, or -1 with errno. A reparse point that
// was opened as itself is no plain file (FS_KIND_OTHER), as a link is not.
int Query(HANDLE h, FsStatus* pStatus) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return FailWithLastError();
    const DWORD attrs = info.dwFileAttributes;
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || GetFileType(h) != FILE_TYPE_DISK)
        pStatus->kind = FS_KIND_OTHER;
    else if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
        pStatus->kind = FS_KIND_DIRECTORY;
    else
        pStatus->kind = FS_KIND_FILE;
    pStatus->mode = (attrs & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    if (pStatus->kind == FS_KIND_DIRECTORY)
        pStatus->mode |= 0111;
    pStatus->size = (unsigned long long)info.nFileSizeHigh << 32 | info.nFileSizeLow;
    pStatus->fileSystem = info.dwVolumeSerialNumber;
    pStatus->accessed = ToTimespec(info.ftLastAccessTime);
    pStatus->modified = ToTimespec(info.ftLastWriteTime);
    return 0;
}

// Opens the name path for the access given, sharing everything, a directory
// as well as a file; a final reparse point followed only with bFollow.
bool OpenName(const char* path, DWORD access, bool bFollow, ScopedHandle* pHandle) {
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return false;
    pHandle->h = CreateFileW(
        wpath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (bFollow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
        nullptr);
    if (pHandle->h == INVALID_HANDLE_VALUE) {
        FailWithLastError();
        return false;
    }
    return true;
}

// The owner's write bit of mode as the read-only attribute of the file behind
// h; a directory keeps its attributes, as FsChmod keeps them.
int SetMode(HANDLE h, unsigned mode) {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return FailWithLastError();
    if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return 0;
    DWORD want = (mode & FS_MODE_OWNER_WRITE) != 0
                     ? basic.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY)
                     : basic.FileAttributes | FILE_ATTRIBUTE_READONLY;
    if (want == basic.FileAttributes)
        return 0;
    basic.FileAttributes = want == 0 ? FILE_ATTRIBUTE_NORMAL : want;
    // Zero times: left as they are.
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) ? 0
                                                                              : FailWithLastError();
}

} // namespace

int FsQueryName(const char* path, bool bFollow, FsStatus* pStatus) {
    ScopedHandle h;
    if (!OpenName(path, 0, bFollow, &h))
        return -1;
    return Query(h.h, pStatus);
}

int FsQueryOpenStream(FILE* f, FsStatus* pStatus) {
    HANDLE h = HandleOf(f);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return Query(h, pStatus);
}

int FsSetMode(const char* path, unsigned mode) {
    ScopedHandle h;
    if (!OpenName(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, true, &h))
        return -1;
    return SetMode(h.h, mode);
}

int FsSetStreamMode(FILE* f, unsigned mode) {
    HANDLE h = HandleOf(f);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return SetMode(h, mode);
}

int FsReadSmallFile(const char* path, size_t cbMax, std::string* pText) {
    ScopedHandle f;
    unsigned long long size = 0;
    if (int err = OpenPlainForReading(path, &f, &size); err != 0)
        return err;
    std::string bytes;
    char buf[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f.h, buf, sizeof buf, &got, nullptr))
            return ErrnoFromWin32(GetLastError());
        if (got == 0)
            break;
        bytes.append(buf, got);
        if (bytes.size() > cbMax)
            return EFBIG;
    }
    *pText = std::move(bytes);
    return 0;
}

bool FsCurrentDirectory(std::string* pDir) {
    unsigned long code = Win32CurrentDir(0, pDir);
    if (code != 0) {
        errno = ErrnoFromWin32(code);
        return false;
    }
    return true;
}
