// Backup names of a payload's files and their uniqueness: see
// installer/payload/backup_names.h.
#include "installer/payload/backup_names.h"

#include <cstdio>

#include "platform/path_rules.h"
#include "rcformat.h"

// Maps each payload file whose operand is OP_WHOLE, OP_REMOVED or OP_SYSTEM to a numbered backup
// name, and lets BackupNames::Add refuse a later file whose backup the file system would take for
// an earlier one.
BOOL LeavesBackup(ULONG dwOperand) {
    return dwOperand == OP_WHOLE || dwOperand == OP_REMOVED || dwOperand == OP_SYSTEM ? TRUE
                                                                                      : FALSE;
}

std::string PayloadBackupName(const char* lpName, ULONG k) {
    std::string stem = lpName ? lpName : "";
    size_t lastSep = std::string::npos;
    for (size_t i = 0; i < stem.size(); ++i)
        if (stem[i] == '\\' || stem[i] == '/') {
            stem[i] = '/';
            lastSep = i;
        }
    // Only a dot after the last separator is cut: "dir\app.exe" with k 7 gives "dir/app007.QVK",
    // while "a.b\c" keeps its dot and gives "a.b/c007.QVK".
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && (lastSep == std::string::npos || dot > lastSep))
        stem.resize(dot);
    char canNumber[32];
    std::snprintf(canNumber, sizeof canNumber, "%03lu.QVK", static_cast<unsigned long>(k));
    return stem + canNumber;
}

bool BackupNames::Add(const char* lpName, ULONG k, ULONG dwOperand, std::string* pOther,
                      std::string* pBackup) {
    if (!LeavesBackup(dwOperand))
        return true;
    std::string backup = PayloadBackupName(lpName, k);
    // Names the file system takes for one (on Windows, the same but for case)
    // are one backup.
    auto [it, added] = owners_.emplace(OsNameKey(backup), lpName ? lpName : "");
    // A taken key keeps its first owner, so the map is unchanged and the call returns false with
    // that owner's name and this backup name.
    if (added)
        return true;
    if (pOther)
        *pOther = it->second;
    if (pBackup)
        *pBackup = backup;
    return false;
}
