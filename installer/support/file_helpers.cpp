// File and path helpers shared by the engine and the wizard: existence and size
// of a file, a path without its extension, creating the directories on the way
// to a file, and the current directory. None of them logs or shows a message.
#include <climits>
#include <cstdio>
#include <cstring>

#include "installer/support/support.h"
#include "installer/utils.h"
#include "platform/path_rules.h"
#include "platform/dos.h"
#include "platform/file_status.h"
#include "platform/fileops.h"
#include "platform/pm/pm.h"

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Size of an open stream's file, or -1 when it is no file (a directory) or has
// no status.
long long OpenFileSize(FILE* f) {
    FsStatus st;
    if (FsQueryOpenStream(f, &st) != 0 || st.kind == FS_KIND_DIRECTORY)
        return -1;
    return static_cast<long long>(st.size);
}

ULONG ClampSize(long long llSize) {
    if (llSize < 0)
        return 0;
    return llSize > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<ULONG>(llSize);
}

} // namespace

BOOL JoinPath(char* out, size_t n, const char* dir, const char* name) {
    size_t cbDir = std::strlen(dir);
    const char* pSep = cbDir == 0 || OsIsPathSeparator(dir[cbDir - 1]) ? "" : "/";
    int cb = std::snprintf(out, n, "%s%s%s", dir, pSep, name);
    if (cb < 0 || static_cast<size_t>(cb) >= n) {
        if (n > 0)
            out[0] = '\0';
        return FALSE;
    }
    return TRUE;
}

// A file exists when it can be opened for reading; a directory is no file.
BOOL DoesFileExist(const char* pFile) {
    FILE* f = FsOpen(pFile, "r");
    if (!f)
        return FALSE;
    bool bFile = OpenFileSize(f) >= 0;
    FsClose(f);
    return bFile ? TRUE : FALSE;
}

// Size of the stream's file; the stream is left at its start.
ULONG GetFileSize2(FILE* fFile) {
    if (!fFile)
        return 0;
    long long llSize = -1;
    if (fseeko(fFile, 0, SEEK_END) == 0)
        llSize = ftello(fFile);
    std::rewind(fFile);
    return ClampSize(llSize);
}

// Size of the named file; 0 for a missing, unreadable or empty file.
ULONG GetFileSize3(const char* lpFile) {
    FILE* f = FsOpen(lpFile, "r");
    if (!f)
        return 0;
    long long llSize = OpenFileSize(f);
    FsClose(f);
    return ClampSize(llSize);
}

void GetFileName(const char* lpFull, char* lpFile) {
    char canBuff[256];
    std::snprintf(canBuff, sizeof canBuff, "%s", lpFull);
    char* pDot = std::strrchr(canBuff, '.');
    if (pDot)
        *pDot = '\0';
    std::memcpy(lpFile, canBuff, std::strlen(canBuff) + 1);
}

// Creates every directory named by a prefix of pPath that ends before a
// separator ('/' or '\\'), shortest first; a drive prefix such as "C:\" is stepped
// over. Failed creations are passed over. A path longer than 255 characters
// creates nothing (its cut form would name other directories).
BOOL MakePath(const char* pPath) {
    char spec[256];
    size_t cb = std::strlen(pPath);
    if (cb >= sizeof spec)
        return TRUE;
    std::memcpy(spec, pPath, cb + 1);
    for (size_t i = 0; i < cb; ++i) {
        if (spec[i] == ':' && IsSeparator(spec[i + 1])) {
            ++i;
        } else if (IsSeparator(spec[i])) {
            char c = spec[i];
            spec[i] = '\0';
            if (i > 0)
                FsMkdir(spec, 0777);
            spec[i] = c;
        }
    }
    return TRUE;
}

void PathMaker::Make(const char* pPath) {
    const char* pLast = nullptr;
    for (const char* p = pPath; *p; ++p)
        if (IsSeparator(*p))
            pLast = p;
    if (pLast == nullptr || !folders_.emplace(pPath, static_cast<size_t>(pLast - pPath)).second)
        return;
    MakePath(pPath);
}

// TRUE when lpDir (at most 255 characters) can be made the current directory;
// the current directory is the same afterwards.
BOOL IsValidDirectory(const char* lpDir) {
    if (!lpDir || std::strlen(lpDir) > 255)
        return FALSE;
    char canCurrentDir[PATH_MAX + 2];
    GetCurrentDirectory(sizeof canCurrentDir, canCurrentDir);
    BOOL bValid = DosSetCurrentDir(lpDir) == NO_ERROR ? TRUE : FALSE;
    if (canCurrentDir[0])
        DosSetCurrentDir(canCurrentDir);
    return bValid;
}

// The absolute current directory, at most nSize - 1 characters; an empty text when
// it does not fit or cannot be had (never a cut path).
BOOL GetCurrentDirectory(int nSize, char* lpDir) {
    if (nSize <= 0)
        return TRUE;
    lpDir[0] = '\0';
    if (nSize < 2)
        return TRUE;
    ULONG DriveNumber = 0, DriveMap = 0;
    DosQueryCurrentDisk(&DriveNumber, &DriveMap);
    ULONG BufLen = static_cast<ULONG>(nSize - 1);
    if (DosQueryCurrentDir(DriveNumber, reinterpret_cast<PBYTE>(lpDir + 1), &BufLen) != NO_ERROR) {
        lpDir[0] = '\0';
        return TRUE;
    }
    lpDir[0] = '/';
    return TRUE;
}

BOOL CheckDlgItemDir(HWND hDlg, ULONG nCtrlId, char* lpDir) {
    if (WinQueryDlgItemText(hDlg, nCtrlId, 256, lpDir) == 0)
        return FALSE;
    return IsValidDirectory(lpDir);
}
