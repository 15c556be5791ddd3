// The item list of a manifest: count, bounds, file numbers and backup names;
// known operands.
#include "installer/payload/manifest_check.h"

#include <string>
#include <vector>

#include "installer/payload/backup_names.h"
#include "installer/support/log_format.h"
#include "installer/payload/records.h"
#include "rcformat.h"

BOOL CheckManifestItems(const BYTE* lpItems, ULONG cbItems, ULONG dwNumFiles) {
    // This is checked before anything is allocated, so the seen vector below never has more than
    // RC_MAX_FILES + 1 slots.
    if (dwNumFiles > RC_MAX_FILES) {
        LogFormat(0, "The manifest lists %lu files; at most %d are allowed.",
                  static_cast<unsigned long>(dwNumFiles), RC_MAX_FILES);
        return FALSE;
    }
    // The vector is indexed by file number, and slot 0 is unused. N items that each take a
    // different number from 1 to N can only be exactly 1 to N, so no separate test for gaps is
    // needed.
    std::vector<bool> seen(dwNumFiles + 1);
    BackupNames backups;
    ULONG dwPos = 0;
    for (ULONG n = 1; n <= dwNumFiles; ++n) {
        VERSIONITEM vi;
        const char* lpName = nullptr;
        // ReadVersionItem advances dwPos past each item, so the items are read in order and each
        // must lie inside the cbItems bytes.
        if (!lpItems || !ReadVersionItem(lpItems, cbItems, &dwPos, &vi, &lpName)) {
            LogFormat(0, "The manifest is damaged at item %lu.", static_cast<unsigned long>(n));
            return FALSE;
        }
        if (vi.dwFileEntry < 1 || vi.dwFileEntry > dwNumFiles || seen[vi.dwFileEntry]) {
            LogFormat(0, "The manifest's file numbers are not 1 to %lu.",
                      static_cast<unsigned long>(dwNumFiles));
            return FALSE;
        }
        seen[vi.dwFileEntry] = true;
        std::string other, backup;
        // Only operands that leave a backup are recorded. The first file to claim a backup name
        // keeps it, and `other` receives that file's payload name for the log line.
        if (!backups.Add(lpName, vi.dwFileEntry, vi.dwOperand, &other, &backup)) {
            LogFormat(0, "The files %s and %s would both be backed up as %s. Refusing.",
                      other.c_str(), lpName, backup.c_str());
            return FALSE;
        }
    }
    return TRUE;
}

// Any value other than these four is refused with a log line.
BOOL CheckOperand(const char* lpName, ULONG dwOperand) {
    if (dwOperand == OP_PATCHED || dwOperand == OP_WHOLE || dwOperand == OP_REMOVED ||
        dwOperand == OP_SYSTEM)
        return TRUE;
    LogFormat(0, "The file %s has an unknown operand %lu. Refusing.", lpName,
              static_cast<unsigned long>(dwOperand));
    return FALSE;
}
