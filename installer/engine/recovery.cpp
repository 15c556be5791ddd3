// Recovery of an interrupted run from its journal (installer/engine/journal.h;
// the order of writes and flushes it relies on is told at the top of
// journal.cpp).
//
// The names first: each name of the journal is joined to the directory of its
// kind that this run found (the program directory, which is the working
// directory, or the data directory gpRavloData). A name that would leave them,
// also through a symbolic link on its way, stops the recovery with nothing
// changed: the journal is the installation owner's file, not a list of paths
// to trust.
//
// Then the direction. With the commit record the commit had begun: roll
// forward. Without it, the destinations decide all the same: one that holds
// the content the pipeline prepared for it while its temp file no longer does
// (the content moved in) means the commit had begun and its record was lost
// with a damaged end of the journal: roll forward, which needs the pipeline's
// record of every file (without it: stop, nothing changed).
//
// Roll forward: every destination that already holds its target content (the
// CRC-32 and size of the temp file the pipeline recorded) is done; otherwise
// its temp file, when its CRC-32 matches, is moved in; a destination the
// target release lacks is removed (in an upgrade it goes to its backup name
// when no backup is there). Roll back: every backup that the pipeline moved
// goes back (upgrade: backup to destination; revert: temp file to backup),
// temp files go away, but never a temp or keep file that holds a file's
// source content while its destination does not (its only copy). Either way
// staging files, keep names and leftover temp files are removed, the file
// systems flushed, and then the journal removed.
//
// Everything is examined before anything changes: a journal that cannot be
// read, a name outside the product, or a file that is neither content the
// journal expects, stops the recovery with nothing changed. A move that fails
// part-way leaves the journal in place; every step is one that a later
// recovery finds done or does again.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "installer/engine/file_moves.h"
#include "installer/engine/file_state.h"
#include "installer/engine/journal.h"
#include "installer/support/log_format.h"
#include "installer/utils.h"
#include "platform/fileops.h"
#include "platform/path_rules.h"

