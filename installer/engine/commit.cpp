// The commit and the clean-up of an upgrade run.
//
// The commit goes through the file numbers in increasing order and puts each
// prepared file in place:
//
//   skipped (UPF_SKIPPED)               destination untouched
//   prepared or restored temp file      temp file renamed over the destination,
//   (UPF_PREPARED, UPF_RESTORED)        which is replaced in one step
//   neither (no temp file of this run)  destination removed (the file is gone)
//
// A destination is never removed before its replacement is in place: the rename
// replaces it, and a destination on another file system gets a flushed copy
// beside it that is then renamed over it (installer/engine/file_moves.h). Before the
// first move, every file system that holds a temp file or a destination is
// flushed to disk (the temp files and the backups with it), and again after the
// last move (the directories the commit changed): one flush per file system
// writes everything at once, where a flush per file would cost a journal commit
// for each.
//
// The clean-up undoes what an uncommitted file left behind: a restored backup
// goes back to its backup name; a destination moved to its backup comes back,
// moved when the commit changed nothing (a stopped run leaves the installation
// as it found it), copied when it did (the backup stays for the revert that the
// next run may be); every other temp file is removed. So no file is missing
// after a stopped run.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>

#include "installer/support/log_format.h"
#include "installer/externs.h"
#include "installer/engine/file_moves.h"
#include "installer/engine/file_state.h"
#include "installer/engine/product_path.h"
#include "installer/ravlo.h"
#include "installer/utils.h"
#include "platform/fileops.h"

