// The backup names of a payload's files. A backup is the file's name without
// its extension followed by the file number printed with at least three digits
// ("%s%03lu.QVK"). Up to file number 999 every number has three digits and no
// two files of a payload can share a backup name; past 999 the number grows a
// digit, and "LIB1.SO" as file 234 and "LIB.SO" as file 1234 would both be
// backed up as LIB1234.QVK, the second move overwriting the first file's only
// old copy. The builder, inspect and the installer's manifest check therefore
// refuse a payload in which two files that leave a backup share its name.
#ifndef UPRAVLO_INSTALLER_PAYLOAD_BACKUP_NAMES_H
#define UPRAVLO_INSTALLER_PAYLOAD_BACKUP_NAMES_H

#include <string>
#include <unordered_map>

#include "platform/os2.h"

// TRUE for the operands whose file goes to (or comes back from) its backup:
// whole, removed and system files.
BOOL LeavesBackup(ULONG dwOperand);

// The backup name of payload name lpName (parts separated by backslashes) as
// file number k, with '/' between its parts: "SUB/NAME012.QVK".
std::string PayloadBackupName(const char* lpName, ULONG k);

// The backup names met so far, each with the payload name that leaves it. The
// program and the data directory may be one directory, so directory kinds
// share one set of names.
class BackupNames {
  public:
    // Records the backup of lpName as file k when its operand leaves one. FALSE
    // when another file already has that backup name: *pOther (may be null)
    // receives that file's payload name, *pBackup (may be null) the backup name.
    bool Add(const char* lpName, ULONG k, ULONG dwOperand, std::string* pOther = nullptr,
             std::string* pBackup = nullptr);

  private:
    std::unordered_map<std::string, std::string> owners_; // backup name's key -> payload name
};

#endif
