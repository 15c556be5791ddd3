// The installer's own files on Windows (see platform/fileops.h): a name is
// looked at and opened as itself (FILE_FLAG_OPEN_REPARSE_POINT), so a
// symbolic link or a junction is refused, never followed; a file to be
// written must have one name (nNumberOfLinks); a fresh file is made by
// CREATE_NEW, never opened where it lies. The files are opened sharing
// reading, writing and removal with others, as every file is shared on Linux.
#include "platform/fileops.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/fileops_faults.h"
#include "platform/win32/accounts.h"
#include "platform/win32/errors.h"
#include "platform/win32/plain_file.h"
#include "platform/win32/wide.h"

using fsfaults::Fails;
using fsfaults::Note;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(FILE* f) {
    return f ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))) : INVALID_HANDLE_VALUE;
}

// The attributes of the name wpath itself (a link's own, not its target's);
// false with errno when there is nothing under the name.
bool AttributesOf(const std::wstring& wpath, DWORD* pAttrs) {
    *pAttrs = GetFileAttributesW(wpath.c_str());
    if (*pAttrs != INVALID_FILE_ATTRIBUTES)
        return true;
    errno = ErrnoFromWin32(GetLastError());
    return false;
}

// Why an entry with these attributes is not to be used (FS_REFUSED_NONE: a
// plain file that may be), with errno set for a refusal. links: its names
// (0: not known yet); bWrites: it would be written, so it must be its only name.
FsRefusal RefusalOf(DWORD attrs, bool bDisk, DWORD links, bool bWrites) {
    FsRefusal r = FS_REFUSED_NONE;
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        r = FS_REFUSED_SYMLINK;
        errno = ELOOP;
    } else if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        r = FS_REFUSED_DIRECTORY;
        errno = EISDIR;
    } else if (!bDisk || (attrs & FILE_ATTRIBUTE_DEVICE) != 0) {
        r = FS_REFUSED_SPECIAL;
        errno = EINVAL;
    } else if (bWrites && links > 1) {
        r = FS_REFUSED_LINKED;
        errno = EMLINK;
    }
    return r;
}

// The refusal of the file behind the open handle h; false with errno when it
// cannot be looked at.
bool RefusalOfHandle(HANDLE h, bool bWrites, FsRefusal* pRefusal,
                     BY_HANDLE_FILE_INFORMATION* pInfo) {
    if (!GetFileInformationByHandle(h, pInfo)) {
        errno = ErrnoFromWin32(GetLastError());
        return false;
    }
    *pRefusal = RefusalOf(pInfo->dwFileAttributes, GetFileType(h) == FILE_TYPE_DISK,
                          pInfo->nNumberOfLinks, bWrites);
    return true;
}

// The open handle h as a C stream in lpMode; h is closed when that fails.
FILE* StreamOf(HANDLE h, int flags, const char* lpMode) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    FILE* f = _fdopen(fd, lpMode);
    if (!f) {
        int err = errno;
        _close(fd);
        errno = err;
    }
    return f;
}

// The error of a failed CreateFileW: a file another program holds without
// sharing is "in use" (EBUSY), as errors.h has it.
void SetOpenError() {
    errno = ErrnoFromWin32(GetLastError());
}

} // namespace

bool FsNameTaken(const char* path) {
    std::wstring wpath;
    DWORD attrs;
    return LongPath(path, &wpath) && AttributesOf(wpath, &attrs);
}

