// The upgrade log: a temporary log in the TEMP directory during the run, appended
// at its end to UPGRADE.LOG in the program directory.
//
// UPGRADE.LOG is opened when the run takes the program directory's lock (or,
// failing that, at the end), as a plain file of one name reached without a
// link: a run never appends to another file through it. When it cannot be
// opened, the run's final message says where the log stays.
//
// The temporary log lies in a directory other users may write to (/tmp), so it
// is opened without following a symbolic link and is never a file that is not
// this user's own plain file; when the fixed name is taken by such a file, by
// the log of another run that is still going, or by the log of a run that died
// (kept until the next run on its installation appends it to UPGRADE.LOG), the
// log goes to a fresh file beside it (UPGRADE.LOG.XXXXXX) instead.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "installer/externs.h"
#include "installer/resource.h"
#include "installer/strings.h"
#include "installer/support/log_format.h"
#include "installer/support/support.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/file_status.h"
#include "platform/fileops.h"
#include "platform/log_file.h"
#include "platform/owner.h"
#include "rcformat.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// UPGRADE.LOG of the program directory, once opened, and that directory.
FILE* gfPermanent = nullptr;
char gcanPermanentDir[DIRBUF_SIZE] = "";
// Set when the program directory's UPGRADE.LOG could not be opened: the
// sentence that says where the log stays.
char gcanPlaceNote[3 * PATHBUF_SIZE] = "";
// Set when this run may not write its log into the program directory.
bool gbKeepInTemp = false;

// UPGRADE.LOG in lpDir, opened for appending as a plain file of one name. The
// failure is logged (and remembered for the final message) unless bQuiet.
FILE* OpenPermanent(const char* lpDir, bool bQuiet) {
    char canLog[PATHBUF_SIZE];
    if (!JoinPath(canLog, sizeof canLog, lpDir, LOG_FILE_NAME))
        return nullptr;
    FsRefusal refusal = FS_REFUSED_NONE;
    FILE* f = FsOpenPlain(canLog, FS_PLAIN_APPEND, &refusal);
    if (f || bQuiet)
        return f;
    int err = errno;
    if (refusal != FS_REFUSED_NONE) {
        LogRefusal(0, canLog, refusal);
    } else {
        LogFormat(0, "The log %s cannot be written.", canLog);
        LogCause(0, err);
    }
    LogFormat(0, "The log of this run stays in %s.", gcanLogFile);
    std::snprintf(gcanPlaceNote, sizeof gcanPlaceNote,
                  "The log of this run is %s: %s cannot be written.", gcanLogFile, canLog);
    return nullptr;
}

time_t SystemClock(void) {
    return std::time(nullptr);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The build-info block's text "hh:mm:ss Mmm dd yyyy": digits where digits belong,
// a known month, the day as two digits or a blank and a digit.
bool IsBuildInfo(const char* p, ULONG cb) {
    if (cb != BUILDINFO_SIZE)
        return false;
    const char* const kShape = "99:99:99 Mmm D9 9999";
    for (ULONG i = 0; i < BUILDINFO_SIZE; ++i) {
        char c = kShape[i];
        if (c == '9'   ? !IsDigit(p[i])
            : c == 'D' ? p[i] != ' ' && !IsDigit(p[i])
                       : c != 'M' && c != 'm' && p[i] != c)
            return false;
    }
    for (const char* pMonth : kMonths)
        if (std::memcmp(p + 9, pMonth, 3) == 0)
            return true;
    return false;
}

// Time ("hh:mm:ss") and date ("Mmm dd yyyy") at which the installer was built: the
// payload's build-info block, or, when the payload has none or a malformed one,
// the time this file was compiled (the stub's own build time).
void GetBuildTime(char* pTime, char* pDate) {
    std::snprintf(pTime, 9, "%s", __TIME__);
    std::snprintf(pDate, 12, "%s", __DATE__);
    PVOID pb = nullptr;
    ULONG cb = 0;
    if (DosQueryResourceSize(NULLHANDLE, RC_TYPE_BUILDINFO, RC_NAME_BUILDINFO, &cb) != NO_ERROR ||
        DosGetResource(NULLHANDLE, RC_TYPE_BUILDINFO, RC_NAME_BUILDINFO, &pb) != NO_ERROR)
        return;
    const char* p = static_cast<const char*>(pb);
    if (IsBuildInfo(p, cb)) {
        std::memcpy(pTime, p, 8);
        pTime[8] = '\0';
        std::memcpy(pDate, p + 9, 11);
        pDate[11] = '\0';
    }
    DosFreeResource(pb);
}

// A fresh file beside `path` when the fixed name cannot be used; its name goes
// into gcanLogFile.
FILE* OpenFreshLog(const char* path) {
    char canName[256];
    FILE* f = OsOpenFreshLog(path, canName, sizeof canName);
    if (f)
        std::memcpy(gcanLogFile, canName, sizeof canName);
    return f;
}

} // namespace

