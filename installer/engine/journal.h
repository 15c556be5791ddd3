// The intent journal of an upgrade run (UPGRADE.JNL in the program directory)
// and the recovery of an interrupted run from it. What is written and flushed
// when, and what a power loss at each point leaves, is told at the top of
// installer/engine/journal.cpp.
#ifndef UPRAVLO_INSTALLER_ENGINE_JOURNAL_H
#define UPRAVLO_INSTALLER_ENGINE_JOURNAL_H

#include <string>
#include <vector>

#include "installer/externs.h"
#include "installer/ravlo.h"
#include "platform/os2.h"

#define JOURNAL_NAME     "UPGRADE.JNL"
#define JOURNAL_NEW_NAME "UPGRADE.JN~" // the journal while it is written, before its rename
// A longer journal is damaged: a file's two lines (its names at most 255
// bytes each) take less than 1536 bytes.
#define JOURNAL_MAX_SIZE ((1u << 20) + RC_MAX_FILES * 1536u)

// One file number of the journal: what the run means to do with it, and, once
// the pipeline has finished, what it prepared. In the journal the names are
// relative to the directory of the file's kind (the temp name: the program
// directory); recovery turns them into the paths the run uses (the program
// directory's relative to the working directory, the data directory's behind
// it).
struct JournalFile {
    ULONG k = 0;
    ULONG dwOperand = 0, dwDir = 0;
    ULONG dwOldCksm = 0, dwOldSize = 0, dwNewCksm = 0, dwNewSize = 0;
    std::string dest;    // the destination
    std::string backup;  // its backup name (beside it)
    std::string temp;    // the temp file UPTMPkkk.TMP in the program directory
    std::string staging; // the staging file of a copy across file systems, beside dest
    std::string keep;    // UPOLDkkk.TMP beside dest: old content kept during the commit
    // The pipeline's result (valid when the journal's pipeline record is complete).
    BYTE bState = 0;                      // UPF_* bits of the file
    ULONG dwTempCksm = 0, dwTempSize = 0; // the temp file's content (prepared, restored)
};

struct Journal {
    int iFormat = 2;          // 1: an earlier installer's, data files named by their whole path
    int iMode = MODE_UPGRADE; // the direction of the run
    std::string oldLabel, newLabel;
    std::vector<JournalFile> files; // file numbers 1..N in order
    bool bPipelineDone = false;     // every file prepared and checked; results recorded
    bool bCommitBegun = false;      // from here on recovery rolls forward
    bool bCommitDone = false;
};

// ---- Writing (the upgrade run)
// -------------------------------------------------------------------

// The names of file k whose destination is lpDest: backup, temp, staging and
// keep name. FALSE when a name does not fit a path buffer.
BOOL JournalNames(ULONG k, const char* lpDest, JournalFile* pf);

// Writes the journal of j (direction, labels, files; no results yet) under its
// new name, flushes it, renames it to UPGRADE.JNL and flushes the program
// directory. Must come before the first change to any product file. FALSE
// (logged) when it could not be written: then nothing exists under either name.
BOOL JournalBegin(const Journal& j);
// Appends the pipeline's results (each file's state and temp file content) and
// the pipeline record, flushed: the commit relies on it once its own record
// is on disk.
BOOL JournalPipelineDone(const Journal& j);
// Appends the commit record and flushes the journal: after it, recovery rolls
// forward. Must come after the flush of the temp files.
BOOL JournalCommitBegun(void);
// Appends the record that the commit is done (not flushed: see journal.cpp).
BOOL JournalCommitDone(void);
// Removes the journal and flushes the program directory: nothing is left to
// undo. FALSE when the removal failed (the journal then stays).
BOOL JournalEnd(void);
// TRUE while the run has its journal open (between JournalBegin and
// JournalEnd or JournalAbandon).
BOOL JournalIsOpen(void);
// Closes the journal and leaves it in place: the next run finishes the job.
void JournalAbandon(void);

// ---- Reading and recovery
// ------------------------------------------------------------------------

// Results of ReadJournal and RecoverInterruptedRun.
#define RECOVERY_NONE       0 // there is no journal
#define RECOVERY_DONE       1 // the interrupted run was finished or undone
#define RECOVERY_DAMAGED    2 // the journal cannot be read: nothing changed
#define RECOVERY_UNEXPECTED 3 // a file it names is not content it expects: nothing changed
#define RECOVERY_FAILED     4 // a move failed part-way: the journal stays for the next run
#define RECOVERY_OUTSIDE    5 // a name leaves the product's directories: nothing changed

// Parses a journal's bytes with bounded, checked reads. FALSE when the text is
// not a sound journal: a damaged head, or a sound line that says what a
// journal cannot. From the first line after the head that fails its check on,
// the records are taken as never written (what a power loss while they were
// appended leaves).
BOOL ParseJournal(const char* pText, size_t cb, Journal* pj);

// What a recovery did, for the message and the status line.
struct RecoveryReport {
    bool bUpgrade = true;  // the interrupted run was an upgrade
    bool bForward = false; // it was finished (else undone)
    std::string oldLabel, newLabel;
    std::string problem; // what stopped it (RECOVERY_DAMAGED, _UNEXPECTED, _FAILED, _OUTSIDE)
};

// At start-up, after the lock and before identification, in the program
// directory (the working directory), with the data directory gpRavloData: a
// journal there means an interrupted run, which is finished (its commit had
// begun) or undone (it had not). Each recovered file gets a log line.
int RecoverInterruptedRun(RecoveryReport* pr);

// The text of the status line or message box after RecoverInterruptedRun.
std::string RecoveryText(int iResult, const RecoveryReport& r);

#endif
