// The intent journal: what an upgrade run is about to do, written to disk
// before it changes any product file, so that a run that dies at any instant
// (SIGKILL, power loss) can be finished or undone by the next run of this or of
// any later installer, from the journal and the files it names alone.
//
// Order of writes and flushes in a run, and what a power loss at each point
// leaves (recovery: installer/engine/recovery.cpp):
//
//  1. The journal (direction, labels, per file number: operand, directory kind,
//     CRC-32 and size of the old and the new content, destination, backup,
//     temp, staging and keep names) is written to UPGRADE.JN~, flushed (fsync),
//     renamed to UPGRADE.JNL, and the program directory is flushed. Before the
//     rename is on disk nothing has changed: a lost or half-written UPGRADE.JN~
//     is only removed by the next run. Only then does the pipeline make its
//     first change (the first backup move).
//  2. The pipeline moves whole, removed and system files to their backups
//     (upgrade) or backups to their temp names (revert) and writes the temp
//     files. A power loss here: the journal has no pipeline record, and
//     recovery rolls back (every moved backup goes back, temp files go away);
//     a move that did not reach the disk left the file where it was, which
//     recovery finds so.
//  3. The pipeline record (each file's state and the CRC-32 and size of its
//     temp file) is appended and flushed (fsync) by itself. A power loss before
//     that flush ends may keep any part of it: a cut last line, or NUL bytes
//     where an earlier block of the record never reached the disk while a later
//     one did. Everything from the first line that fails its check on is read
//     as never written (no record after it can have been flushed, since the
//     record before it was not): roll back, as in 2.
//  4. The commit's first flush of every file system (syncfs) writes the temp
//     files and the backups; then the commit record is appended and flushed
//     (fdatasync), before the first change of the commit. Once it is on disk
//     recovery rolls forward: a destination that holds its target content is
//     done, a temp file whose CRC-32 matches is moved in, a file the target
//     release lacks is removed (its backup exists). Without it on disk no
//     destination has changed, and recovery rolls back, after it has looked at
//     every destination all the same: one that holds the content the pipeline
//     prepared for it, while its temp file no longer does, means that the
//     commit had begun (a journal damaged after its last flush), and the run
//     is finished instead.
//  5. The commit replaces each destination, keeping its old content (swapped
//     into the temp name, or under the keep name UPOLDkkk.TMP) until the
//     commit has finished; on an error it brings every destination back and
//     the clean-up undoes the pipeline (the journal is removed only if all of
//     that worked; otherwise it stays, and the next run rolls forward). The
//     second flush of every file system follows the last move.
//  6. The record that the commit is done is appended without a flush of its
//     own: recovery that finds only the commit record rolls forward and finds
//     every destination done.
//  7. The clean-up removes the old contents and temp files, flushes the file
//     systems, and then the journal is removed and the program directory
//     flushed. A power loss before that removal is on disk: roll forward again,
//     which finds everything done and only removes leftovers.
//
// On Windows, which has neither syncfs nor a flush of a directory, every file
// written is flushed by itself (FlushFileBuffers of the journal, of each temp
// and staging file) and every rename and move is written through
// (MoveFileExW with MOVEFILE_WRITE_THROUGH returns once the new name is on
// disk): what a flush of the file system or of the program directory makes
// durable above is durable there when the call that wrote it returns
// (platform/win32/fileops.cpp).
//
// The journal is text, one record a line, each line ending in " #" and the
// CRC-32 of the text before it (8 hex digits); names are written as their
// length, ':' and their bytes. Every name is relative to the directory of its
// file's directory kind (the program directory for the temp name), never a
// path of its own: recovery joins it to the directories that its own run found
// (installer/engine/recovery.cpp). The first format (UPRAVLO-JOURNAL 1) wrote
// data files with the data directory in front; a journal of that format is
// still read. It is read back as outside input: every number and name bounded
// and checked, every derived name compared with the one the journal gives. A
// head that is damaged stops the run with nothing changed.
#include "installer/engine/journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "installer/engine/file_moves.h"
#include "installer/engine/file_state.h"
#include "installer/engine/product_path.h"
#include "installer/support/log_format.h"
#include "platform/fileops.h"
#include "platform/path_rules.h"