FsRefusal FsRefusalOf(const char* path, bool bWritten) {
    std::wstring wpath;
    DWORD attrs;
    if (!LongPath(path, &wpath) || !AttributesOf(wpath, &attrs))
        return FS_REFUSED_NONE;
    // The number of names needs the file opened (as itself, for its attributes only).
    ScopedHandle h(CreateFileW(wpath.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h.h == INVALID_HANDLE_VALUE)
        return RefusalOf(attrs, true, 0, bWritten);
    BY_HANDLE_FILE_INFORMATION info;
    FsRefusal refusal = FS_REFUSED_NONE;
    if (!RefusalOfHandle(h.h, bWritten, &refusal, &info))
        return RefusalOf(attrs, true, 0, bWritten);
    return refusal;
}

FILE* FsOpenPlain(const char* path, FsPlainMode mode, FsRefusal* pRefusal) {
    *pRefusal = FS_REFUSED_NONE;
    if (Fails(FS_OPEN))
        return nullptr;
    const bool bWrites = mode != FS_PLAIN_READ;
    const bool bCreates = mode == FS_PLAIN_APPEND || mode == FS_PLAIN_KEEP;
    std::wstring wpath;
    if (!LongPath(path, &wpath)) {
        Note(true);
        return nullptr;
    }
    // Looked at before it is opened: a directory is refused as such (opening
    // one as a file would only be denied).
    DWORD attrs;
    bool bThere = AttributesOf(wpath, &attrs);
    if (!bThere && (errno != ENOENT || !bCreates)) {
        Note(true);
        return nullptr;
    }
    if (bThere && (*pRefusal = RefusalOf(attrs, true, 0, bWrites)) != FS_REFUSED_NONE) {
        Note(true);
        return nullptr;
    }
    DWORD access = bWrites ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    HANDLE h = CreateFileW(wpath.c_str(), access, kShareAll, nullptr,
                           bCreates ? OPEN_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetOpenError();
        Note(true);
        return nullptr;
    }
    // The file opened (a link put in its place since is opened as itself) is
    // still fit.
    BY_HANDLE_FILE_INFORMATION info;
    if (!RefusalOfHandle(h, bWrites, pRefusal, &info) || *pRefusal != FS_REFUSED_NONE) {
        int err = errno;
        CloseHandle(h);
        errno = err;
        Note(true);
        return nullptr;
    }
    FILE* f = nullptr;
    switch (mode) {
    case FS_PLAIN_READ:
        f = StreamOf(h, _O_RDONLY, "rb");
        break;
    case FS_PLAIN_APPEND:
        f = StreamOf(h, _O_RDWR | _O_APPEND, "ab");
        break;
    case FS_PLAIN_UPDATE:
    case FS_PLAIN_KEEP:
        f = StreamOf(h, _O_RDWR, "r+b");
        break;
    }
    Note(f == nullptr);
    return f;
}

FILE* FsCreateFresh(const char* path, FsRefusal* pRefusal) {
    *pRefusal = FS_REFUSED_NONE;
    if (Fails(FS_OPEN))
        return nullptr;
    std::wstring wpath;
    if (!LongPath(path, &wpath)) {
        Note(true);
        return nullptr;
    }
    DWORD attrs;
    if (AttributesOf(wpath, &attrs)) {
        const bool bLink = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 && !bLink) {
            *pRefusal = FS_REFUSED_DIRECTORY;
            errno = EISDIR;
            Note(true);
            return nullptr;
        }
        // Only the name goes: a link to a directory (or a junction) is removed
        // as a directory entry, which never touches what it points to; a
        // read-only file loses the name as on Linux, where only the
        // directory's rights count.
        if (Fails(FS_REMOVE))
            return nullptr;
        BOOL bGone = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(wpath.c_str())
                                                             : DeleteFileW(wpath.c_str());
        if (!bGone && GetLastError() == ERROR_ACCESS_DENIED && !bLink &&
            (attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
            SetFileAttributesW(wpath.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)))
            bGone = DeleteFileW(wpath.c_str());
        if (!bGone) {
            SetOpenError();
            Note(true);
            return nullptr;
        }
    }
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetOpenError();
        Note(true);
        return nullptr;
    }
    FILE* f = StreamOf(h, _O_RDWR, "w+b");
    Note(f == nullptr);
    return f;
}

