// The file update pipeline: for every file number k in increasing order, the
// content of the other release is prepared in the temp file UPTMP<k>.TMP in the
// working directory and checked with CRC-32. Apart from moving whole, removed
// and system files to their backups (upgrade) or backups to their temp names
// (revert), no product file changes here; the commit puts the results in place.
//
// What the commit and the clean-up must know of each file goes into the file
// states (installer/engine/file_state.h): skipped files, restored backups, backups
// made, and empty results that are a file's true content.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "installer/support/log_format.h"
#include "installer/externs.h"
#include "installer/engine/file_moves.h"
#include "installer/engine/file_state.h"
#include "installer/payload/delta_apply.h"
#include "installer/payload/manifest_check.h"
#include "installer/engine/product_path.h"
#include "installer/engine/progress_pace.h"
#include "installer/ravlo.h"
#include "installer/payload/records.h"
#include "installer/resource.h"
#include "installer/strings.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/file_status.h"
#include "platform/fileops.h"
#include "platform/pm/pm.h"

namespace {

void SendGauge(HWND hGauge, USHORT usCommand, ULONG dwValue) {
    WinSendMsg(hGauge, WM_COMMAND, MPFROMSHORT(usCommand), MPFROMLONG(dwValue));
}

// A block of the payload store, released when it goes out of scope.
struct PayloadBlock {
    BYTE* p = nullptr;
    PayloadBlock() = default;
    PayloadBlock(const PayloadBlock&) = delete;
    PayloadBlock& operator=(const PayloadBlock&) = delete;
    ~PayloadBlock() { Release(); }
    void Release() {
        if (p)
            DosFreeResource(p);
        p = nullptr;
    }
};

// Expanded update data, released when it goes out of scope.
struct UpdateData {
    BYTE* h = nullptr;
    ULONG cb = 0;
    UpdateData() = default;
    UpdateData(const UpdateData&) = delete;
    UpdateData& operator=(const UpdateData&) = delete;
    ~UpdateData() { Release(); }
    void Release() {
        if (h) {
            MemUnlock(h, cb);
            MemFree(h);
        }
        h = nullptr;
        cb = 0;
    }
};

// An open stream, closed when it goes out of scope.
struct Stream {
    FILE* f = nullptr;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { Close(); }
    void Close() {
        if (f)
            FsClose(f);
        f = nullptr;
    }
};

// A file of at least this size always shows its name and its own progress.
constexpr ULONG kLargeFile = 1u << 20;

// While it lives (when bHold), the per-file gauge is set aside: the delta step
// moves no gauge for a file whose name the line does not show.
struct PerFileGaugeHeld {
    HWND hGauge = NULLHANDLE;
    bool bHeld;
    explicit PerFileGaugeHeld(bool bHold) : bHeld(bHold) {
        if (bHeld) {
            hGauge = ghProgress1;
            ghProgress1 = NULLHANDLE;
        }
    }
    PerFileGaugeHeld(const PerFileGaugeHeld&) = delete;
    PerFileGaugeHeld& operator=(const PerFileGaugeHeld&) = delete;
    ~PerFileGaugeHeld() {
        if (bHeld)
            ghProgress1 = hGauge;
    }
};

// TRUE unless the upgrade run's file table names file k differently from its
// file entry: the commit would then move the result to another file.
bool AgreesWithManifest(ULONG k, const char* lpName, ULONG dwDir) {
    if (!gppUpFileTable || k >= FILE_TABLE_SLOTS)
        return true;
    PUPFILE pUpFile = gppUpFileTable[k];
    return pUpFile && std::strcmp(pUpFile->lpFile, lpName) == 0 && pUpFile->nDir == dwDir;
}

// A source of at most this size is read once, whole, for its check and its
// delta step; a larger one is read twice, a chunk at a time.
constexpr ULONG kSourceInMemory = 1u << 20;

// The source check of the delta step: does the installed file have the size and
// checksum that the mode expects of it? A small source is read whole into
// buffer, checked there, and handed to the delta step in *pSource; a larger one
// is checked on its stream, which is left at its start.
bool CheckSource(FILE* fSrc, const FILEENTRY& fe, bool bUpgrade, std::vector<BYTE>& buffer,
                 DeltaSource* pSource) {
    const ULONG dwSize = bUpgrade ? fe.dwOldSize : fe.dwNewSize;
    const ULONG dwCksm = bUpgrade ? fe.dwOldCksm : fe.dwNewCksm;
    FsFileInfo info;
    if (!fSrc || FsQueryStream(fSrc, &info) != 0 || info.size != dwSize)
        return false;
    if (dwSize > kSourceInMemory) {
        if (GetFileSize2(fSrc) != dwSize || GetFileChecksum(fSrc) != dwCksm)
            return false;
        pSource->bChecked = true;
        return true;
    }
    // One byte more than expected is asked for: a file that grew since is caught.
    if (buffer.size() < static_cast<size_t>(dwSize) + 1)
        buffer.resize(static_cast<size_t>(dwSize) + 1);
    if (std::fread(buffer.data(), 1, static_cast<size_t>(dwSize) + 1, fSrc) != dwSize ||
        ChecksumUpdate(0, buffer.data(), dwSize) != dwCksm)
        return false;
    pSource->f = nullptr;
    pSource->pb = buffer.data();
    pSource->cb = dwSize;
    pSource->bChecked = true;
    return true;
}

// Sets the access and modification time of the temp file, through its open
// stream when there is one. TRUE when done.
bool SetTimes(FILE* fFile, const char* lpName, ULONG dwTime) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(dwTime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (fFile)
        return FsFutimens(fFile, times) == 0;
    return FsUtimens(lpName, times) == 0;
}

// Gives the temp file the release's permission bits, through its open stream
// when there is one. TRUE when done.
bool SetMode(FILE* fFile, const char* lpName, ULONG dwMode) {
    const unsigned mode = dwMode & FILEMODE_BITS;
    if (fFile)
        return FsSetStreamMode(fFile, mode) == 0;
    return FsSetMode(lpName, mode) == 0;
}

// The permission bits the prepared file gets. A mode the release changes (or
// a file of one release only) is the release's; a mode it keeps is the
// installed file's, made writable for its owner as the commit makes the file
// it replaces, so that an owner's tighter modes stay: the destination's, or,
// for a whole file that the upgrade moved to its backup, the backup's.
// FILEMODE_NONE for an installer that carries no modes.
ULONG ModeToGive(const FILEMODES& fm, ULONG dwOperand, const char* lpFileName,
                 const char* lpBackupName, bool bUpgrade) {
    const ULONG dwRelease = bUpgrade ? fm.dwNewMode : fm.dwOldMode;
    if (fm.dwOldMode != fm.dwNewMode || dwRelease == FILEMODE_NONE)
        return dwRelease;
    const char* lpInstalled = dwOperand != OP_PATCHED && bUpgrade ? lpBackupName : lpFileName;
    FsStatus st;
    if (FsQueryName(lpInstalled, false, &st) != 0 || st.kind != FS_KIND_FILE)
        return dwRelease;
    return (st.mode & FILEMODE_BITS) | FS_MODE_OWNER_WRITE;
}

// Step 6 for whole and removed files: moves the installed file to its backup
// (upgrade) or the backup to the temp name (revert). FALSE when that move fails:
// going on would leave the file without its old content (upgrade) or remove it
// while its old content sits under the backup name (revert), so the run stops.
bool MoveForWholeOrRemoved(ULONG k, const FILEENTRY& fe, const char* lpFileName,
                           const char* lpBackupName, const char* lpTempName, bool bUpgrade) {
    if (bUpgrade) {
        if (!FilePresent(lpFileName))
            return true;
        if (FilePresent(lpBackupName)) {
            // An installed file that is the new release's already (left so by a
            // stopped run) must not replace the backup of the older content.
            if (fe.dwOperand == OP_WHOLE && fe.dwNewCksm != CKSM_NONE &&
                GetFileChecksum2(lpFileName) == fe.dwNewCksm) {
                LogFormat(2, "The backup %s is kept.", lpBackupName);
                return true;
            }
            FsRemove(lpBackupName);
        }
        int err = MoveReplacing(lpFileName, lpBackupName, k);
        if (err != 0) {
            LogFormat(1, "Failed Backing up %s to %s (%ld)", lpFileName, lpBackupName,
                      static_cast<long>(err));
            LogCause(1, err);
            return false;
        }
        LogFormat(1, "Backed up %s to %s", lpFileName, lpBackupName);
        SetUpFileState(k, UPF_BACKED_UP);
        return true;
    }
    // A backup goes into the product's place: only a plain file of one name.
    if (!PlainOrMissing(lpBackupName, true, 1))
        return false;
    if (!FilePresent(lpBackupName))
        return true;
    if (FilePresent(lpTempName))
        FsRemove(lpTempName);
    int err = MoveReplacing(lpBackupName, lpTempName, k);
    if (err != 0) {
        LogFormat(1, "Failed Restoring %s to %s (%ld)", lpBackupName, lpTempName,
                  static_cast<long>(err));
        LogCause(1, err);
        return false;
    }
    LogFormat(1, "Restored %s to %s", lpBackupName, lpTempName);
    SetUpFileState(k, UPF_RESTORED);
    return true;
}

// Prepares file number k; buffer holds a small source. FALSE when a failure
// stops the run (logged here).
BOOL PrepareFile(ULONG k, ProgressPace& pace, std::vector<BYTE>& buffer) {
    const bool bUpgrade = giMode == MODE_UPGRADE;

    // The file entry: its name and FILEENTRY.
    PayloadBlock entry;
    ULONG cbEntry = 0;
    entry.p = FindAndLoadRes(k, RES_FILEENTRY, &cbEntry);
    if (!entry.p) {
        LogWrite1("Failed to load file entry resource.", 0);
        return FALSE;
    }
    FILEENTRY fe;
    const char* lpEntryName = nullptr;
    if (!ReadFileEntry(entry.p, cbEntry, &fe, &lpEntryName)) {
        LogFormat(0, "The file entry %lu is damaged.", static_cast<unsigned long>(k));
        return FALSE;
    }
    char canName[PATHBUF_SIZE];
    if (std::strlen(lpEntryName) >= sizeof canName) {
        LogFormat(0, "The file entry %lu is damaged.", static_cast<unsigned long>(k));
        return FALSE;
    }
    std::memcpy(canName, lpEntryName, std::strlen(lpEntryName) + 1);
    FILEMODES fm{0, FILEMODE_NONE, FILEMODE_NONE}; // an entry of the first format carries none
    ReadFileModes(entry.p, cbEntry, &fm);
    entry.Release();

    // Verification refuses these before any file changes; a payload that reaches
    // this point all the same is refused here too.
    if (!CheckOperand(canName, fe.dwOperand))
        return FALSE;
    char canFileName[PATHBUF_SIZE];
    int iPath = BuildProductPath(canName, fe.dwDir, canFileName);
    if (iPath != PATH_OK) {
        LogPathRefusal(canName, iPath);
        return FALSE;
    }
    if (!AgreesWithManifest(k, canName, fe.dwDir)) {
        LogFormat(0, "The file entry of %s does not match the manifest.", canName);
        return FALSE;
    }
    char canTempName[PATHBUF_SIZE];
    BuildTempName(k, canTempName);
    char canBackupName[PATHBUF_SIZE];
    if (fe.dwOperand != OP_PATCHED && !BuildBackupName(canFileName, k, canBackupName)) {
        LogPathRefusal(canName, PATH_TOO_LONG);
        return FALSE;
    }

    // The update data. A failed expansion is caught by the final check.
    UpdateData data;
    if (fe.dwOperand != OP_REMOVED) {
        PayloadBlock update;
        ULONG cbUpdate = 0;
        update.p = FindAndLoadRes(k, RES_UPDATE, &cbUpdate);
        if (!update.p) {
            LogFormat(0, "Failed to load update resource %d.", static_cast<int>(k));
            return FALSE;
        }
        BYTE* hData = nullptr;
        ULONG cbData = 0;
        Decompress(update.p, cbUpdate, &hData, &cbData);
        data.h = hData;
        data.cb = hData ? cbData : 0;
    }

    const bool bShown = pace.Due(k, std::max(fe.dwOldSize, fe.dwNewSize) >= kLargeFile);
    if (bShown) {
        // The name as it lies in its folder, with '/' as the destination's path has it.
        std::string shown = canName;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        const std::string msg = std::string(MsgString(IDS_CURRENT_FILE)) + " " + shown;
        WinSetDlgItemText(ghWnd, IDC_FILE_LABEL, msg.c_str());
        CheckMsgQueue();
    }
    // The per-file gauge follows the file that the name line shows.
    PerFileGaugeHeld gauge(!bShown);

    LogFormat(1, bUpgrade ? "Upgrading %s..." : "Reverting %s...", canFileName);

    Stream src;
    switch (fe.dwOperand) {
    case OP_PATCHED:
        src.f = OpenStream(canFileName, "rb");
        if (!src.f) {
            int err = errno;
            LogFormat(2, "Failed to open the src file %s. Skipping.", canFileName);
            LogCause(2, err);
            SetUpFileState(k, UPF_SKIPPED);
            return TRUE;
        }
        break;
    case OP_SYSTEM:
        if (!HandleSystemFile(canFileName, k, &fe))
            return TRUE;
        break;
    default:
        if (!MoveForWholeOrRemoved(k, fe, canFileName, canBackupName, canTempName, bUpgrade))
            return FALSE;
        if (fe.dwOperand == OP_REMOVED || !bUpgrade)
            return TRUE;
        break;
    }

    // The source check of a patched file, made once on the bytes the delta step
    // then reads: a source changed since its verification is caught here.
    DeltaSource source;
    source.f = src.f;
    const bool bSourceOk =
        fe.dwOperand != OP_PATCHED || CheckSource(src.f, fe, bUpgrade, buffer, &source);

    Stream tmp;
    tmp.f = CreateOwnFile(canTempName, 2);
    if (!tmp.f) {
        int err = errno;
        src.Close();
        LogFormat(2, "Failed to open the temp file %s.", canTempName);
        LogCause(2, err);
        return FALSE;
    }

    const ULONG dwExpected = bUpgrade ? fe.dwNewCksm : fe.dwOldCksm;
    const ULONG dwTime = bUpgrade ? fe.dwNewDate : fe.dwOldDate;
    const ULONG dwTarget = bUpgrade ? fe.dwNewSize : fe.dwOldSize;
    FsClearLastError();
    // The temp file's CRC-32 is taken of the bytes as the stream takes them; a
    // write that takes fewer, a failed flush, or a file whose size on disk is
    // not the count written fails the file.
    DeltaWritten written;
    BOOL bBuilt = TRUE;
    if (bSourceOk)
        bBuilt = ApplyUpdate(bUpgrade, source, tmp.f, data.h, data.cb, &fe, &written);
    data.Release();
    src.Close();
    // A write that failed (a full disk) fails the file, whatever its checksum
    // says; its cause goes to the log with the final check's line.
    int errWrite = FsLastError();
    if (FsFlushForSyncFs(tmp.f) != 0 && errWrite == 0)
        errWrite = FsLastError();
    if (written.bShort && errWrite == 0)
        errWrite = EIO;
    FsFileInfo info;
    const bool bSized = FsQueryStream(tmp.f, &info) == 0 && info.size == written.cbWritten;
    const ULONG dwCksm = written.dwCksm;

    // The final check. A result the delta step could not build never passes. An
    // empty result passes only where it is what the file should be: a patched
    // file whose source failed the source check (a skipped file), or a file of
    // 0 bytes in the release.
    bool bPass;
    if (!bBuilt || errWrite != 0 || !bSized) {
        bPass = false;
    } else if (written.cbWritten != 0) {
        bPass = dwCksm == dwExpected || dwExpected == CKSM_NONE;
    } else if (!bSourceOk) {
        bPass = true;
        SetUpFileState(k, UPF_SKIPPED);
    } else {
        bPass = dwTarget == 0; // the file is empty in the release
    }
    if (!bPass) {
        tmp.Close();
        LogFormat(0, "New file (%s) failed at final checksum. (Found %#lx, Expected %#lx)",
                  canTempName, static_cast<unsigned long>(dwCksm),
                  static_cast<unsigned long>(dwExpected));
        LogCause(0, errWrite);
        return FALSE;
    }

    if (!(UpFileState(k) & UPF_SKIPPED)) {
        SetUpFileState(k, UPF_PREPARED);
        gdwTempCksm[k] = dwCksm;
        gdwTempSize[k] = written.cbWritten;
        const ULONG dwMode = ModeToGive(fm, fe.dwOperand, canFileName, canBackupName, bUpgrade);
        if (dwMode != FILEMODE_NONE) {
            if (!SetMode(tmp.f, canTempName, dwMode)) {
                LogFormat(0, "Failed to set the mode of %s.", canTempName);
                return FALSE;
            }
            SetUpFileState(k, UPF_MODE_SET);
        }
    }
    bool bTimeSet = SetTimes(tmp.f, canTempName, dwTime);
    FILE* fTmp = tmp.f;
    tmp.f = nullptr;
    if (FsClose(fTmp) != 0) {
        int err = FsLastError();
        LogFormat(0, "New file (%s) failed at final checksum. (Found %#lx, Expected %#lx)",
                  canTempName, static_cast<unsigned long>(dwCksm),
                  static_cast<unsigned long>(dwExpected));
        LogCause(0, err);
        return FALSE;
    }
    if (!bTimeSet) {
        LogFormat(1, "Failed to set time on %s.", canTempName);
        return TRUE;
    }
    LogWrite1("OK", 1);
    SendGauge(ghProgress2, GG_SETPOSITION, k);
    return TRUE;
}

} // namespace