time_t (*gpfnLogClock)(void) = SystemClock;

void LogFormatTime(const struct tm* ptm, char* out, size_t n) {
    int iMonth = ptm->tm_mon >= 0 && ptm->tm_mon < 12 ? ptm->tm_mon : 0;
    std::snprintf(out, n, "%02d:%02d:%02d %s %2d %04d", ptm->tm_hour, ptm->tm_min, ptm->tm_sec,
                  kMonths[iMonth], ptm->tm_mday, ptm->tm_year + 1900);
}

// Opens the temporary log (TEMP, else TMPDIR, else /tmp, joined with UPGRADE.LOG)
// and writes its header. FALSE when no log file could be opened.
BOOL LogInit(void) {
    char platform[65];
    OsSystemName(platform, sizeof platform);

    const char* pTemp = std::getenv("TEMP");
    if (!pTemp || !*pTemp)
        pTemp = std::getenv("TMPDIR");
    if (!pTemp || !*pTemp)
        pTemp = "/tmp";
    OsMakeTempDirectory(pTemp); // usually there already

    if (!JoinPath(gcanLogFile, sizeof gcanLogFile, pTemp, LOG_FILE_NAME))
        return FALSE;
    // The run holds the log's lock while it lives: a log that no run holds and
    // that is not empty is the log of a run that died, kept for the run that
    // recovers its installation (installer/shell/run_lock.h).
    gfLogFile = OsOpenOwnLog(gcanLogFile);
    if (!gfLogFile) // taken by a file not ours: a fresh name (fails too where the directory does)
        gfLogFile = OpenFreshLog(gcanLogFile);
    if (!gfLogFile)
        return FALSE;

    char canTemp[64];
    time_t t = gpfnLogClock();
    struct tm tmNow;
    if (OsLocalTime(t, &tmNow))
        LogFormatTime(&tmNow, canTemp, sizeof canTemp);
    else
        canTemp[0] = '\0';

    char canDir[256] = "";
    std::string cwd;
    if (FsCurrentDirectory(&cwd)) {
        size_t cb = std::min(cwd.size(), sizeof canDir - 1); // at most 255 characters
        std::memcpy(canDir, cwd.data(), cb);
        canDir[cb] = '\0';
    }

    char canBuildTime[9], canBuildDate[12];
    GetBuildTime(canBuildTime, canBuildDate);

    std::fprintf(gfLogFile, "Quib Incremental Installer %s for %s\n", INSTALLER_VERSION, platform);
    std::fprintf(gfLogFile, "Copyright (C) 2000-2025 Quib. All rights reserved.\n");
    std::fprintf(gfLogFile, "Executable created %s %s for %s.\n", canBuildTime, canBuildDate,
                 MsgString(IDS_RELEASE));
    std::fprintf(gfLogFile, "Upgrade started at %s in %s.\n", canTemp, canDir);
    std::fprintf(gfLogFile, "\n\n");
    return TRUE;
}

