// mkupgrade inspect, as a library call: reads any installer file and tells what
// it carries and whether it is sound, rule by rule:
//   - the payload store is sound; the self-check sum matches;
//   - the message strings 0 to 40 are present, 2 to 40 as the installer has
//     always carried them, string 0 = "OLD -> NEW" from the manifest's labels;
//   - the manifest walks within its block, its labels are laid out right, its
//     file numbers are exactly 1 to N with N at most RC_MAX_FILES, dwNameLen as
//     defined, names relative, within the path limits, never with a ".." part,
//     not twice, no two backups of one name (installer/payload/backup_names.h),
//     without control characters, none the installer uses for itself where it
//     lands (builder/tree/name_rules.h); no directory kind 3, since no installer run
//     has a system directory;
//   - every file entry agrees with its item; operands and directory kinds known;
//     modes, where an entry carries them (its FILEMODES marker), are permission
//     bits, and a release that has no file has no mode;
//   - every update block expands to its declared size, all of them DCL implode
//     streams or all zstd frames, each frame within the installer's limits
//     (installer/payload/zstd_frame.h); a whole file's to
//     dwNewSize; a delta list follows every rule and covers exactly dwOldSize
//     and dwNewSize; removed files carry no update block; no stray blocks;
//   - the reference file (string 1) is a patched program file whose two
//     checksums differ and are the manifest's; the disk-space figure is the sum
//     of dwNewSize / 1024;
//   - a signature block, when there is one, is a minisign signature ("ED");
//   - a Windows installer's names keep Windows' rules as well
//     (builder/tree/windows_names.h).
// Whether the signature holds needs the publisher's key: mkupgrade verify.
#ifndef UPRAVLO_BUILDER_COMMANDS_INSTALLER_AUDIT_H
#define UPRAVLO_BUILDER_COMMANDS_INSTALLER_AUDIT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pe_layout.h"
#include "platform/store.h"

struct InspectReport {
    bool readable = false; // false: the file could not be read at all
    // Whether the file carries a store at all (no footer at its end: it is no
    // installer, or one cut short), and whether the store is sound; the
    // figures below the reference need a sound one.
    StoreStatus store = STORE_NO_FILE;
    std::string oldLabel, newLabel, reference;
    uint32_t files = 0;                  // N
    uint32_t byOperand[6] = {};          // files per operand value 0..5 (0: any other)
    uint64_t oldBytes = 0, newBytes = 0; // sums of dwOldSize, dwNewSize
    uint64_t payloadBytes = 0;           // compressed update blocks
    uint64_t expandedBytes = 0;          // what they expand to
    uint32_t dclBlocks = 0;              // update blocks that carry a DCL implode stream
    uint32_t zstdBlocks = 0;             // and those that carry a zstd frame
    uint64_t fileBytes = 0, storeStart = 0;
    ExecutableKind kind = ExecutableKind::kOther; // by the file's first bytes
    // A Windows installer's Authenticode certificate table, after the store
    // (0: none); whether that signature holds: osslsigncode verify.
    uint64_t authenticodeBytes = 0;
    uint32_t neededKiB = 0; // dwNeededDiskSpace
    // The permission bits that the file entries carry, per file in file-number
    // order ("file 1 (program/NAME): 644 -> 755", "-" where a release has no
    // file); entries of
    // the first format carry none and are not listed.
    std::vector<std::string> modes;
    bool isSigned = false;           // the store carries a signature block
    std::string signatureKeyId;      // its key id, when it parses
    std::string trustedComment;      // its trusted comment, when it parses
    std::vector<std::string> broken; // each broken rule, one line each; empty: sound
};

// Inspects the installer at path. report->readable false (and one line in
// broken, "PATH: REASON") when the file cannot be opened or read, or is no
// regular file (a FIFO is refused at once, never waited on).
void InspectInstaller(const std::string& path, InspectReport* report);

// The same for an installer's bytes held in memory.
void InspectInstallerBytes(const uint8_t* bytes, size_t size, InspectReport* report);

#endif
