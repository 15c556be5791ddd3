// The shape of a manifest's item list, checked before any item is used: at most
// RC_MAX_FILES items, every item inside the block, file numbers exactly 1 to N,
// and no two files that leave a backup sharing its name
// (installer/payload/backup_names.h); and the operands an item or file entry
// may carry.
#ifndef UPRAVLO_INSTALLER_PAYLOAD_MANIFEST_CHECK_H
#define UPRAVLO_INSTALLER_PAYLOAD_MANIFEST_CHECK_H

#include "platform/os2.h"

// lpItems: the first item, right behind the VERSIONENTRY; cbItems: the bytes from
// there to the end of the block; dwNumFiles: the manifest's dwNumFileEntry.
// FALSE, with a log line at level 0 that says what is wrong, for a list that
// breaks one of the rules.
BOOL CheckManifestItems(const BYTE* lpItems, ULONG cbItems, ULONG dwNumFiles);

// TRUE for an operand the installer knows (1, 2, 3 or 5); otherwise a log line
// at level 0 that names the file lpName.
BOOL CheckOperand(const char* lpName, ULONG dwOperand);

#endif
