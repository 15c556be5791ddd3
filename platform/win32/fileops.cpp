// File operations on Windows (see platform/fileops.h), with the fault injection
// and the crash point shared with Linux (platform/fileops_faults.h). Paths are
// UTF-8 and reach Win32 in their long form (platform/win32/wide.h); errors are
// error numbers as on Linux (platform/win32/errors.h).
//
// What stands for Linux's flushes: Windows has no syncfs and no fsync of a
// directory. Every file written is flushed by itself (FsSync and
// FsFlushForSyncFs: FlushFileBuffers of its handle), and every move is written through
// (MOVEFILE_WRITE_THROUGH: MoveFileExW returns once the new name is on the disk), so FsSyncFs and
// FsSyncDir have nothing left to do and only check that their path is there.
//
// Windows cannot swap two names in one step: FsExchange fails with ENOSYS, and
// callers take their way through a keep name.
#include "platform/fileops.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <io.h>
#include <windows.h>

#include "platform/fileops_faults.h"
#include "platform/win32/errors.h"
#include "platform/win32/wide.h"

using fsfaults::Fails;
using fsfaults::Note;
using fsfaults::Operation;

// The exit code a shell gives a process ended by SIGKILL: a test that waits
// for the crash point sees the same number on both systems.
void fsfaults::EndProcess() {
    TerminateProcess(GetCurrentProcess(), 137);
    std::abort(); // not reached
}

namespace {

// Whether another program holds path open without letting it be deleted or
// renamed ("in use"): what a refused move or removal looks like otherwise
// (ERROR_ACCESS_DENIED) is told apart from a file the user may not change.
bool HeldWithoutSharing(const std::wstring& path) {
    HANDLE h =
        CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// errno for a failed call on the given paths.
int ErrnoAfter(const std::wstring& a, const std::wstring* b = nullptr) {
    DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && (HeldWithoutSharing(a) || (b && HeldWithoutSharing(*b))))
        return EBUSY;
    return ErrnoFromWin32(code);
}

// -1 with errno set and noted as the last error.
int Failed(int err) {
    errno = err;
    Note(true);
    return -1;
}

HANDLE HandleOf(FILE* f) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

// Seconds and nanoseconds since 1970 as a FILETIME (100 ns since 1601).
bool ToFileTime(const struct timespec& t, FILETIME* ft) {
    constexpr long long kEpoch = 11644473600LL; // seconds from 1601 to 1970
    if (t.tv_nsec < 0 || t.tv_nsec >= 1000000000L || t.tv_sec < -kEpoch ||
        t.tv_sec > 0x7FFFFFFFFFFFFFFFLL / 10000000 - kEpoch)
        return false;
    unsigned long long ticks = (unsigned long long)(t.tv_sec + kEpoch) * 10000000ULL +
                               (unsigned long long)(t.tv_nsec / 100);
    ft->dwLowDateTime = DWORD(ticks);
    ft->dwHighDateTime = DWORD(ticks >> 32);
    return true;
}

// SetFileTime of access and modification; times null: now, as utimensat does.
int SetTimes(HANDLE h, const struct timespec times[2]) {
    FILETIME ft[2];
    if (times == nullptr) {
        GetSystemTimeAsFileTime(&ft[0]);
        ft[1] = ft[0];
    } else if (!ToFileTime(times[0], &ft[0]) || !ToFileTime(times[1], &ft[1])) {
        errno = EINVAL;
        return -1;
    }
    return SetFileTime(h, nullptr, &ft[0], &ft[1]) ? 0 : FailWithLastError();
}

} // namespace

// Always binary, as on Linux: without 'b' the C runtime would turn "\n" into
// "\r\n" and stop reading at a Ctrl-Z.
FILE* FsOpen(const char* path, const char* mode) {
    if (Fails(FS_OPEN))
        return nullptr;
    std::wstring wpath, wmode;
    if (!LongPath(path, &wpath) || mode == nullptr || !Utf8ToWide(mode, &wmode)) {
        Failed(errno ? errno : EINVAL);
        return nullptr;
    }
    if (wmode.find_first_of(L"bt") == std::wstring::npos)
        wmode += L'b';
    SetLastError(ERROR_SUCCESS);
    FILE* f = _wfopen(wpath.c_str(), wmode.c_str());
    if (f == nullptr && GetLastError() != ERROR_SUCCESS)
        errno = ErrnoAfter(wpath);
    Note(f == nullptr);
    return f;
}