// TRUE when every file number from 1 to dwNumFiles was handled; FALSE at the
// first failure that stops the run.
BOOL CreateUpgradedFiles(ULONG dwNumFiles) {
    BOOL bRtn = TRUE;
    ResetUpFileStates();
    SendGauge(ghProgress2, GG_SETLIMIT, dwNumFiles);
    SendGauge(ghProgress1, GG_SETPOSITION, 0);
    if (dwNumFiles > RC_MAX_FILES) {
        LogFormat(0, "The manifest lists %lu files; at most %d are allowed.",
                  static_cast<unsigned long>(dwNumFiles), RC_MAX_FILES);
        bRtn = FALSE;
    }
    ProgressPace pace(dwNumFiles);
    std::vector<BYTE> buffer; // a small source, read whole; reused from file to file
    for (ULONG k = 1; bRtn && k <= dwNumFiles; ++k)
        bRtn = PrepareFile(k, pace, buffer);
    SendGauge(ghProgress2, GG_SETPOSITION, dwNumFiles);
    return bRtn;
}

// Upgrade: TRUE when the installed system file (it must have the old release's
// checksum, unless that is not fixed) went to its backup and the delta step is to
// build the new one. Revert: brings the backup back to the temp name; always
// FALSE. Every FALSE but a restore leaves the file a skipped file.
BOOL HandleSystemFile(const char* pFileName, ULONG dw, FILEENTRY* pfe) {
    char canBackupName[PATHBUF_SIZE], canTempName[PATHBUF_SIZE];
    if (!BuildBackupName(pFileName, dw, canBackupName)) {
        LogPathRefusal(pFileName, PATH_TOO_LONG);
        SetUpFileState(dw, UPF_SKIPPED);
        return FALSE;
    }
    BuildTempName(dw, canTempName);

    if (giMode == MODE_UPGRADE) {
        if (!FilePresent(pFileName)) {
            SetUpFileState(dw, UPF_SKIPPED);
            return FALSE;
        }
        ULONG dwCksm = GetFileChecksum2(pFileName);
        if (pfe->dwOldCksm != CKSM_NONE && dwCksm != pfe->dwOldCksm) {
            LogFormat(2, "The file %s being intentionally skipped.", pFileName);
            SetUpFileState(dw, UPF_SKIPPED);
            return FALSE;
        }
        int err = MoveNoReplace(pFileName, canBackupName, dw);
        if (err != 0) {
            LogFormat(1, "Failed Backing up %s to %s (%ld)", pFileName, canBackupName,
                      static_cast<long>(err));
            LogCause(1, err);
            SetUpFileState(dw, UPF_SKIPPED);
            return FALSE;
        }
        LogFormat(1, "Backed up %s to %s", pFileName, canBackupName);
        SetUpFileState(dw, UPF_BACKED_UP);
        return TRUE;
    }

    if (!FilePresent(canBackupName) || !PlainOrMissing(canBackupName, true, 1)) {
        SetUpFileState(dw, UPF_SKIPPED);
        return FALSE;
    }
    int err = MoveNoReplace(canBackupName, canTempName, dw);
    if (err != 0) {
        LogFormat(1, "Failed Restoring %s to %s (%ld)", canBackupName, canTempName,
                  static_cast<long>(err));
        LogCause(1, err);
        SetUpFileState(dw, UPF_SKIPPED);
    } else {
        LogFormat(1, "Restored %s to %s", canBackupName, canTempName);
        SetUpFileState(dw, UPF_RESTORED);
    }
    return FALSE;
}
