// Recovery of an interrupted run from its journal (installer/engine/journal.h;
// the order of writes and flushes it relies on is told at the top of
// journal.cpp).
//
// Roll forward, when the journal holds the commit record: every destination
// that already holds its target content (the CRC-32 and size of the temp file
// the pipeline recorded) is done; otherwise its temp file, when its CRC-32
// matches, is moved in; a destination the target release lacks is removed (in
// an upgrade it goes to its backup name when no backup is there). Roll back,
// when it does not: every backup that the pipeline moved goes back (upgrade:
// backup to destination; revert: temp file to backup), temp files go away.
// Either way staging files, keep names and leftover temp files are removed,
// the file systems flushed, and then the journal removed.
//
// Everything is examined before anything changes: a journal that cannot be
// read, or a file that is neither content the journal expects, stops the
// recovery with nothing changed. A move that fails part-way leaves the journal
// in place; every step is one that a later recovery finds done or does again.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sys/stat.h>

#include "installer/engine/file_moves.h"
#include "installer/engine/file_state.h"
#include "installer/engine/journal.h"
#include "installer/support/log_format.h"
#include "installer/utils.h"
#include "platform/fileops.h"

namespace {

struct Action {
    enum Kind { MOVE, REMOVE, DONE } kind; // DONE: only its log line
    ULONG k;
    std::string from, to; // REMOVE: from
    bool bSystem;         // a failure is passed over (system files)
};

bool Present(const std::string& path) {
    return FilePresent(path.c_str()) != FALSE;
}

// TRUE when path is a file with exactly this size and CRC-32.
bool Holds(const std::string& path, ULONG dwCksm, ULONG dwSize) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) != dwSize)
        return false;
    return GetFileChecksum2(path.c_str()) == dwCksm;
}

// Reads the journal file whole, at most JOURNAL_MAX_SIZE bytes. FALSE when it
// cannot be read or is longer.
bool ReadWhole(const char* lpPath, std::string* pText) {
    FILE* f = FsOpen(lpPath, "rb");
    if (!f)
        return false;
    pText->clear();
    std::unique_ptr<char[]> buf(new char[65536]);
    bool ok = true;
    for (;;) {
        size_t cb = std::fread(buf.get(), 1, 65536, f);
        if (cb == 0) {
            ok = !std::ferror(f);
            break;
        }
        if (pText->size() + cb > JOURNAL_MAX_SIZE) {
            ok = false;
            break;
        }
        pText->append(buf.get(), cb);
    }
    FsClose(f);
    return ok;
}

const char* RunName(bool bUpgrade) {
    return bUpgrade ? "upgrade" : "revert";
}

// Plans the roll forward of j. FALSE (with *pProblem) when a file is not what
// the journal expects.
bool PlanForward(const Journal& j, std::vector<Action>* pPlan, std::string* pProblem) {
    const bool bUpgrade = j.iMode == MODE_UPGRADE;
    for (const JournalFile& f : j.files) {
        const bool bSystem = f.dwDir == DIR_SYSTEM;
        if (f.bState & UPF_SKIPPED)
            continue;
        if (f.bState & (UPF_PREPARED | UPF_RESTORED)) {
            if (Holds(f.dest, f.dwTempCksm, f.dwTempSize)) {
                pPlan->push_back({Action::DONE, f.k, f.dest, "", bSystem});
                continue;
            }
            if (!Holds(f.temp, f.dwTempCksm, f.dwTempSize)) {
                if (bSystem)
                    continue;
                *pProblem = f.dest;
                return false;
            }
            // The destination, when there, must be the content it replaces.
            const ULONG dwSrcCksm = bUpgrade ? f.dwOldCksm : f.dwNewCksm;
            const ULONG dwSrcSize = bUpgrade ? f.dwOldSize : f.dwNewSize;
            if (!bSystem && f.dwOperand == OP_PATCHED && Present(f.dest) &&
                dwSrcCksm != CKSM_NONE && !Holds(f.dest, dwSrcCksm, dwSrcSize)) {
                *pProblem = f.dest;
                return false;
            }
            pPlan->push_back({Action::MOVE, f.k, f.temp, f.dest, bSystem});
        } else if (Present(f.dest)) {
            // The target release lacks the file.
            if (bUpgrade && !Present(f.backup))
                pPlan->push_back({Action::MOVE, f.k, f.dest, f.backup, bSystem});
            else
                pPlan->push_back({Action::REMOVE, f.k, f.dest, "", bSystem});
        }
    }
    return true;
}

// Plans the roll back of j: the pipeline's moves undone.
void PlanBack(const Journal& j, std::vector<Action>* pPlan) {
    const bool bUpgrade = j.iMode == MODE_UPGRADE;
    for (const JournalFile& f : j.files) {
        if (f.dwOperand == OP_PATCHED)
            continue;
        const bool bSystem = f.dwDir == DIR_SYSTEM;
        if (bUpgrade) {
            if (!Present(f.dest) && Present(f.backup))
                pPlan->push_back({Action::MOVE, f.k, f.backup, f.dest, bSystem});
        } else if (Present(f.temp)) {
            if (!Present(f.backup))
                pPlan->push_back({Action::MOVE, f.k, f.temp, f.backup, bSystem});
            // else the backup is still there: the temp file is a copy, removed below
        }
    }
}

} // namespace