int FsSync(FILE* f) {
    if (Fails(FS_WRITE))
        return -1;
    if (Note(std::fflush(f) != 0))
        return -1;
    return FlushFileBuffers(HandleOf(f)) ? 0 : Failed(ErrnoFromWin32(GetLastError()));
}

// FsSyncFs flushes nothing here: the file goes to disk now.
int FsFlushForSyncFs(FILE* f) {
    return FsSync(f);
}

// See the head of this file: nothing is left to flush; the path must be there.
int FsSyncFs(const char* path) {
    if (Fails(FS_WRITE))
        return -1;
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return Failed(errno);
    if (GetFileAttributesW(wpath.c_str()) == INVALID_FILE_ATTRIBUTES)
        return Failed(ErrnoFromWin32(GetLastError()));
    return 0;
}

// See the head of this file: the entries are on the disk once a move returns.
int FsSyncDir(const char* path) {
    if (Fails(FS_WRITE))
        return -1;
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return Failed(errno);
    DWORD attrs = GetFileAttributesW(wpath.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return Failed(ErrnoFromWin32(GetLastError()));
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Failed(ENOTDIR);
    return 0;
}

int FsRename(const char* from, const char* to) {
    if (Fails(FS_RENAME))
        return -1;
    std::wstring a, b;
    if (!LongPath(from, &a) || !LongPath(to, &b))
        return Failed(errno);
    if (MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return Failed(ErrnoAfter(a, &b));
}

int FsExchange(const char*, const char*) {
    if (Fails(FS_RENAME))
        return -1;
    return Failed(ENOSYS);
}

int FsLink(const char* from, const char* to) {
    if (Fails(FS_RENAME))
        return -1;
    std::wstring a, b;
    if (!LongPath(from, &a) || !LongPath(to, &b))
        return Failed(errno);
    if (CreateHardLinkW(b.c_str(), a.c_str(), nullptr))
        return 0;
    return Failed(ErrnoAfter(a));
}

// A file, or an empty directory, as remove(3) does.
int FsRemove(const char* path) {
    if (Fails(FS_REMOVE))
        return -1;
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return Failed(errno);
    if (DeleteFileW(wpath.c_str()))
        return 0;
    DWORD code = GetLastError();
    DWORD attrs = GetFileAttributesW(wpath.c_str());
    if (code == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return RemoveDirectoryW(wpath.c_str()) ? 0 : Failed(ErrnoAfter(wpath));
    SetLastError(code);
    return Failed(ErrnoAfter(wpath));
}

// The owner's write bit is the file's read-only attribute (cleared when the
// bit is set); the other bits have no counterpart. A directory keeps its
// attributes: Windows does not read the attribute on a directory as Linux
// reads a directory's write bit.
int FsChmod(const char* path, mode_t mode) {
    Operation();
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return -1;
    DWORD attrs = GetFileAttributesW(wpath.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return FailWithLastError();
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return 0;
    DWORD want = (mode & 0200) != 0 ? attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)
                                    : attrs | FILE_ATTRIBUTE_READONLY;
    if (want == attrs)
        return 0;
    if (want == 0)
        want = FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesW(wpath.c_str(), want) ? 0 : FailWithLastError();
}

int FsUtimens(const char* path, const struct timespec times[2]) {
    Operation();
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return -1;
    HANDLE h = CreateFileW(wpath.c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FailWithLastError();
    int rc = SetTimes(h, times);
    int err = errno;
    CloseHandle(h);
    errno = err;
    return rc;
}

// Buffered bytes are written first, so that no later write changes the times.
int FsFutimens(FILE* f, const struct timespec times[2]) {
    Operation();
    if (std::fflush(f) != 0)
        return -1;
    return SetTimes(HandleOf(f), times);
}

// The mode has no counterpart on Windows: a new directory inherits its access.
int FsMkdir(const char* path, mode_t) {
    Operation();
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return -1;
    return CreateDirectoryW(wpath.c_str(), nullptr) ? 0 : FailWithLastError();
}

int FsRmdir(const char* path) {
    Operation();
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return -1;
    return RemoveDirectoryW(wpath.c_str()) ? 0 : FailWithLastError();
}
