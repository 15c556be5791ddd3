// Destinations, temp names and backup names of the upgrade's files.
#include "installer/engine/product_path.h"

#include <cstdio>
#include <cstring>

#include "installer/support/log_format.h"
#include "installer/externs.h"
#include "installer/payload/records.h"
#include "installer/utils.h"
#include "rcformat.h"

namespace {

// snprintf into a 256-byte buffer; FALSE (and an empty text) when it was cut.
template <typename... Args> BOOL FormatPath(char* canOut, const char* lpFormat, Args... args) {
    int cb = std::snprintf(canOut, PATHBUF_SIZE, lpFormat, args...);
    if (cb < 0 || cb >= PATHBUF_SIZE) {
        canOut[0] = '\0';
        return FALSE;
    }
    return TRUE;
}

// FALSE for a name whose last part is empty or "." (such as "SUB\" or "SUB\."),
// which names a directory rather than a file.
bool NamesAFile(const char* lpName) {
    const char* pLast = lpName;
    for (const char* p = lpName; *p; ++p)
        if (*p == '/' || *p == '\\')
            pLast = p + 1;
    return *pLast != '\0' && std::strcmp(pLast, ".") != 0;
}

} // namespace

int BuildProductPath(const char* lpName, ULONG nDir, char* canOut) {
    canOut[0] = '\0';
    if (!lpName || !IsValidPayloadName(lpName) || !NamesAFile(lpName))
        return PATH_UNSAFE;
    BOOL bFits;
    if (nDir == DIR_DATA || nDir == DIR_SYSTEM) {
        const char* lpDir = nDir == DIR_DATA ? gpRavloData : gpSystem;
        if (!lpDir || !*lpDir)
            return PATH_NO_DIR;
        bFits = FormatPath(canOut, "%s/%s", lpDir, lpName);
    } else {
        bFits = FormatPath(canOut, "%s", lpName);
    }
    if (!bFits)
        return PATH_TOO_LONG;
    // Only the name's part can hold backslashes: the directories are host paths.
    size_t cbDir = std::strlen(canOut) - std::strlen(lpName);
    for (char* p = canOut + cbDir; *p; ++p)
        if (*p == '\\')
            *p = '/';
    return PATH_OK;
}

void LogPathRefusal(const char* lpName, int iResult) {
    const char* lpShown = lpName ? lpName : "";
    if (iResult == PATH_UNSAFE)
        LogFormat(0, "The file %s has an unsafe name. Refusing.", lpShown);
    else if (iResult == PATH_TOO_LONG)
        LogFormat(0, "The path of the file %s is too long. Refusing.", lpShown);
    else if (iResult == PATH_NO_DIR)
        LogFormat(0, "The directory of the file %s is not known. Refusing.", lpShown);
}

void BuildTempName(ULONG k, char* canOut) {
    std::snprintf(canOut, PATHBUF_SIZE, "UPTMP%03lu.TMP", static_cast<unsigned long>(k));
}

BOOL BuildBackupName(const char* lpDest, ULONG k, char* canOut) {
    char canFile[PATHBUF_SIZE];
    if (!FormatPath(canFile, "%s", lpDest)) {
        canOut[0] = '\0';
        return FALSE;
    }
    char* pDot = std::strrchr(canFile, '.');
    char* pSep = std::strrchr(canFile, '/');
    if (pDot && (!pSep || pDot > pSep))
        *pDot = '\0';
    return FormatPath(canOut, "%s%03lu.QVK", canFile, static_cast<unsigned long>(k));
}