namespace {
char gcanLastLine[PATHBUF_SIZE]; // the last line LogWrite1 wrote, without its indentation
} // namespace

const char* LogLastLine(void) {
    return gcanLastLine;
}

void LogWrite1(const char* lpMsg, int iLevel) {
    if (!gfLogFile || !lpMsg || !*lpMsg)
        return;
    std::snprintf(gcanLastLine, sizeof gcanLastLine, "%s", lpMsg);
    for (int i = 0; i < iLevel; ++i)
        std::fputs("\t", gfLogFile);
    std::fputs(lpMsg, gfLogFile);
    std::fputs("\n", gfLogFile);
    std::fflush(gfLogFile);
}

void LogWrite2(int nStringId, int iLevel) {
    if (!gfLogFile)
        return;
    for (int i = 0; i < iLevel; ++i)
        std::fputs("\t", gfLogFile);
    std::fputs(MsgString(nStringId), gfLogFile);
    std::fputs("\n", gfLogFile);
}

BOOL LogOpenPermanent(const char* lpDir) {
    if (gfPermanent && std::strcmp(gcanPermanentDir, lpDir) == 0)
        return TRUE;
    if (gfPermanent)
        std::fclose(gfPermanent);
    gcanPlaceNote[0] = '\0';
    gfPermanent = OpenPermanent(lpDir, false);
    std::snprintf(gcanPermanentDir, sizeof gcanPermanentDir, "%s", gfPermanent ? lpDir : "");
    return gfPermanent ? TRUE : FALSE;
}

FILE* LogPermanentStream(void) {
    return gfPermanent;
}

const char* LogPlaceNote(void) {
    return gcanPlaceNote;
}

void LogKeepInTemp(void) {
    gbKeepInTemp = true;
}

int LogHandTo(const OsOwner& owner) {
    return gfLogFile ? OsGiveStream(gfLogFile, owner) : 0;
}

// Appends the temporary log to UPGRADE.LOG in the program directory (the one
// opened when the run took its lock, else opened now) and removes it. The
// temporary log stays where it is (and open) when the program directory is
// not known, may not take it, or its log cannot be opened, and it is kept,
// closed, when the append failed part-way. When both names lead to one file
// (TEMP is the program directory), that file is already the permanent log: it
// only gets its closing empty lines.
void LogClose(void) {
    if (!gfLogFile || !gpRavloProgram || !*gpRavloProgram)
        return;
    FILE* fOldFile = nullptr;
    if (gfPermanent && std::strcmp(gcanPermanentDir, gpRavloProgram) == 0)
        fOldFile = gfPermanent;
    else if (gfPermanent)
        std::fclose(gfPermanent);
    gfPermanent = nullptr;
    gcanPermanentDir[0] = '\0';
    if (!fOldFile && !gbKeepInTemp)
        fOldFile = OpenPermanent(gpRavloProgram, true);
    if (!fOldFile)
        return;

    std::fflush(gfLogFile);
    FsFileInfo infoTemp, infoOld;
    bool bSame = FsQueryStream(gfLogFile, &infoTemp) == 0 &&
                 FsQueryStream(fOldFile, &infoOld) == 0 && infoTemp.id[0] == infoOld.id[0] &&
                 infoTemp.id[1] == infoOld.id[1];
    bool bOk = true;
    if (!bSame) {
        std::rewind(gfLogFile);
        char canPiece[4096];
        size_t n;
        while ((n = std::fread(canPiece, 1, sizeof canPiece, gfLogFile)) > 0)
            if (std::fwrite(canPiece, 1, n, fOldFile) != n) {
                bOk = false;
                break;
            }
        if (std::ferror(gfLogFile))
            bOk = false;
    }
    if (std::fputs("\n\n", fOldFile) == EOF)
        bOk = false;
    if (std::fclose(fOldFile) != 0)
        bOk = false;
    std::fclose(gfLogFile);
    gfLogFile = nullptr;
    if (!bSame && bOk)
        std::remove(gcanLogFile);
}