namespace {

FILE* gfJournal = nullptr; // the open journal of the run, for its appends

constexpr const char* kMagic = "UPRAVLO-JOURNAL 2";
constexpr const char* kMagicFirst = "UPRAVLO-JOURNAL 1"; // data files named by their whole path

ULONG TextCrc(const char* p, size_t cb) {
    return static_cast<ULONG>(crc32(0, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(cb)));
}

// Appends one record line: the text, " #", its CRC-32 in hex, a line feed.
void AddLine(std::string& out, const std::string& text) {
    char canCrc[16];
    std::snprintf(canCrc, sizeof canCrc, " #%08lx\n",
                  static_cast<unsigned long>(TextCrc(text.data(), text.size())));
    out += text;
    out += canCrc;
}

std::string Name(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

std::string Hex(ULONG v) {
    char can[16];
    std::snprintf(can, sizeof can, "%08lx", static_cast<unsigned long>(v));
    return can;
}

// Writes text to the open journal and flushes the stream (and the file to disk
// when bSync). FALSE when anything failed.
BOOL Append(const std::string& text, bool bSync) {
    if (!gfJournal)
        return FALSE;
    if (FsWrite(text.data(), 1, text.size(), gfJournal) != text.size())
        return FALSE;
    return (bSync ? FsSync(gfJournal) : FsFlush(gfJournal)) == 0 ? TRUE : FALSE;
}

// Logs that the journal could not be written, with the system's text for err;
// FALSE.
BOOL WriteFailed(int err) {
    LogFormat(0, "Failed to write the journal %s.", JOURNAL_NAME);
    LogCause(0, err != 0 ? err : EIO);
    return FALSE;
}

// ---- Bounded reading of one line's fields ----

struct Cursor {
    const char* p;
    const char* end;
    bool ok = true;

    bool AtEnd() const { return p == end; }
    // A word up to the next blank.
    std::string Word() {
        if (!ok)
            return "";
        const char* s = p;
        while (p < end && *p != ' ')
            ++p;
        std::string w(s, p);
        if (w.empty())
            ok = false;
        if (p < end)
            ++p; // the blank
        return w;
    }
    bool Expect(const char* lpWord) { return Word() == lpWord && ok; }
    // A decimal number of at most 10 digits, at most dwMax.
    ULONG Dec(ULONG dwMax) {
        std::string w = Word();
        if (!ok || w.size() > 10)
            return ok = false, 0;
        unsigned long long v = 0;
        for (char c : w) {
            if (c < '0' || c > '9')
                return ok = false, 0;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v > dwMax)
            return ok = false, 0;
        return static_cast<ULONG>(v);
    }
    // Exactly 8 hex digits.
    ULONG Hex8() {
        std::string w = Word();
        if (!ok || w.size() != 8)
            return ok = false, 0;
        ULONG v = 0;
        for (char c : w) {
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return ok = false, 0;
            v = v << 4 | static_cast<ULONG>(d);
        }
        return v;
    }
    // A name: its length (at most cbMax), ':', that many bytes (no NUL, no line
    // feed), then a blank or the end.
    std::string Name(size_t cbMax) {
        if (!ok)
            return "";
        size_t cb = 0;
        int digits = 0;
        while (p < end && *p >= '0' && *p <= '9' && digits < 4) {
            cb = cb * 10 + static_cast<size_t>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || p >= end || *p != ':' || cb > cbMax ||
            static_cast<size_t>(end - p - 1) < cb)
            return ok = false, "";
        ++p;
        std::string s(p, p + cb);
        p += cb;
        if (s.find('\0') != std::string::npos || s.find('\n') != std::string::npos)
            return ok = false, "";
        if (p < end) {
            if (*p != ' ')
                return ok = false, "";
            ++p;
        }
        return s;
    }
};

// Splits one line (without its line feed) into its text and checks the CRC.
// FALSE when the line has no sound check.
bool CheckedText(const char* p, size_t cb, Cursor* pc) {
    if (cb < 10 || p[cb - 10] != ' ' || p[cb - 9] != '#')
        return false;
    Cursor crc{p + cb - 8, p + cb};
    ULONG dwCrc = crc.Hex8();
    if (!crc.ok || dwCrc != TextCrc(p, cb - 10))
        return false;
    *pc = Cursor{p, p + cb - 10};
    return true;
}

bool ParseFileLine(Cursor c, ULONG k, int iFormat, JournalFile* pf) {
    if (!c.Expect("file") || c.Dec(RC_MAX_FILES) != k)
        return false;
    pf->k = k;
    pf->dwOperand = c.Dec(0xFFFFFFFFu);
    pf->dwDir = c.Dec(0xFFFFFFFFu);
    pf->dwOldCksm = c.Hex8();
    pf->dwOldSize = c.Dec(0xFFFFFFFFu);
    pf->dwNewCksm = c.Hex8();
    pf->dwNewSize = c.Dec(0xFFFFFFFFu);
    pf->dest = c.Name(PATHBUF_SIZE - 1);
    std::string backup = c.Name(PATHBUF_SIZE - 1), temp = c.Name(PATHBUF_SIZE - 1),
                staging = c.Name(PATHBUF_SIZE - 1), keep = c.Name(PATHBUF_SIZE - 1);
    if (!c.ok || !c.AtEnd())
        return false;
    if (pf->dwOperand != OP_PATCHED && pf->dwOperand != OP_WHOLE && pf->dwOperand != OP_REMOVED &&
        pf->dwOperand != OP_SYSTEM)
        return false;
    if (pf->dwDir != DIR_PROGRAM && pf->dwDir != DIR_DATA && pf->dwDir != DIR_SYSTEM)
        return false;
    // A destination that names a file: no empty part, no "." or ".." part;
    // relative to its directory (the first format: a program file's).
    const std::string& d = pf->dest;
    if (d.empty() || OsIsPathSeparator(d.back()) ||
        ((iFormat > 1 || pf->dwDir == DIR_PROGRAM) && OsIsAbsolutePath(d.c_str())))
        return false;
    // A first format's data file starts with the data directory: its root
    // ("/", "C:\") is not a part.
    for (size_t at = iFormat > 1 ? 0 : OsPathRootLength(d.c_str()); at <= d.size();) {
        size_t next = at;
        while (next < d.size() && !OsIsPathSeparator(d[next]))
            ++next;
        std::string part = d.substr(at, next - at);
        if ((part.empty() && at != 0) || part == "." || !OsIsSafeNamePart(part.data(), part.size()))
            return false;
        at = next + 1;
    }
    // Every other name is the one derived from the destination.
    return JournalNames(k, d.c_str(), pf) && pf->backup == backup && pf->temp == temp &&
           pf->staging == staging && pf->keep == keep;
}

} // namespace

BOOL JournalNames(ULONG k, const char* lpDest, JournalFile* pf) {
    char canBackup[PATHBUF_SIZE], canTemp[PATHBUF_SIZE];
    if (!BuildBackupName(lpDest, k, canBackup))
        return FALSE;
    BuildTempName(k, canTemp);
    std::string staging = NameBeside(lpDest, "UPXFR%03lu.TMP", k);
    std::string keep = NameBeside(lpDest, "UPOLD%03lu.TMP", k);
    if (staging.empty() || keep.empty())
        return FALSE;
    pf->backup = canBackup;
    pf->temp = canTemp;
    pf->staging = staging;
    pf->keep = keep;
    return TRUE;
}

BOOL JournalBegin(const Journal& j) {
    JournalAbandon();
    // The journal of an interrupted run is recovered at start-up, never
    // overwritten: without it that run could not be finished or undone.
    if (EntryPresent(JOURNAL_NAME)) {
        LogFormat(0, "The journal %s of an interrupted run is in the way. Refusing.", JOURNAL_NAME);
        return FALSE;
    }
    int err = 0;
    gfJournal = CreateOwnFile(JOURNAL_NEW_NAME, 0);
    if (!gfJournal)
        err = errno ? errno : EIO;
    // Written as it is made, in pieces of about 64 KiB, and flushed to disk
    // once at its end: a run of many files holds no copy of the whole text.
    std::string text;
    auto out = [&](bool bLast) {
        if (err == 0 && (bLast || text.size() >= 0x10000)) {
            if (!Append(text, bLast))
                err = errno ? errno : EIO;
            text.clear();
        }
    };
    AddLine(text, kMagic);
    AddLine(text, std::string("run ") + (j.iMode == MODE_UPGRADE ? "upgrade" : "revert") + " " +
                      Name(j.oldLabel) + " " + Name(j.newLabel) + " " +
                      std::to_string(j.files.size()));
    for (const JournalFile& f : j.files) {
        AddLine(text, "file " + std::to_string(f.k) + " " + std::to_string(f.dwOperand) + " " +
                          std::to_string(f.dwDir) + " " + Hex(f.dwOldCksm) + " " +
                          std::to_string(f.dwOldSize) + " " + Hex(f.dwNewCksm) + " " +
                          std::to_string(f.dwNewSize) + " " + Name(f.dest) + " " + Name(f.backup) +
                          " " + Name(f.temp) + " " + Name(f.staging) + " " + Name(f.keep));
        out(false);
    }
    AddLine(text, "files-end " + std::to_string(j.files.size()));
    out(true);
    JournalAbandon();
    // Into place in one step (a rename; a flushed copy only where the fault
    // layer says the names lie on two file systems), then open for the appends.
    if (err == 0)
        err = MoveReplacing(JOURNAL_NEW_NAME, JOURNAL_NAME, 0);
    if (err == 0) {
        gfJournal = OpenOwnFile(JOURNAL_NAME, FS_PLAIN_APPEND, 0);
        if (!gfJournal || FsSyncDir(".") != 0) {
            // The journal may not be on disk: it must not stay, or a later run
            // would undo a run that never began.
            err = errno ? errno : EIO;
            JournalAbandon();
            FsRemove(JOURNAL_NAME);
        }
    }
    if (err != 0) {
        if (FilePresent(JOURNAL_NEW_NAME))
            FsRemove(JOURNAL_NEW_NAME);
        return WriteFailed(err);
    }
    LogFormat(1, "Wrote the journal %s.", JOURNAL_NAME);
    return TRUE;
}

BOOL JournalPipelineDone(const Journal& j) {
    std::string text;
    for (const JournalFile& f : j.files)
        AddLine(text, "result " + std::to_string(f.k) + " " + std::to_string(f.bState) + " " +
                          Hex(f.dwTempCksm) + " " + std::to_string(f.dwTempSize));
    AddLine(text, "pipeline-done " + std::to_string(j.files.size()));
    return Append(text, true) ? TRUE : WriteFailed(errno);
}

BOOL JournalCommitBegun(void) {
    std::string text;
    AddLine(text, "commit-begun");
    return Append(text, true) ? TRUE : WriteFailed(errno);
}

BOOL JournalCommitDone(void) {
    std::string text;
    AddLine(text, "commit-done");
    return Append(text, false);
}

BOOL JournalEnd(void) {
    JournalAbandon();
    if (FsRemove(JOURNAL_NAME) != 0 && errno != ENOENT) {
        int err = errno;
        LogFormat(0, "Failed to remove the journal %s.", JOURNAL_NAME);
        LogCause(0, err);
        return FALSE;
    }
    FsSyncDir(".");
    return TRUE;
}

BOOL JournalIsOpen(void) {
    return gfJournal ? TRUE : FALSE;
}

void JournalAbandon(void) {
    if (gfJournal)
        FsClose(gfJournal);
    gfJournal = nullptr;
}

BOOL ParseJournal(const char* pText, size_t cb, Journal* pj) {
    *pj = Journal{};
    if (!pText || cb == 0 || cb > JOURNAL_MAX_SIZE)
        return FALSE;
    // The lines; a last one without its line feed is incomplete.
    struct Line {
        const char* p;
        size_t cb;
        bool whole;
    };
    std::vector<Line> lines;
    for (size_t at = 0; at < cb;) {
        const void* nl = std::memchr(pText + at, '\n', cb - at);
        size_t to = nl ? static_cast<size_t>(static_cast<const char*>(nl) - pText) : cb;
        lines.push_back({pText + at, to - at, nl != nullptr});
        at = to + 1;
    }
    size_t i = 0;
    auto next = [&](Cursor* pc) -> bool {
        return i < lines.size() && lines[i].whole && CheckedText(lines[i].p, lines[i].cb, pc);
    };

    // The head: written whole and flushed before its rename, so never torn.
    Cursor c{nullptr, nullptr};
    if (!next(&c))
        return FALSE;
    const std::string magic(c.p, c.end);
    pj->iFormat = magic == kMagic ? 2 : magic == kMagicFirst ? 1 : 0;
    if (pj->iFormat == 0)
        return FALSE;
    ++i;
    if (!next(&c) || !c.Expect("run"))
        return FALSE;
    std::string mode = c.Word();
    pj->iMode = mode == "upgrade" ? MODE_UPGRADE : mode == "revert" ? MODE_REVERT : 0;
    pj->oldLabel = c.Name(29);
    pj->newLabel = c.Name(29);
    ULONG n = c.Dec(RC_MAX_FILES);
    if (!c.ok || !c.AtEnd() || pj->iMode == 0 || n == 0)
        return FALSE;
    ++i;
    pj->files.resize(n);
    for (ULONG k = 1; k <= n; ++k, ++i)
        if (!next(&c) || !ParseFileLine(c, k, pj->iFormat, &pj->files[k - 1]))
            return FALSE;
    if (!next(&c) || !c.Expect("files-end") || c.Dec(RC_MAX_FILES) != n || !c.AtEnd())
        return FALSE;
    ++i;

    // The records appended since. The first line that fails its check ends
    // the journal: a power loss while records were appended leaves a cut
    // line, or NUL bytes where the file grew before its data reached the disk,
    // and nothing after such a line was ever flushed (see the top of this
    // file). A sound line that says what a journal cannot is damage.
    std::vector<JournalFile> results(n);
    ULONG got = 0;
    for (; i < lines.size(); ++i) {
        if (!next(&c))
            return TRUE;
        std::string kind = c.Word();
        if (kind == "result" && !pj->bPipelineDone && got < n) {
            ULONG k = c.Dec(RC_MAX_FILES);
            ULONG state = c.Dec(0xFF);
            ULONG cksm = c.Hex8();
            ULONG size = c.Dec(0xFFFFFFFFu);
            if (!c.ok || !c.AtEnd() || k != got + 1)
                return FALSE;
            results[got].bState = static_cast<BYTE>(state);
            results[got].dwTempCksm = cksm;
            results[got].dwTempSize = size;
            ++got;
        } else if (kind == "pipeline-done" && !pj->bPipelineDone && got == n) {
            if (c.Dec(RC_MAX_FILES) != n || !c.AtEnd())
                return FALSE;
            pj->bPipelineDone = true;
            for (ULONG k = 0; k < n; ++k) {
                pj->files[k].bState = results[k].bState;
                pj->files[k].dwTempCksm = results[k].dwTempCksm;
                pj->files[k].dwTempSize = results[k].dwTempSize;
            }
        } else if (kind == "commit-begun" && pj->bPipelineDone && !pj->bCommitBegun && c.AtEnd()) {
            pj->bCommitBegun = true;
        } else if (kind == "commit-done" && pj->bCommitBegun && !pj->bCommitDone && c.AtEnd()) {
            pj->bCommitDone = true;
        } else {
            return FALSE;
        }
    }
    return TRUE;
}