int FsRewrite(FILE* f, const char* text, size_t cb) {
    if (Fails(FS_WRITE))
        return -1;
    HANDLE h = HandleOf(f);
    if (Note(std::fflush(f) != 0))
        return -1;
    LARGE_INTEGER zero = {};
    if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(h)) {
        errno = h == INVALID_HANDLE_VALUE ? EBADF : ErrnoFromWin32(GetLastError());
        Note(true);
        return -1;
    }
    size_t done = 0;
    while (done < cb) {
        DWORD chunk = cb - done > 0x40000000u ? 0x40000000u : DWORD(cb - done);
        DWORD n = 0;
        if (!WriteFile(h, text + done, chunk, &n, nullptr) || n == 0) {
            errno =
                n == 0 && GetLastError() == ERROR_SUCCESS ? EIO : ErrnoFromWin32(GetLastError());
            Note(true);
            return -1;
        }
        done += n;
    }
    return 0;
}

int FsQueryStream(FILE* f, FsFileInfo* pInfo) {
    HANDLE h = HandleOf(f);
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (!GetFileInformationByHandle(h, &info))
        return FailWithLastError();
    pInfo->size = (unsigned long long)info.nFileSizeHigh << 32 | info.nFileSizeLow;
    pInfo->links = info.nNumberOfLinks;
    pInfo->mine = OsHandleIsMine(h);
    pInfo->id[0] = info.dwVolumeSerialNumber;
    pInfo->id[1] = (unsigned long long)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return 0;
}

// The name is opened as itself with the right to remove it, checked to be the
// file behind f, and removed through that same handle: nothing can take the
// name in between.
int FsRemoveSame(const char* path, FILE* f) {
    if (Fails(FS_REMOVE))
        return -1;
    std::wstring wpath;
    HANDLE hOpen = HandleOf(f);
    if (!LongPath(path, &wpath) || hOpen == INVALID_HANDLE_VALUE) {
        if (hOpen == INVALID_HANDLE_VALUE)
            errno = EBADF;
        Note(true);
        return -1;
    }
    ScopedHandle h(CreateFileW(wpath.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h.h == INVALID_HANDLE_VALUE) {
        SetOpenError();
        Note(true);
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION byName, byOpen;
    if (!GetFileInformationByHandle(h.h, &byName) || !GetFileInformationByHandle(hOpen, &byOpen)) {
        SetOpenError();
        Note(true);
        return -1;
    }
    if ((byName.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        byName.dwVolumeSerialNumber != byOpen.dwVolumeSerialNumber ||
        byName.nFileIndexHigh != byOpen.nFileIndexHigh ||
        byName.nFileIndexLow != byOpen.nFileIndexLow) {
        errno = EEXIST; // Linux's ESTALE has no number here: the name is another file's
        Note(true);
        return -1;
    }
    FILE_DISPOSITION_INFO gone = {TRUE};
    if (!SetFileInformationByHandle(h.h, FileDispositionInfo, &gone, sizeof gone)) {
        SetOpenError();
        Note(true);
        return -1;
    }
    return 0;
}

// Parts are separated by '/' and '\' alike, as Windows separates them.
int FsLinkOnTheWay(const char* base, const char* rel, char* canAt, size_t cbAt) {
    if (cbAt > 0)
        canAt[0] = '\0';
    std::string at = base;
    for (const char* p = rel;;) {
        const char* pSep = p;
        while (*pSep && *pSep != '/' && *pSep != '\\')
            ++pSep;
        if (!*pSep)
            return 0; // the last part: the file itself
        if (pSep > p) {
            if (!at.empty() && at.back() != '/' && at.back() != '\\')
                at += '/';
            at.append(p, pSep);
            std::wstring wpath;
            DWORD attrs;
            if (!LongPath(at.c_str(), &wpath) || !AttributesOf(wpath, &attrs))
                return 0; // missing from here on: made as directories when needed
            int err = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ELOOP
                      : (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0   ? 0
                                                                  : ENOTDIR;
            if (err != 0) {
                std::snprintf(canAt, cbAt, "%s", at.c_str());
                return err;
            }
        }
        p = pSep + 1;
    }
}
