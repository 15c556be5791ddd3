// Names of one file of the upgrade: where a payload file lies in the product
// (its destination), its temp file in the working directory, and its backup
// beside it. Every name fits a 256-byte buffer or is refused; nothing is cut.
#ifndef UPRAVLO_INSTALLER_ENGINE_PRODUCT_PATH_H
#define UPRAVLO_INSTALLER_ENGINE_PRODUCT_PATH_H

#include "platform/os2.h"

// Results of BuildProductPath.
enum ProductPathResult {
    PATH_OK,       // the destination was built
    PATH_UNSAFE,   // the name is empty, absolute, has a ".." part or names a directory
    PATH_TOO_LONG, // the destination would not fit 255 characters
    PATH_NO_DIR    // the data or system directory that the kind names is not known
};

// The destination of the payload file lpName of directory kind nDir into canOut
// (256 bytes): kind 2 the data directory, '/' and the name; kind 3 the system
// directory, '/' and the name; any other kind the name alone, relative to the
// working directory (the program directory). The name's backslashes become '/'.
// canOut is empty unless the result is PATH_OK.
int BuildProductPath(const char* lpName, ULONG nDir, char* canOut);

// Writes the log line (level 0) that says why BuildProductPath refused lpName.
void LogPathRefusal(const char* lpName, int iResult);

// "UPTMP%03d.TMP" with the file number k, into canOut (256 bytes).
void BuildTempName(ULONG k, char* canOut);

// The backup of destination lpDest for file number k: the destination without
// the extension of its file name, then "%03d.QVK", into canOut (256 bytes).
// Only a '.' inside the last part of the path ends the stem, so the backup
// always lies beside its file. FALSE, with canOut empty, when it would not fit.
BOOL BuildBackupName(const char* lpDest, ULONG k, char* canOut);

#endif
