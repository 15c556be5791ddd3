// The commit and the clean-up of an upgrade run.
//
// The commit goes through the file numbers in increasing order and puts each
// prepared file in place:
//
//   skipped (UPF_SKIPPED)               destination untouched
//   prepared or restored temp file      temp file and destination swap their
//   (UPF_PREPARED, UPF_RESTORED)        contents in one step (RENAME_EXCHANGE);
//                                       where the file system cannot, the old
//                                       content keeps a second name (a hard
//                                       link, else a flushed copy: the keep
//                                       name UPOLDkkk.TMP beside it) and the
//                                       temp file is renamed over it
//   neither (no temp file of this run)  destination renamed to its keep name
//
// A destination is never removed before its replacement is in place, and its
// old content stays until the whole commit has finished: on the first error
// the commit brings every destination it changed back to its old content, in
// reverse order, and the clean-up then undoes the pipeline, so that a failed
// commit leaves the installation as it found it. A destination on another file
// system gets a flushed copy beside it that is renamed over it
// (installer/engine/file_moves.h).
//
// Durability (the whole order of writes and flushes, and what recovery makes
// of a power loss at each point, is at the top of installer/engine/journal.cpp):
// before the first move every file system that holds a temp file, a backup or
// a destination is flushed (syncfs: the temp files, the backups and the
// journal's pipeline record at once); then the journal's commit record is
// written and flushed; then the moves; then every file system is flushed again
// (the directories the commit changed), and only after that are the old
// contents removed. One flush per file system writes everything at once, where
// a flush per file would cost a journal commit of the file system for each.
//
// The clean-up undoes what an uncommitted file left behind: a restored backup
// goes back to its backup name; a destination moved to its backup comes back,
// moved when the commit changed nothing (a stopped run leaves the installation
// as it found it), copied when it did (the backup stays for the revert that the
// next run may be); every other temp file is removed. So no file is missing
// after a stopped run. After a commit that could not be undone it changes
// nothing: the journal stays, and the next run finishes the commit.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/support/log_format.h"
#include "installer/support/support.h"
#include "installer/externs.h"
#include "installer/engine/file_moves.h"
#include "installer/engine/file_state.h"
#include "installer/engine/journal.h"
#include "installer/engine/product_path.h"
#include "installer/ravlo.h"
#include "installer/utils.h"
#include "platform/file_status.h"
#include "platform/fileops.h"