namespace {

// File numbers of a table: 1 to at most 511, whatever the caller says.
ULONG TableFiles(ULONG dwNumFiles) {
    return std::min<ULONG>(dwNumFiles, FILE_TABLE_SLOTS - 1);
}

// Clears a read-only state: adds the owner's write bit (not through a link).
void MakeWritable(const char* lpPath) {
    struct stat st;
    if (lstat(lpPath, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        chmod(lpPath, (st.st_mode & 07777) | S_IWUSR);
}

// The mode of the file being replaced goes to its replacement (writable, as the
// replaced file was made), so that an executable stays executable.
void TakeOverMode(const char* lpTempName, const char* lpFileName) {
    struct stat st;
    if (stat(lpFileName, &st) == 0 && S_ISREG(st.st_mode))
        chmod(lpTempName, (st.st_mode & 07777) | S_IWUSR);
}

// Flushes each file system that holds one of the directories to disk, once:
// one flush writes every file and directory entry changed on it. 0, or the
// error number of a flush that failed. A directory that does not exist (yet)
// is passed over.
int FlushFileSystems(const std::set<std::string>& dirs) {
    int iErr = 0;
    std::set<dev_t> flushed;
    for (const std::string& dir : dirs) {
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !flushed.insert(st.st_dev).second)
            continue;
        if (FsSyncFs(dir.c_str()) != 0)
            iErr = FsLastError();
    }
    return iErr;
}

} // namespace

// TRUE when every file was committed; FALSE when a failure stopped the commit.
BOOL RenameTempFiles(PUPFILE* lppFileTable, ULONG dwNumFiles) {
    BOOL bRtn = TRUE;
    if (!lppFileTable)
        return FALSE;
    const ULONG dwFiles = TableFiles(dwNumFiles);

    // The temp files' names and the backups made by the pipeline, on disk first.
    std::set<std::string> dirs{"."};
    for (ULONG k = 1; k <= dwFiles; ++k) {
        char canFileName[PATHBUF_SIZE];
        PUPFILE pUpFile = lppFileTable[k];
        if (pUpFile && BuildProductPath(pUpFile->lpFile, pUpFile->nDir, canFileName) == PATH_OK)
            dirs.insert(DirectoryOf(canFileName));
    }
    if (int err = FlushFileSystems(dirs)) {
        LogWrite1("Failed to write the prepared files to disk.", 1);
        LogCause(1, err);
        return FALSE;
    }

    for (ULONG k = 1; k <= dwFiles; ++k) {
        PUPFILE pUpFile = lppFileTable[k];
        if (!pUpFile)
            continue;
        char canFileName[PATHBUF_SIZE], canTempName[PATHBUF_SIZE];
        int iPath = BuildProductPath(pUpFile->lpFile, pUpFile->nDir, canFileName);
        if (iPath != PATH_OK) {
            LogPathRefusal(pUpFile->lpFile, iPath);
            bRtn = FALSE;
            break;
        }
        MakePath(canFileName);
        BuildTempName(k, canTempName);
        const BYTE bState = UpFileState(k);

        if (bState & UPF_SKIPPED) {
            LogFormat(1, "Temp file size was 0: %s (%s)", canTempName, canFileName);
            SetUpFileState(k, UPF_COMMITTED);
            continue;
        }

        if (bState & (UPF_PREPARED | UPF_RESTORED)) {
            bool bDestThere = FilePresent(canFileName);
            if (bDestThere) {
                MakeWritable(canFileName);
                if (!(bState & (UPF_RESTORED | UPF_MODE_SET)))
                    TakeOverMode(canTempName, canFileName);
            }
            if (int err = MoveReplacing(canTempName, canFileName, k)) {
                if (pUpFile->nDir == DIR_SYSTEM && bDestThere)
                    continue; // a system file that refuses to go keeps its content
                LogFormat(1, "Failed to rename temp file %s to %s.", canTempName, canFileName);
                LogCause(1, err);
                bRtn = FALSE;
                break;
            }
            LogFormat(1, "Renamed %s to %s.", canTempName, canFileName);
        } else {
            if (FilePresent(canFileName)) {
                MakeWritable(canFileName);
                if (FsRemove(canFileName) != 0) {
                    int err = errno;
                    if (pUpFile->nDir == DIR_SYSTEM)
                        continue;
                    LogFormat(1, "Failed to remove src file %s.", canFileName);
                    LogCause(1, err);
                    bRtn = FALSE;
                    break;
                }
            }
            LogFormat(1, "Temp file size was 0: %s (%s)", canTempName, canFileName);
        }
        SetUpFileState(k, UPF_COMMITTED);
    }

    if (int err = FlushFileSystems(dirs)) {
        LogWrite1("Failed to write the committed files to disk.", 1);
        LogCause(1, err);
        bRtn = FALSE;
    }
    return bRtn;
}

// Removes the run's temp files, puts back what uncommitted files left under
// backup names (see the top of this file), and frees the file table. Never fails: what cannot be
// moved or removed stays where it is (a restored backup is never removed).
void CleanUpUpgrade(PUPFILE* lppFileTable, ULONG dwNumFiles) {
    const ULONG dwFiles = TableFiles(dwNumFiles);
    std::set<std::string> dirs;
    // Once the commit has changed a file, the installation may identify as the
    // other release, and the next run reverts: it needs the backups as they are.
    bool bCommitChanged = false;
    for (ULONG k = 1; k <= dwFiles; ++k)
        if ((UpFileState(k) & (UPF_COMMITTED | UPF_SKIPPED)) == UPF_COMMITTED)
            bCommitChanged = true;
    for (ULONG k = 1; k <= dwFiles; ++k) {
        char canTempName[PATHBUF_SIZE], canFileName[PATHBUF_SIZE], canBackupName[PATHBUF_SIZE];
        BuildTempName(k, canTempName);
        const BYTE bState = UpFileState(k);
        PUPFILE pUpFile = lppFileTable ? lppFileTable[k] : nullptr;
        bool bNames = pUpFile &&
                      BuildProductPath(pUpFile->lpFile, pUpFile->nDir, canFileName) == PATH_OK &&
                      BuildBackupName(canFileName, k, canBackupName);
        bool bKeepTemp = false;

        if (!(bState & UPF_COMMITTED) && (bState & UPF_RESTORED) && FilePresent(canTempName)) {
            int err = bNames ? MoveNoReplace(canTempName, canBackupName, k) : ENOENT;
            if (err == 0) {
                LogFormat(1, "Moved %s back to %s.", canTempName, canBackupName);
                dirs.insert(DirectoryOf(canBackupName));
            } else {
                LogFormat(1, "Failed to move %s back to %s (%ld)", canTempName,
                          bNames ? canBackupName : "its backup", static_cast<long>(err));
                bKeepTemp = true;
            }
        }
        if (!(bState & UPF_COMMITTED) && (bState & UPF_BACKED_UP) && bNames &&
            !FilePresent(canFileName) && FilePresent(canBackupName)) {
            // Moved back while the installation is unchanged; copied back (the
            // backup staying for a revert) once the commit has changed files.
            int err = bCommitChanged ? CopyReplacing(canBackupName, canFileName, k)
                                     : MoveNoReplace(canBackupName, canFileName, k);
            if (err == 0) {
                LogFormat(1, bCommitChanged ? "Copied %s back to %s." : "Moved %s back to %s.",
                          canBackupName, canFileName);
                dirs.insert(DirectoryOf(canFileName));
            } else {
                LogFormat(1, "Failed to move %s back to %s (%ld)", canBackupName, canFileName,
                          static_cast<long>(err));
            }
        }
        if (!bKeepTemp && FilePresent(canTempName))
            FsRemove(canTempName);
    }
    FlushFileSystems(dirs);

    if (lppFileTable) {
        for (ULONG k = 1; k <= dwFiles; ++k) {
            if (lppFileTable[k]) {
                std::free(lppFileTable[k]->lpFile);
                std::free(lppFileTable[k]);
                lppFileTable[k] = nullptr;
            }
        }
    }
    ResetUpFileStates();
}
