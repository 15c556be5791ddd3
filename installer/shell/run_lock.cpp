// The run lock and the temporary log of a dead run (see run_lock.h).
#include "installer/shell/run_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "installer/externs.h"
#include "installer/support/log_format.h"
#include "installer/support/support.h"
#include "installer/utils.h"
#include "platform/fileops.h"
#include "platform/locks.h"
#include "platform/path_rules.h"

namespace {

OsDirLock gDirLock;         // the program directory's own lock
FILE* gfLockFile = nullptr; // UPGRADE.LCK, locked, when it could be used

const char kDeadRunLine[] = "The run above ended without finishing.\n\n\n";

// The last separator in lpPath, or null.
const char* LastSeparator(const char* lpPath) {
    const char* pSep = nullptr;
    for (const char* p = lpPath; *p; ++p)
        if (OsIsPathSeparator(*p))
            pSep = p;
    return pSep;
}

bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The directory of this run's temporary log.
std::string TempDirectory(void) {
    const char* pSep = LastSeparator(gcanLogFile);
    if (!pSep)
        return ".";
    // A root ("/", "C:\") keeps its separator.
    const bool bRoot = static_cast<size_t>(pSep - gcanLogFile) < OsPathRootLength(gcanLogFile);
    const char* pEnd = bRoot ? pSep + 1 : pSep;
    return std::string(static_cast<const char*>(gcanLogFile), pEnd);
}

// The log name the lock file holds (its first line).
std::string ReadRecord(FILE* f) {
    char can[PATHBUF_SIZE + 2] = "";
    std::rewind(f);
    if (!std::fgets(can, sizeof can, f))
        return "";
    return can;
}

// Appends the dead run's log f to the permanent log; TRUE when all of it got there.
bool AppendDeadLog(FILE* f, FILE* fOut) {
    bool bOk = true;
    char canPiece[4096];
    size_t n;
    while ((n = std::fread(canPiece, 1, sizeof canPiece, f)) > 0)
        if (std::fwrite(canPiece, 1, n, fOut) != n) {
            bOk = false;
            break;
        }
    if (std::ferror(f) || std::fputs(kDeadRunLine, fOut) == EOF || std::fflush(fOut) != 0)
        bOk = false;
    return bOk;
}

// The log of a run that died while it held the lock, named by the lock file:
// this user's own plain file of one name in this run's TEMP that no live run
// holds (each run holds its log's lock) and that is not UPGRADE.LOG itself.
// Its lines go to UPGRADE.LOG of the program directory, and then it is removed.
void AdoptDeadLog(const std::string& record) {
    const std::string tempDir = TempDirectory();
    const std::string name = DeadLogName(record, tempDir.c_str());
    const char* pOwn = LastSeparator(gcanLogFile);
    FILE* fOut = LogPermanentStream();
    if (name.empty() || name == (pOwn ? pOwn + 1 : gcanLogFile) || !fOut)
        return;
    const std::string path = tempDir + "/" + name;
    FsRefusal refusal;
    FILE* f = FsOpenPlain(path.c_str(), FS_PLAIN_READ, &refusal);
    if (!f)
        return;
    FsFileInfo info, infoOut;
    bool bDead = FsQueryStream(f, &info) == 0 && FsQueryStream(fOut, &infoOut) == 0 && info.mine &&
                 info.links == 1 && info.size > 0 &&
                 (info.id[0] != infoOut.id[0] || info.id[1] != infoOut.id[1]) &&
                 OsLockStream(f) == 0;
    bool bAdded = bDead && AppendDeadLog(f, fOut);
    if (bAdded)
        FsRemoveSame(path.c_str(), f);
    FsClose(f);
    if (bAdded)
        LogFormat(0, "The log of an earlier run that ended without finishing was added to %s/%s.",
                  gpRavloProgram ? gpRavloProgram : "", LOG_FILE_NAME);
}

// Opens and locks UPGRADE.LCK in lpDir. The stream, or null with *pErr:
// EWOULDBLOCK when another run holds it, else why it cannot be used (logged
// when bTell).
FILE* LockFile(const char* lpDir, bool bTell, int* pErr) {
    char canLock[PATHBUF_SIZE];
    if (!JoinPath(canLock, sizeof canLock, lpDir, LOCK_FILE_NAME)) {
        *pErr = ENAMETOOLONG;
        return nullptr;
    }
    FsRefusal refusal = FS_REFUSED_NONE;
    FILE* f = FsOpenPlain(canLock, FS_PLAIN_KEEP, &refusal);
    if (!f) {
        *pErr = errno;
        if (refusal != FS_REFUSED_NONE) {
            LogRefusal(0, canLock, refusal);
        } else if (bTell) {
            LogFormat(0, "The lock file %s cannot be opened.", canLock);
            LogCause(0, *pErr);
        }
        return nullptr;
    }
    *pErr = OsLockStream(f);
    if (*pErr != 0) {
        FsClose(f);
        return nullptr;
    }
    return f;
}

} // namespace

std::string DeadLogName(const std::string& record, const char* lpTempDir) {
    std::string name = record.substr(0, record.find('\n'));
    const char* pSep = LastSeparator(name.c_str());
    if (pSep) {
        const size_t sep = static_cast<size_t>(pSep - name.c_str());
        if (std::strlen(lpTempDir) != sep || OsCompareNames(name.c_str(), lpTempDir, sep) != 0)
            return "";
        name = name.substr(sep + 1);
    }
    const std::string base = LOG_FILE_NAME;
    if (name == base)
        return name;
    if (name.size() != base.size() + 7 || name.compare(0, base.size() + 1, base + ".") != 0)
        return "";
    for (size_t i = base.size() + 1; i < name.size(); ++i)
        if (!IsLetterOrDigit(name[i]))
            return "";
    return name;
}

int TakeRunLock(const char* lpDir) {
    if (!lpDir || !*lpDir)
        return LOCK_NONE;
    if (OsIsLockedDirectory(lpDir, gDirLock))
        return LOCK_TAKEN;
    OsDirLock dirLock;
    int errDir = OsLockDirectory(lpDir, &dirLock);
    if (errDir == ENOENT || errDir == ENOTDIR)
        return LOCK_NONE;
    int errFile = 0;
    FILE* fLock = errDir == EWOULDBLOCK ? nullptr : LockFile(lpDir, errDir != 0, &errFile);
    if (errDir == EWOULDBLOCK || errFile == EWOULDBLOCK) {
        OsUnlockDirectory(&dirLock);
        LogFormat(0, "Another installer is running on %s. Refusing.", lpDir);
        return LOCK_BUSY;
    }
    if (errDir != 0 && !fLock) {
        LogFormat(0, "The installation in %s cannot be locked. Refusing.", lpDir);
        LogCause(0, errDir);
        return LOCK_FAILED;
    }
    ReleaseRunLock();
    gDirLock = dirLock;
    gfLockFile = fLock;

    LogOpenPermanent(lpDir);
    if (gfLockFile) {
        AdoptDeadLog(ReadRecord(gfLockFile));
        // This run's log, for the run after it should this one die.
        const char* pName = LastSeparator(gcanLogFile);
        std::string line = std::string(pName ? pName + 1 : gcanLogFile) + "\n";
        FsRewrite(gfLockFile, line.data(), line.size());
    }
    return LOCK_TAKEN;
}

void ReleaseRunLock(void) {
    if (gfLockFile) {
        FsRewrite(gfLockFile, "", 0);
        FsClose(gfLockFile); // releases its lock
        gfLockFile = nullptr;
    }
    OsUnlockDirectory(&gDirLock);
}