namespace {

// File numbers of a table: 1 to at most RC_MAX_FILES, whatever the caller says.
ULONG TableFiles(ULONG dwNumFiles) {
    return std::min<ULONG>(dwNumFiles, FILE_TABLE_SLOTS - 1);
}

// TRUE when lpPath names something other than a directory (not through a
// link, as FilePresent); a read-only file is made writable on the way (the
// owner's write bit added).
bool PresentMadeWritable(const char* lpPath) {
    FsStatus st;
    if (FsQueryName(lpPath, false, &st) != 0 || st.kind == FS_KIND_DIRECTORY)
        return false;
    if (st.kind == FS_KIND_FILE && !(st.mode & FS_MODE_OWNER_WRITE))
        FsChmod(lpPath, st.mode | FS_MODE_OWNER_WRITE);
    return true;
}

// The mode of the file being replaced goes to its replacement (writable, as the
// replaced file was made), so that an executable stays executable.
void TakeOverMode(const char* lpTempName, const char* lpFileName) {
    FsStatus st;
    if (FsQueryName(lpFileName, true, &st) == 0 && st.kind == FS_KIND_FILE)
        FsChmod(lpTempName, st.mode | FS_MODE_OWNER_WRITE);
}

// TRUE when err, from putting a temp file in place over an existing
// destination, means that the destination itself cannot be replaced (its
// folder may not be written, the file or its folder is immutable or a mount
// point, the file system is read-only), rather than that the temp file could
// not be moved.
bool DestinationRefused(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == EBUSY || err == ETXTBSY;
}

// How the commit changed a destination, so that it can be brought back.
enum CommitHow : BYTE {
    HOW_NONE,     // not changed
    HOW_SWAPPED,  // temp file and destination swapped: the temp file holds the old content
    HOW_KEPT,     // the old content under the keep name; the temp file renamed over it
    HOW_COPIED,   // the old content under the keep name; the temp file copied over it (and still
                  // there)
    HOW_MOVED_IN, // there was no destination; the temp file moved in
    HOW_REMOVED,  // the destination renamed to its keep name
};

BYTE gbCommitHow[FILE_TABLE_SLOTS];

// TRUE for a committed file that left nothing under its temp name or keep name
// (its old content removed, or its temp file moved in): the clean-up need not
// look for them.
bool gbNothingLeft[FILE_TABLE_SLOTS];

// Gives the old content of canFileName a second name, canKeep: a hard link, or,
// where the file system has none, a flushed copy. 0 or an error number.
int KeepOldContent(const char* canFileName, const char* canKeep, ULONG k) {
    if (FilePresent(canKeep))
        FsRemove(canKeep);
    if (FsLink(canFileName, canKeep) == 0)
        return 0;
    return CopyReplacing(canFileName, canKeep, k);
}

// Puts a prepared temp file in place over canFileName (bDestThere: whether it
// exists), keeping the old content. 0 or an error number; on failure the
// destination is as it was.
int CommitOne(ULONG k, const char* canTempName, const char* canFileName, bool bDestThere,
              const char* canKeep) {
    if (!bDestThere) {
        int err = MoveReplacing(canTempName, canFileName, k);
        if (err == 0)
            gbCommitHow[k] = HOW_MOVED_IN;
        return err;
    }
    if (FsExchange(canTempName, canFileName) == 0) {
        gbCommitHow[k] = HOW_SWAPPED;
        return 0;
    }
    int err = errno;
    if (err != EXDEV && err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return err;
    // No swap here: the old content keeps a second name first.
    err = KeepOldContent(canFileName, canKeep, k);
    if (err != 0)
        return err;
    bool bCrossed = FsRename(canTempName, canFileName) != 0;
    if (bCrossed) {
        err = errno;
        if (err == EXDEV)
            err = CopyReplacing(canTempName, canFileName, k);
    }
    if (err != 0) {
        FsRemove(canKeep);
        return err;
    }
    gbCommitHow[k] = bCrossed ? HOW_COPIED : HOW_KEPT;
    return 0;
}

// Brings destination k back to what it held before the commit. 0 or an error
// number.
int UndoOne(ULONG k, const char* canTempName, const char* canFileName, const char* canKeep) {
    int err = 0;
    switch (gbCommitHow[k]) {
    case HOW_SWAPPED:
        if (FsExchange(canTempName, canFileName) != 0)
            err = errno ? errno : EIO;
        break;
    case HOW_KEPT:
        // The temp file's content (a restored backup may have no other copy) goes
        // back first.
        err = MoveReplacing(canFileName, canTempName, k);
        if (err == 0)
            err = MoveReplacing(canKeep, canFileName, k);
        break;
    case HOW_COPIED:
    case HOW_REMOVED:
        err = MoveReplacing(canKeep, canFileName, k);
        break;
    case HOW_MOVED_IN:
        if (FilePresent(canTempName))
            err = FsRemove(canFileName) == 0 ? 0 : (errno ? errno : EIO);
        else
            err = MoveReplacing(canFileName, canTempName, k);
        break;
    default:
        break;
    }
    if (err == 0)
        gbCommitHow[k] = HOW_NONE;
    return err;
}

// The names of file k of the table: destination, temp file, keep name.
bool CommitNames(PUPFILE pUpFile, ULONG k, char* canFileName, char* canTempName,
                 std::string* pKeep) {
    if (!pUpFile || BuildProductPath(pUpFile->lpFile, pUpFile->nDir, canFileName) != PATH_OK)
        return false;
    BuildTempName(k, canTempName);
    *pKeep = NameBeside(canFileName, "UPOLD%03lu.TMP", k);
    return !pKeep->empty();
}

// After a revert took the file of pUpFile away: the folders on its way that
// are empty now go, from the deepest up to the directory of its kind (the
// folders the upgrade made for files of the new release). The first that is
// not empty, or cannot go, ends it.
void RemoveEmptiedFolders(PUPFILE pUpFile) {
    std::string name = pUpFile->lpFile;
    for (size_t cut = name.find_last_of("/\\"); cut != std::string::npos && cut > 0;
         cut = name.find_last_of("/\\")) {
        name.resize(cut);
        char canDir[PATHBUF_SIZE];
        if (BuildProductPath(name.c_str(), pUpFile->nDir, canDir) != PATH_OK ||
            FsRmdir(canDir) != 0)
            return;
        LogFormat(1, "Removed the empty folder %s.", canDir);
    }
}

} // namespace

// TRUE when every file was committed; FALSE when a failure stopped the commit.
// A stopped commit brings back every destination it changed; when that fails
// too, gbCommitStuck is set.
BOOL RenameTempFiles(PUPFILE* lppFileTable, ULONG dwNumFiles) {
    BOOL bRtn = TRUE;
    if (!lppFileTable)
        return FALSE;
    const ULONG dwFiles = TableFiles(dwNumFiles);
    std::memset(gbCommitHow, 0, sizeof gbCommitHow);
    std::memset(gbNothingLeft, 0, sizeof gbNothingLeft);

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
    // From here on an interrupted run is finished by the next one.
    if (JournalIsOpen() && !JournalCommitBegun())
        return FALSE;

    ULONG kFailed = 0;
    PathMaker folders;
    for (ULONG k = 1; k <= dwFiles; ++k) {
        PUPFILE pUpFile = lppFileTable[k];
        if (!pUpFile)
            continue;
        char canFileName[PATHBUF_SIZE], canTempName[PATHBUF_SIZE];
        std::string keep;
        int iPath = BuildProductPath(pUpFile->lpFile, pUpFile->nDir, canFileName);
        if (iPath != PATH_OK) {
            LogPathRefusal(pUpFile->lpFile, iPath);
            bRtn = FALSE;
            kFailed = k;
            break;
        }
        CommitNames(pUpFile, k, canFileName, canTempName, &keep);
        folders.Make(canFileName);
        const BYTE bState = UpFileState(k);

        if (bState & UPF_SKIPPED) {
            LogFormat(1, "Temp file size was 0: %s (%s)", canTempName, canFileName);
            SetUpFileState(k, UPF_COMMITTED);
            continue;
        }

        if (bState & (UPF_PREPARED | UPF_RESTORED)) {
            const bool bDestThere = PresentMadeWritable(canFileName);
            if (bDestThere && !(bState & (UPF_RESTORED | UPF_MODE_SET)))
                TakeOverMode(canTempName, canFileName);
            int err = keep.empty()
                          ? ENAMETOOLONG
                          : CommitOne(k, canTempName, canFileName, bDestThere, keep.c_str());
            if (err != 0) {
                if (pUpFile->nDir == DIR_SYSTEM && bDestThere)
                    continue; // a system file that refuses to go keeps its content
                if (bDestThere && DestinationRefused(err))
                    LogFormat(1, "Failed to remove src file %s.", canFileName);
                else
                    LogFormat(1, "Failed to rename temp file %s to %s.", canTempName, canFileName);
                LogCause(1, err);
                bRtn = FALSE;
                kFailed = k;
                break;
            }
            LogFormat(1, "Renamed %s to %s.", canTempName, canFileName);
        } else {
            if (PresentMadeWritable(canFileName)) {
                if (FilePresent(keep.c_str()))
                    FsRemove(keep.c_str());
                int err = keep.empty() ? ENAMETOOLONG : MoveReplacing(canFileName, keep.c_str(), k);
                if (err != 0) {
                    if (pUpFile->nDir == DIR_SYSTEM)
                        continue;
                    LogFormat(1, "Failed to remove src file %s.", canFileName);
                    LogCause(1, err);
                    bRtn = FALSE;
                    kFailed = k;
                    break;
                }
                gbCommitHow[k] = HOW_REMOVED;
            }
            LogFormat(1, "Temp file size was 0: %s (%s)", canTempName, canFileName);
        }
        SetUpFileState(k, UPF_COMMITTED);
    }

    // Every move on disk before the old contents go; a flush that fails is an
    // error of the commit like any other.
    if (int err = bRtn ? FlushFileSystems(dirs) : 0) {
        LogWrite1("Failed to write the committed files to disk.", 1);
        LogCause(1, err);
        bRtn = FALSE;
        kFailed = dwFiles;
    }

    if (!bRtn) {
        // The first error: every destination changed so far goes back.
        LogWrite1("Undoing the commit.", 1);
        for (ULONG k = kFailed; k >= 1; --k) {
            char canFileName[PATHBUF_SIZE], canTempName[PATHBUF_SIZE];
            std::string keep;
            if (gbCommitHow[k] == HOW_NONE) {
                gbUpFileState[k] &= static_cast<BYTE>(~UPF_COMMITTED);
                continue;
            }
            if (!CommitNames(lppFileTable[k], k, canFileName, canTempName, &keep))
                continue;
            int err = UndoOne(k, canTempName, canFileName, keep.c_str());
            if (err != 0) {
                LogFormat(1, "Failed to bring back %s (%ld).", canFileName, static_cast<long>(err));
                LogCause(1, err);
                gbCommitStuck = TRUE;
                continue;
            }
            LogFormat(1, "Brought back %s.", canFileName);
            gbUpFileState[k] &= static_cast<BYTE>(~UPF_COMMITTED);
        }
        FlushFileSystems(dirs);
        if (gbCommitStuck)
            LogWrite1("The commit could not be undone; the next run will finish it.", 1);
        return FALSE;
    }

    if (JournalIsOpen())
        JournalCommitDone();
    // The old contents are no longer needed; then the folders a revert emptied.
    std::vector<std::string> oldContents;
    std::vector<ULONG> oldOf; // the file number of each old content
    for (ULONG k = 1; k <= dwFiles; ++k) {
        char canFileName[PATHBUF_SIZE], canTempName[PATHBUF_SIZE];
        std::string keep;
        if (gbCommitHow[k] == HOW_NONE ||
            !CommitNames(lppFileTable[k], k, canFileName, canTempName, &keep))
            continue;
        if (gbCommitHow[k] == HOW_MOVED_IN) {
            gbNothingLeft[k] = true;
            continue;
        }
        if (gbCommitHow[k] == HOW_SWAPPED)
            oldContents.emplace_back(canTempName);
        else if (FilePresent(keep.c_str()))
            oldContents.push_back(std::move(keep));
        else
            continue;
        oldOf.push_back(k);
    }
    const std::vector<char> gone = RemoveFiles(oldContents);
    for (size_t i = 0; i < gone.size(); ++i)
        // A copied-in temp file (HOW_COPIED) is still there for the clean-up.
        gbNothingLeft[oldOf[i]] = gone[i] && gbCommitHow[oldOf[i]] != HOW_COPIED;
    for (ULONG k = 1; giMode == MODE_REVERT && k <= dwFiles; ++k)
        if (gbCommitHow[k] == HOW_REMOVED && lppFileTable[k])
            RemoveEmptiedFolders(lppFileTable[k]);
    return bRtn;
}

// Removes the run's temp files, puts back what uncommitted files left under
// backup names (see the top of this file), and frees the file table. What
// cannot be moved or removed stays where it is (a restored backup is never
// removed). After a commit that could not be undone (gbCommitStuck) no file is
// touched. TRUE when every file that the run moved away is back.
BOOL CleanUpUpgrade(PUPFILE* lppFileTable, ULONG dwNumFiles) {
    const ULONG dwFiles = TableFiles(dwNumFiles);
    std::set<std::string> dirs;
    BOOL bAllBack = gbCommitStuck ? FALSE : TRUE;
    // Once the commit has changed a file, the installation may identify as the
    // other release, and the next run reverts: it needs the backups as they are.
    bool bCommitChanged = false;
    for (ULONG k = 1; k <= dwFiles; ++k)
        if ((UpFileState(k) & (UPF_COMMITTED | UPF_SKIPPED)) == UPF_COMMITTED)
            bCommitChanged = true;
    for (ULONG k = 1; !gbCommitStuck && k <= dwFiles; ++k) {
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
                LogCause(1, err);
                bKeepTemp = true;
                bAllBack = FALSE;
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
                LogCause(1, err);
                bAllBack = FALSE;
            }
        }
        if ((bState & UPF_COMMITTED) && gbNothingLeft[k])
            continue;
        if (!bKeepTemp && FilePresent(canTempName))
            FsRemove(canTempName);
        // An old content kept by the commit that could not be removed after it.
        if (bNames) {
            std::string keep = NameBeside(canFileName, "UPOLD%03lu.TMP", k);
            if (!keep.empty() && FilePresent(keep.c_str()))
                FsRemove(keep.c_str());
        }
    }
    if (!dirs.empty() && FlushFileSystems(dirs) != 0)
        bAllBack = FALSE;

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
    std::memset(gbNothingLeft, 0, sizeof gbNothingLeft);
    return bAllBack;
}