namespace {

struct Action {
    enum Kind { MOVE, REMOVE, DONE } kind; // DONE: only its log line
    ULONG k;
    std::string from, to; // REMOVE: from
    bool bSystem;         // a failure is passed over (system files)
};

// A file's content as the journal knows it: CRC-32 and size (CKSM_NONE: not
// known, or no such file in that release).
struct Content {
    ULONG dwCksm = CKSM_NONE, dwSize = 0;
    bool Known() const { return dwCksm != CKSM_NONE; }
    bool operator==(const Content&) const = default;
};

// The content a file had when the run began, and the one the run meant to give it.
Content Source(const Journal& j, const JournalFile& f) {
    return j.iMode == MODE_UPGRADE ? Content{f.dwOldCksm, f.dwOldSize}
                                   : Content{f.dwNewCksm, f.dwNewSize};
}

Content Target(const Journal& j, const JournalFile& f) {
    return j.iMode == MODE_UPGRADE ? Content{f.dwNewCksm, f.dwNewSize}
                                   : Content{f.dwOldCksm, f.dwOldSize};
}

bool Present(const std::string& path) {
    return FilePresent(path.c_str()) != FALSE;
}

bool Holds(const std::string& path, const Content& c) {
    return c.Known() && HoldsContent(path.c_str(), c.dwCksm, c.dwSize);
}

// Reads the journal file whole, at most JOURNAL_MAX_SIZE bytes, as a plain
// file reached without a link. FALSE when it cannot be read or is longer.
bool ReadWhole(const char* lpPath, std::string* pText) {
    FILE* f = OpenOwnFile(lpPath, FS_PLAIN_READ, 0);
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

// Turns the journal's names into the paths this run uses: each joined to the
// directory of its kind that this run found. RECOVERY_NONE when every name
// lies inside them with no symbolic link on its way; else RECOVERY_OUTSIDE
// (logged, with pr->problem) and nothing was touched.
int LocateFiles(Journal* pj, RecoveryReport* pr) {
    std::string dataDir = gpRavloData ? gpRavloData : "";
    while (dataDir.size() > 1 && dataDir.size() > OsPathRootLength(dataDir.c_str()) &&
           OsIsPathSeparator(dataDir.back()))
        dataDir.pop_back();
    // The data directory with one separator after it ("/" and "C:\" have theirs).
    const std::string dataPrefix =
        !dataDir.empty() && OsIsPathSeparator(dataDir.back()) ? dataDir : dataDir + "/";
    for (JournalFile& f : pj->files) {
        std::string rel = f.dest;
        bool bInside = f.dwDir == DIR_PROGRAM || (f.dwDir == DIR_DATA && !dataDir.empty());
        if (bInside && pj->iFormat == 1 && f.dwDir == DIR_DATA) {
            // An earlier installer's journal: the data directory in front
            // (compared as the system compares names).
            const size_t cb = dataPrefix.size();
            bInside = rel.size() > cb &&
                      OsCompareNames(rel.c_str(), dataDir.c_str(), cb - 1) == 0 &&
                      OsIsPathSeparator(rel[cb - 1]);
            if (bInside)
                rel = rel.substr(cb);
        }
        bInside = bInside && !rel.empty() && !OsIsAbsolutePath(rel.c_str());
        const std::string base = f.dwDir == DIR_DATA ? dataDir : ".";
        const std::string path = f.dwDir == DIR_DATA ? dataPrefix + rel : rel;
        if (!bInside || path.size() >= PATHBUF_SIZE || !JournalNames(f.k, path.c_str(), &f)) {
            pr->problem = f.dest;
            LogFormat(0,
                      "The journal names %s, which lies outside the product's directories. "
                      "Nothing was changed.",
                      f.dest.c_str());
            return RECOVERY_OUTSIDE;
        }
        char canAt[PATHBUF_SIZE];
        if (FsLinkOnTheWay(base.c_str(), rel.c_str(), canAt, sizeof canAt) == ELOOP) {
            pr->problem = path;
            LogFormat(0,
                      "The journal names %s, whose way passes through the symbolic link %s. "
                      "Nothing was changed.",
                      path.c_str(), canAt);
            return RECOVERY_OUTSIDE;
        }
        f.dest = path;
    }
    return RECOVERY_NONE;
}

// Without the commit record: TRUE when the files show that the commit had
// begun all the same, with *pWhich the destination that shows it: it holds
// the content that the pipeline prepared for it (or, without the pipeline's
// record, a patched file's target content) while its temp file does not (the
// content moved in; a patched file's destination held the source content when
// the run began, so holding the target is proof enough).
bool CommitHadBegun(const Journal& j, std::string* pWhich) {
    for (const JournalFile& f : j.files) {
        Content prepared;
        if (j.bPipelineDone) {
            if (!(f.bState & (UPF_PREPARED | UPF_RESTORED)))
                continue;
            prepared = {f.dwTempCksm, f.dwTempSize};
        } else if (f.dwOperand == OP_PATCHED) {
            prepared = Target(j, f);
        }
        const Content source = Source(j, f);
        if (!prepared.Known() || (source.Known() && source == prepared) || !Holds(f.dest, prepared))
            continue;
        if (f.dwOperand == OP_PATCHED || !Holds(f.temp, prepared)) {
            *pWhich = f.dest;
            return true;
        }
    }
    return false;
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
            const Content prepared{f.dwTempCksm, f.dwTempSize};
            if (HoldsContent(f.dest.c_str(), prepared.dwCksm, prepared.dwSize)) {
                pPlan->push_back({Action::DONE, f.k, f.dest, "", bSystem});
                continue;
            }
            if (!HoldsContent(f.temp.c_str(), prepared.dwCksm, prepared.dwSize)) {
                if (bSystem)
                    continue;
                *pProblem = f.dest;
                return false;
            }
            // The destination, when there, must be the content it replaces.
            const Content source = Source(j, f);
            if (!bSystem && f.dwOperand == OP_PATCHED && Present(f.dest) && source.Known() &&
                !Holds(f.dest, source)) {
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

// Plans the roll back of j: the pipeline's moves undone. FALSE (with
// *pProblem) when a temp or keep file, which the roll back would remove,
// holds a file's source content while its destination does not: the only copy.
bool PlanBack(const Journal& j, std::vector<Action>* pPlan, std::string* pProblem) {
    const bool bUpgrade = j.iMode == MODE_UPGRADE;
    for (const JournalFile& f : j.files) {
        const bool bSystem = f.dwDir == DIR_SYSTEM;
        const Content source = Source(j, f);
        if (source.Known() && (Holds(f.temp, source) || Holds(f.keep, source)) &&
            !Holds(f.dest, source) && !(bUpgrade && Holds(f.backup, source))) {
            *pProblem = f.dest;
            return false;
        }
        if (f.dwOperand == OP_PATCHED)
            continue;
        if (bUpgrade) {
            if (!Present(f.dest) && Present(f.backup))
                pPlan->push_back({Action::MOVE, f.k, f.backup, f.dest, bSystem});
        } else if (Present(f.temp)) {
            if (!Present(f.backup))
                pPlan->push_back({Action::MOVE, f.k, f.temp, f.backup, bSystem});
            // else the backup is still there: the temp file is a copy, removed below
        }
    }
    return true;
}

int Unexpected(RecoveryReport* pr) {
    LogFormat(0, "The file %s holds content the journal does not expect. Nothing was changed.",
              pr->problem.c_str());
    return RECOVERY_UNEXPECTED;
}

} // namespace

int RecoverInterruptedRun(RecoveryReport* pr) {
    // A journal never renamed into place: the run it belonged to changed nothing.
    if (EntryPresent(JOURNAL_NEW_NAME))
        FsRemove(JOURNAL_NEW_NAME);
    if (!EntryPresent(JOURNAL_NAME))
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
    if (int iOutside = LocateFiles(&j, pr); iOutside != RECOVERY_NONE)
        return iOutside;

    std::string which;
    if (!j.bCommitBegun && CommitHadBegun(j, &which)) {
        LogFormat(0,
                  "The commit of the interrupted %s had begun: %s holds the content it was to get.",
                  RunName(pr->bUpgrade), which.c_str());
        if (!j.bPipelineDone) {
            pr->problem = which;
            return Unexpected(pr);
        }
        pr->bForward = true;
    }
    std::vector<Action> plan;
    if (pr->bForward) {
        if (!PlanForward(j, &plan, &pr->problem))
            return Unexpected(pr);
        LogFormat(0, "Finishing the interrupted %s.", RunName(pr->bUpgrade));
    } else {
        if (!PlanBack(j, &plan, &pr->problem))
            return Unexpected(pr);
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
                LogFormat(1, "Failed to move %s to %s.", a.from.c_str(), a.to.c_str());
            else
                LogFormat(1, "Failed to remove %s.", a.from.c_str());
            LogCause(1, err);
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
    if (int err = FlushFileSystems(dirs)) {
        pr->problem = "flush";
        LogWrite1("Failed to write the recovered files to disk.", 1);
        LogCause(1, err);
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
    case RECOVERY_OUTSIDE:
        std::snprintf(
            can, sizeof can,
            "The journal %s of an interrupted %s names %s, which %s. Nothing was changed.",
            JOURNAL_NAME, lpRun, r.problem.c_str(),
            iResult == RECOVERY_OUTSIDE ? "lies outside the product's directories"
                                        : "holds content it does not expect");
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
