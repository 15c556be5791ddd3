// DosSetCurrentDir, DosQueryCurrentDisk, DosQueryCurrentDir: chdir and getcwd.
// There are no drive letters: the one drive is C (3), and the current directory
// is reported without its leading '/', the way the old platform leaves out the
// drive and its backslash.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/dos.h"

namespace {

constexpr ULONG kDriveC = 3;

APIRET ErrorFromErrno(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    default:
        return ERROR_PATH_NOT_FOUND;
    }
}

} // namespace

APIRET DosSetCurrentDir(PCSZ pszDir) {
    if (pszDir == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (chdir(pszDir) != 0)
        return ErrorFromErrno(errno);
    return NO_ERROR;
}

APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
    if (pdisknum == nullptr || plogical == nullptr)
        return ERROR_INVALID_PARAMETER;
    *pdisknum = kDriveC;
    *plogical = 1u << (kDriveC - 1);
    return NO_ERROR;
}

// disknum 0 (the current drive) or 3. On ERROR_BUFFER_OVERFLOW *pcbBuf is the room needed.
APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
    if (pcbBuf == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (disknum != 0 && disknum != kDriveC)
        return ERROR_INVALID_DRIVE;
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr)
        return ErrorFromErrno(errno);
    const char* rel = cwd[0] == '/' ? cwd + 1 : cwd;
    size_t need = std::strlen(rel) + 1;
    APIRET rc = NO_ERROR;
    if (pBuf == nullptr || need > *pcbBuf) {
        *pcbBuf = ULONG(need);
        rc = ERROR_BUFFER_OVERFLOW;
    } else {
        std::memcpy(pBuf, rel, need);
    }
    std::free(cwd);
    return rc;
}
