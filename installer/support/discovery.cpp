// Discovery of the installation: the program directory (where RAVLO.EXE lies, found
// on the search path) and the data directory (the key Directory of RAVLO.INI).
// Found directories keep their case (the file system on Linux tells case
// apart; on Windows the case the user wrote is kept for the texts).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "installer/externs.h"
#include "installer/support/support.h"
#include "installer/upravlo.h"
#include "installer/utils.h"
#include "platform/file_status.h"
#include "platform/path_rules.h"

namespace {

// RAVLO.INI in the system's configuration directory (/etc on Linux).
const char* IniFallbackDefault(void) {
    static const std::string path = std::string(OsConfigFallbackDirectory()) + "/RAVLO.INI";
    return path.c_str();
}

} // namespace

const char* gpRavloIniFallback = IniFallbackDefault();

namespace {

const char* const kProgramFile = "RAVLO.EXE";
const char* const kIniFile = "RAVLO.INI";

bool IsPlainFile(const char* pPath) {
    FsStatus st;
    return FsQueryName(pPath, true, &st) == 0 && st.kind == FS_KIND_FILE;
}

// Makes the directory buffer *pp (DIRBUF_SIZE bytes, zero-filled) when it is missing.
bool EnsureDirBuffer(char** pp) {
    if (!*pp)
        *pp = static_cast<char*>(std::calloc(DIRBUF_SIZE, 1));
    return *pp != nullptr;
}

// Removes trailing separators from a directory path, keeping its root ("/",
// "C:\") itself.
void StripTrailingSeparators(char* p) {
    size_t cb = std::strlen(p);
    const size_t cbRoot = OsPathRootLength(p);
    while (cb > 1 && cb > cbRoot && OsIsPathSeparator(p[cb - 1]))
        p[--cb] = '\0';
}

} // namespace

// The current directory first, then each PATH entry (separated by ':' on
// Linux, ';' on Windows). An empty entry
// stands for the current directory, as in the shell's command search, and so
// adds nothing; a relative entry is taken from the current directory and made
// absolute, so the result stays right after the installer changes directory.
// An entry whose joined path would pass 255 characters is passed over.
void SearchPathForFile(const char* name, char* out) {
    out[0] = '\0';
    std::string cwd;
    if (!FsCurrentDirectory(&cwd))
        cwd.clear();

    auto tryDir = [&](const std::string& dir) -> bool {
        std::string full = dir;
        if (!full.empty() && !OsIsAbsolutePath(full.c_str())) {
            if (cwd.empty())
                return false;
            const bool bSep = OsIsPathSeparator(cwd.back());
            full = cwd + (bSep ? "" : "/") + full;
        }
        return JoinPath(out, PATHBUF_SIZE, full.c_str(), name) && IsPlainFile(out);
    };

    if (!cwd.empty() && tryDir(cwd))
        return;
    const char* pPath = std::getenv("PATH");
    if (pPath) {
        const char* p = pPath;
        for (;;) {
            const char* pEnd = std::strchr(p, OsPathListSeparator());
            std::string entry(p, pEnd ? static_cast<size_t>(pEnd - p) : std::strlen(p));
            if (!entry.empty() && tryDir(entry))
                return;
            if (!pEnd)
                break;
            p = pEnd + 1;
        }
    }
    out[0] = '\0';
}

// TRUE when RAVLO.EXE was found: gpRavloProgram holds its directory. FALSE with the
// default directory in gpRavloProgram.
BOOL FindRavloProgram(void) {
    if (!EnsureDirBuffer(&gpRavloProgram))
        return FALSE;
    char canTemp[PATHBUF_SIZE];
    SearchPathForFile(kProgramFile, canTemp);
    std::memcpy(gpRavloProgram, canTemp, std::strlen(canTemp) + 1);
    size_t cb = std::strlen(gpRavloProgram);
    const size_t cbName = std::strlen(kProgramFile);
    if (cb > cbName) {
        gpRavloProgram[cb - cbName] = '\0'; // the directory with its separator
        StripTrailingSeparators(gpRavloProgram);
        return TRUE;
    }
    std::snprintf(gpRavloProgram, DIRBUF_SIZE, "%s", DEFAULT_RAVLO_DIR);
    return FALSE;
}

// TRUE when RAVLO.INI (on the search path, else at gpRavloIniFallback) names a data
// directory, now in gpRavloData (also an empty one). FALSE with the default
// directory in gpRavloData when it names none or "NULL" in any case.
BOOL FindRavloData(void) {
    if (!EnsureDirBuffer(&gpRavloData))
        return FALSE;
    char canTemp[PATHBUF_SIZE];
    SearchPathForFile(kIniFile, canTemp);
    GetPrivateProfileString("Ravlo", "Directory", "NULL", gpRavloData, PATHBUF_SIZE,
                            canTemp[0] ? canTemp : gpRavloIniFallback);
    StripTrailingSeparators(gpRavloData);
    if (strcasecmp(gpRavloData, "NULL") == 0) {
        std::snprintf(gpRavloData, DIRBUF_SIZE, "%s", DEFAULT_RAVLO_DIR);
        return FALSE;
    }
    return TRUE;
}