int RecoverInterruptedRun(RecoveryReport* pr) {
    // A journal never renamed into place: the run it belonged to changed nothing.
    if (FilePresent(JOURNAL_NEW_NAME))
        FsRemove(JOURNAL_NEW_NAME);
    if (!FilePresent(JOURNAL_NAME))
        return RECOVERY_NONE;

    std::string text;
    Journal j;
    if (!ReadWhole(JOURNAL_NAME, &text) || !ParseJournal(text.data(), text.size(), &j)) {
        pr->problem = JOURNAL_NAME;
        LogFormat(0, "The journal %s cannot be read. Nothing was changed.", JOURNAL_NAME);
        return RECOVERY_DAMAGED;
    }
    pr->bUpgrade = j.iMode == MODE_UPGRADE;
    pr->bForward = j.bCommitBegun;
    pr->oldLabel = j.oldLabel;
    pr->newLabel = j.newLabel;
    LogFormat(0, "Found the journal of an interrupted %s from Release %s to Release %s.",
              RunName(pr->bUpgrade), pr->bUpgrade ? j.oldLabel.c_str() : j.newLabel.c_str(),
              pr->bUpgrade ? j.newLabel.c_str() : j.oldLabel.c_str());

    std::vector<Action> plan;
    if (j.bCommitBegun) {
        if (!PlanForward(j, &plan, &pr->problem)) {
            LogFormat(0,
                      "The file %s holds content the journal does not expect. Nothing was "
                      "changed.",
                      pr->problem.c_str());
            return RECOVERY_UNEXPECTED;
        }
        LogFormat(0, "Finishing the interrupted %s.", RunName(pr->bUpgrade));
    } else {
        PlanBack(j, &plan);
        LogFormat(0, "Undoing the interrupted %s.", RunName(pr->bUpgrade));
    }

    std::set<std::string> dirs{"."};
    std::set<std::string> moved; // names that an action takes away or fills
    for (const Action& a : plan) {
        if (a.kind == Action::DONE) {
            LogFormat(1, "Recovered: %s was already in place.", a.from.c_str());
            continue;
        }
        int err = 0;
        if (a.kind == Action::MOVE) {
            MakePath(a.to.c_str());
            err = MoveReplacing(a.from.c_str(), a.to.c_str(), a.k);
        } else if (FsRemove(a.from.c_str()) != 0) {
            err = errno ? errno : EIO;
        }
        if (err != 0) {
            if (a.bSystem)
                continue;
            if (a.kind == Action::MOVE)
                LogFormat(1, "Failed to move %s to %s (%ld)", a.from.c_str(), a.to.c_str(),
                          static_cast<long>(err));
            else
                LogFormat(1, "Failed to remove %s (%ld)", a.from.c_str(), static_cast<long>(err));
            pr->problem = a.kind == Action::MOVE ? a.to : a.from;
            FlushFileSystems(dirs);
            return RECOVERY_FAILED;
        }
        if (a.kind == Action::MOVE) {
            LogFormat(1, "Recovered: moved %s to %s.", a.from.c_str(), a.to.c_str());
            dirs.insert(DirectoryOf(a.to.c_str()));
            moved.insert(a.to);
        } else {
            LogFormat(1, "Recovered: removed %s.", a.from.c_str());
        }
        dirs.insert(DirectoryOf(a.from.c_str()));
    }

    // Leftovers: temp, staging and keep names (never a name just filled).
    for (const JournalFile& f : j.files) {
        for (const std::string* p : {&f.temp, &f.staging, &f.keep}) {
            if (moved.count(*p) == 0 && Present(*p) && FsRemove(p->c_str()) == 0)
                dirs.insert(DirectoryOf(p->c_str()));
        }
        std::string local = NameBeside(f.temp.c_str(), "UPXFR%03lu.TMP", f.k);
        if (Present(local))
            FsRemove(local.c_str());
    }
    if (FlushFileSystems(dirs) != 0) {
        pr->problem = "flush";
        LogWrite1("Failed to write the recovered files to disk.", 1);
        return RECOVERY_FAILED;
    }
    if (!JournalEnd()) {
        pr->problem = JOURNAL_NAME;
        return RECOVERY_FAILED;
    }
    LogWrite1(RecoveryText(RECOVERY_DONE, *pr).c_str(), 0);
    return RECOVERY_DONE;
}

std::string RecoveryText(int iResult, const RecoveryReport& r) {
    char can[512];
    const char* lpRun = RunName(r.bUpgrade);
    switch (iResult) {
    case RECOVERY_DONE: {
        // Upgrade finished or revert undone: the new release; else the old one.
        const std::string& label = r.bForward == r.bUpgrade ? r.newLabel : r.oldLabel;
        std::snprintf(can, sizeof can,
                      r.bForward ? "The interrupted %s was finished: Ravlo is now at Release %s."
                                 : "The interrupted %s was undone: Ravlo is at Release %s again.",
                      lpRun, label.c_str());
        break;
    }
    case RECOVERY_DAMAGED:
        std::snprintf(can, sizeof can,
                      "The journal %s of an interrupted run cannot be read. Nothing was changed.",
                      JOURNAL_NAME);
        break;
    case RECOVERY_UNEXPECTED:
        std::snprintf(can, sizeof can,
                      "The journal %s of an interrupted %s names %s, which holds content it does "
                      "not expect. Nothing was changed.",
                      JOURNAL_NAME, lpRun, r.problem.c_str());
        break;
    case RECOVERY_FAILED:
        std::snprintf(can, sizeof can,
                      "The interrupted %s could not be finished (%s). See UPGRADE.LOG, and run the "
                      "installer again once the cause is fixed.",
                      lpRun, r.problem.c_str());
        break;
    default:
        can[0] = '\0';
        break;
    }
    return can;
}
