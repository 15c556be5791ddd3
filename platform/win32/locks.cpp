// Exclusive locks on Windows (see platform/locks.h). A stream's file is locked
// by LockFileEx over every byte it can have. A directory cannot be locked
// that way: its lock is a named mutex of the system that stands for that one
// directory (its volume's serial number and its file index, so every name
// that reaches it, in any case or through any link, finds the same mutex).
// The system releases a mutex whose owner ended (it is then "abandoned" and
// the next run takes it), as Linux drops a dead process's flock. The mutex
// lives in the Global namespace, seen from every session, so two users'
// runs exclude each other as on Linux.
#include "platform/locks.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <io.h>
#include <windows.h>

#include "platform/win32/errors.h"
#include "platform/win32/plain_file.h"
#include "platform/win32/wide.h"

namespace {

// The identity of the directory lpDir (a final link followed); 0 or an error
// number (ENOENT, ENOTDIR as on Linux).
int DirectoryId(const char* lpDir, unsigned long long id[2]) {
    std::wstring wpath;
    if (!LongPath(lpDir, &wpath))
        return errno;
    ScopedHandle h(CreateFileW(wpath.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.h == INVALID_HANDLE_VALUE)
        return ErrnoFromWin32(GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.h, &info))
        return ErrnoFromWin32(GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ENOTDIR;
    id[0] = info.dwVolumeSerialNumber;
    id[1] = (unsigned long long)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return 0;
}

// The mutex of a directory, opened or made; null with errno. A mutex that
// another user's process made (and so holds open) is denied to this one:
// another run holds the directory (EWOULDBLOCK).
HANDLE DirectoryMutex(const unsigned long long id[2]) {
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"Global\\upravlo-run-%llx-%llx", id[0],
                  id[1]);
    HANDLE h = CreateMutexW(nullptr, FALSE, name);
    if (!h)
        errno =
            GetLastError() == ERROR_ACCESS_DENIED ? EWOULDBLOCK : ErrnoFromWin32(GetLastError());
    return h;
}

} // namespace

int OsLockDirectory(const char* lpDir, OsDirLock* pLock) {
    unsigned long long id[2] = {};
    if (int err = DirectoryId(lpDir, id))
        return err;
    HANDLE h = DirectoryMutex(id);
    if (!h)
        return errno;
    DWORD wait = WaitForSingleObject(h, 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        CloseHandle(h);
        return wait == WAIT_TIMEOUT ? EWOULDBLOCK : EIO;
    }
    OsUnlockDirectory(pLock);
    // A kernel handle has 32 significant bits, so it fits the handle field.
    pLock->handle = static_cast<int>(HandleToLong(h));
    pLock->id[0] = id[0];
    pLock->id[1] = id[1];
    return 0;
}

void OsUnlockDirectory(OsDirLock* pLock) {
    if (pLock->handle >= 0) {
        HANDLE h = LongToHandle(pLock->handle);
        ReleaseMutex(h);
        CloseHandle(h);
    }
    *pLock = OsDirLock{};
}

bool OsIsLockedDirectory(const char* lpDir, const OsDirLock& lock) {
    unsigned long long id[2] = {};
    return lock.handle >= 0 && DirectoryId(lpDir, id) == 0 && id[0] == lock.id[0] &&
           id[1] == lock.id[1];
}

int OsLockStream(FILE* f) {
    if (!f)
        return EBADF;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (h == INVALID_HANDLE_VALUE)
        return EBADF;
    OVERLAPPED at = {};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &at))
        return 0;
    DWORD code = GetLastError();
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EWOULDBLOCK
                                                                    : ErrnoFromWin32(code);
}
