// The checks behind identification and verification: which release the
// reference file belongs to, whether every installed file that a delta will
// patch is the one the deltas expect, the free space of the working directory's
// file system, and the cut of a release label at its fill characters.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "installer/support/log_format.h"
#include "installer/externs.h"
#include "installer/engine/file_moves.h"
#include "installer/payload/manifest_check.h"
#include "installer/engine/product_path.h"
#include "installer/engine/progress_pace.h"
#include "installer/engine/space_check.h"
#include "installer/payload/records.h"
#include "installer/resource.h"
#include "installer/strings.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/fileops.h"
#include "platform/pm/pm.h"

namespace {

void SendGauge(HWND hGauge, USHORT usCommand, ULONG dwValue) {
    WinSendMsg(hGauge, WM_COMMAND, MPFROMSHORT(usCommand), MPFROMLONG(dwValue));
}

void LogChecksumFailure(const char* lpFile, ULONG dwFound, ULONG dwExpected) {
    LogFormat(0, "File %s failed checksum. (Found %#lx, Expected %#lx)", lpFile,
              static_cast<unsigned long>(dwFound), static_cast<unsigned long>(dwExpected));
}

// TRUE when the pipeline can handle the item: a known operand, a safe name, and
// a destination (and for files that get a backup, a backup name) that fit the
// path buffers. Otherwise a log line at level 0 that names the file. The
// destination is left in canPath.
BOOL CheckItem(const VERSIONITEM& vi, const char* lpName, char* canPath) {
    if (!CheckOperand(lpName, vi.dwOperand))
        return FALSE;
    char canBackupName[PATHBUF_SIZE];
    int iPath = BuildProductPath(lpName, vi.dwDir, canPath);
    if (iPath == PATH_OK && vi.dwOperand != OP_PATCHED &&
        !BuildBackupName(canPath, vi.dwFileEntry, canBackupName))
        iPath = PATH_TOO_LONG;
    if (iPath != PATH_OK) {
        LogPathRefusal(lpName, iPath);
        return FALSE;
    }
    return TRUE;
}

} // namespace

int DetermineMode(ULONG dwOldChecksum, ULONG dwNewChecksum) {
    char canFile[PATHBUF_SIZE];
    std::snprintf(canFile, sizeof canFile, "%s", MsgString(IDS_REFERENCE_FILE));
    for (char* p = canFile; *p; ++p) // a payload name: its separators are backslashes
        if (*p == '\\')
            *p = '/';
    ULONG dwFound = 0;
    int err = 0;
    if (FILE* fFile = OpenStream(canFile, "rb")) {
        dwFound = GetFileChecksum(fFile);
        FsClose(fFile);
        if (dwFound == dwOldChecksum)
            return MODE_UPGRADE;
        if (dwFound == dwNewChecksum)
            return MODE_REVERT;
    } else {
        err = errno;
    }
    LogChecksumFailure(canFile, dwFound, dwOldChecksum);
    LogCause(0, err); // a reference file that cannot be read says why
    return MODE_UNKNOWN;
}

// Walks the items in their manifest order. Besides the checksums, every item's
// operand, name and paths are checked here, so that a payload the pipeline
// would refuse fails before any file changes.
int VerifyFiles(const BYTE* lpVersionItems, ULONG cbItems, ULONG dwNumFiles) {
    BOOL bFailed = FALSE;
    SendGauge(ghProgress1, GG_SETLIMIT, dwNumFiles);
    if (!CheckManifestItems(lpVersionItems, cbItems, dwNumFiles))
        return 0;

    ProgressPace pace(dwNumFiles);
    ULONG dwPos = 0;
    for (ULONG n = 1; n <= dwNumFiles; ++n) {
        VERSIONITEM vi;
        const char* lpName = nullptr;
        if (!ReadVersionItem(lpVersionItems, cbItems, &dwPos, &vi, &lpName))
            return 0; // cannot happen after CheckManifestItems
        char canPath[PATHBUF_SIZE];
        if (!CheckItem(vi, lpName, canPath)) {
            bFailed = TRUE;
        } else if (vi.dwOperand == OP_PATCHED && vi.dwDir != DIR_SYSTEM) {
            FILE* fFile = FsOpen(canPath, "rb");
            if (!fFile && errno == EBUSY) {
                // There, and held by another program that shares it with
                // nobody (Windows): in use, not missing. Skipping it would
                // leave it at the other release after a run that reports
                // success.
                int err = errno;
                LogFormat(0, "The file %s is missing or in use by another process. Skipping",
                          canPath);
                LogWriteCause(0, err);
                return 0;
            }
            if (!fFile) {
                int err = errno;
                LogFormat(0, "The file %s is not installed. Intentionally skipping (This is OK) ",
                          canPath);
                if (err != ENOENT) // there, but not readable
                    LogCause(0, err);
            } else {
                FsClose(fFile);
                fFile = OpenStream(canPath, "r+b");
                if (!fFile) {
                    int err = errno;
                    LogFormat(0, "The file %s is missing or in use by another process. Skipping",
                              canPath);
                    LogWriteCause(0, err);
                    return 0;
                }
                ULONG dwFound = GetFileChecksum(fFile);
                FsClose(fFile);
                ULONG dwExpected = giMode == MODE_UPGRADE ? vi.dwOldChecksum : vi.dwNewChecksum;
                if (dwFound != dwExpected) {
                    LogChecksumFailure(canPath, dwFound, dwExpected);
                    bFailed = TRUE;
                }
            }
        }
        SendGauge(ghProgress1, GG_SETPOSITION, n);
        // A run of many files keeps the window answering while it verifies;
        // one of up to 1000 files dispatches nothing here, as before.
        if (dwNumFiles > ProgressPace::kEveryFileUpTo && pace.Due(n))
            CheckMsgQueue();
    }
    return bFailed ? 0 : 2;
}

// Free space of the working directory's file system in KiB. The product of the
// allocation figures can pass 64 bits in theory; the result is held to 32 bits.
ULONG GetAvailableSpace(const char* /*lpDir: the current drive is measured*/) {
    ULONG dwDisk = 0, dwMap = 0;
    DosQueryCurrentDisk(&dwDisk, &dwMap);
    FSALLOCATE fsa;
    std::memset(&fsa, 0, sizeof fsa);
    DosQueryFSInfo(dwDisk, FSIL_ALLOC, &fsa, sizeof fsa);
    return FreeKiB(fsa);
}

void StripString(char* pTarget) {
    size_t cch = std::strlen(pTarget);
    for (size_t i = 0; i < cch; ++i)
        if (pTarget[i] == '|')
            pTarget[i] = '\0';
}
