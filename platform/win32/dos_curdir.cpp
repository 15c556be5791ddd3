// DosSetCurrentDir, DosQueryCurrentDisk, DosQueryCurrentDir on Windows, whose
// drives are the old platform's: drive 1 is A, 3 is C. The current directory
// is reported as the old platform did, without its drive and the backslash
// after it ("C:\Ravlo\Data" -> "Ravlo\Data"). A current directory on a share
// (\\server\share) has no drive: both queries refuse it with
// ERROR_INVALID_DRIVE.
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/win32/current_dir.h"

namespace {

// Win32's codes share their numbers with the old platform's; the ones a
// directory change can give are narrowed to the three it documents.
APIRET DirError(unsigned long code) {
    switch (code) {
    case ERROR_ACCESS_DENIED:
        return ERROR_ACCESS_DENIED;
    case ERROR_INVALID_NAME:
    case 206: // ERROR_FILENAME_EXCED_RANGE
        return ERROR_INVALID_NAME;
    default:
        return ERROR_PATH_NOT_FOUND;
    }
}

// "X:\rest" -> drive number of X (1 = A) and "rest"; false for any other form.
bool SplitDrive(const std::string& full, ULONG* drive, std::string* rest) {
    if (full.size() < 3 || full[1] != ':' || full[2] != '\\')
        return false;
    char letter = full[0] >= 'a' && full[0] <= 'z' ? char(full[0] - 'a' + 'A') : full[0];
    if (letter < 'A' || letter > 'Z')
        return false;
    *drive = ULONG(letter - 'A' + 1);
    *rest = full.substr(3);
    return true;
}

} // namespace

APIRET DosSetCurrentDir(PCSZ pszDir) {
    if (pszDir == nullptr)
        return ERROR_INVALID_PARAMETER;
    unsigned long code = Win32SetCurrentDir(pszDir);
    return code == 0 ? NO_ERROR : DirError(code);
}

APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
    if (pdisknum == nullptr || plogical == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string full, rest;
    ULONG drive = 0;
    *plogical = ULONG(Win32DriveMap());
    *pdisknum = 0;
    if (Win32CurrentDir(0, &full) != 0)
        return ERROR_PATH_NOT_FOUND;
    if (!SplitDrive(full, &drive, &rest))
        return ERROR_INVALID_DRIVE;
    *pdisknum = drive;
    return NO_ERROR;
}

// disknum 0 is the current drive. On ERROR_BUFFER_OVERFLOW *pcbBuf is the room needed.
APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
    if (pcbBuf == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string full, rest;
    ULONG drive = 0;
    unsigned long code = Win32CurrentDir(disknum, &full);
    if (code != 0)
        return code == ERROR_INVALID_DRIVE ? ERROR_INVALID_DRIVE : ERROR_PATH_NOT_FOUND;
    if (!SplitDrive(full, &drive, &rest))
        return ERROR_INVALID_DRIVE;
    size_t need = rest.size() + 1;
    if (pBuf == nullptr || need > *pcbBuf) {
        *pcbBuf = ULONG(need);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pBuf, rest.c_str(), need);
    return NO_ERROR;
}
