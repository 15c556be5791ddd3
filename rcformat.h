// Byte layouts of the installer's payload: the release manifest, the file
// entries, the delta lists of the update data, and the keys under which the
// payload store keeps each block. Shared by the installer and the builder.
//
// Every integer is unsigned 32-bit little-endian; records are packed and may
// start at any byte offset, so readers copy a record out (Memcopy) before they
// read its fields. Layout of the blocks:
//
//   manifest (RT_RCDATA, 1):       VERSIONENTRY, then N x { VERSIONITEM, name, NUL }
//   file entry k (RT_RCDATA, 1000+k): name, NUL, FILEENTRY, FILEMODES or 4 ignored bytes
//   update data k (1000+k, 1026):  declared size (4), DCL implode stream
//   expanded delta list:           dwTotalDeltas x { DELTAENTRY, max(src, dst) XOR bytes }
#ifndef UPRAVLO_RCFORMAT_H
#define UPRAVLO_RCFORMAT_H

#include <cstdint>

// ---- Payload store keys (resource type, resource name) ------------------------------------------
#define RC_TYPE_RCDATA         9    // manifest and file entries
#define RC_NAME_MANIFEST       1    // the release manifest
#define RC_NAME_FILEENTRY_BASE 1000 // file entry of file k: name 1000 + k
#define RC_TYPE_UPDATE_BASE    1000 // update data of file k: type 1000 + k
#define RC_NAME_UPDATE         1026 // ... under this name
#define RC_TYPE_STRING         5    // message string table
#define RC_NAME_STRINGS        1    // ... under this name
#define RC_TYPE_BUILDINFO      300  // when the installer was built
#define RC_NAME_BUILDINFO      1    // ... under this name
#define RC_TYPE_SIGNATURE      301  // the publisher's signature of the installer file
#define RC_NAME_SIGNATURE      1    // ... under this name

// File numbers run from 1 to N, N at most RC_MAX_FILES: the keys 1000 + k then
// stay within 16 bits (at most 65535), the width of a resource id on the
// systems whose resources the store stands in for, so no key of a file can
// wrap onto another's. Installers of at most 511 files are built exactly as
// before; names past file number 999 grow a digit ("UPTMP1000.TMP").
#define RC_MAX_FILES 64535

// Operands (dwOperand) and directory kinds (dwDir).
#define OP_PATCHED 1 // delta list turns one release's file into the other's
#define OP_WHOLE   2 // the new file whole; the old one goes to its backup
#define OP_REMOVED 3 // no update data; the old file goes to its backup
#define OP_SYSTEM  5 // delta list that needs no old byte

#define DIR_PROGRAM 1 // the program directory (the working directory)
#define DIR_DATA    2 // the data directory
#define DIR_SYSTEM  3 // the system directory

#define CKSM_NONE 0xFFFFFFFFu // expected checksum: nothing to test

#define FILEMODES_MARKER 0x45444F4Du // "MODE": the bytes after a FILEENTRY are a FILEMODES
#define FILEMODE_NONE    0xFFFFFFFFu // the release has no such file
#define FILEMODE_BITS    0777u       // the bits carried: read, write, execute of all three

#pragma pack(push, 1)

// The manifest's head: 76 bytes.
typedef struct _VERSIONENTRY {
    char canOldVersion[30];     // old release label, '|'-filled to byte 28, NUL in byte 29
    char canNewVersion[30];     // new release label, laid out the same way
    uint32_t dwOldChecksum;     // CRC-32 of the reference file in the old release
    uint32_t dwNewChecksum;     // CRC-32 of the reference file in the new release
    uint32_t dwNumFileEntry;    // N: items in the manifest, file numbers 1..N
    uint32_t dwNeededDiskSpace; // KiB the upgrade needs: sum of dwNewSize / 1024
} VERSIONENTRY;

// One manifest item: 24 bytes, then the item's name and its NUL.
typedef struct _VERSIONITEM {
    uint32_t dwNameLen;     // name length counting each backslash twice; not read
    uint32_t dwOperand;     // OP_*
    uint32_t dwDir;         // DIR_*
    uint32_t dwOldChecksum; // CRC-32 in the old release, or CKSM_NONE
    uint32_t dwNewChecksum; // CRC-32 in the new release
    uint32_t dwFileEntry;   // the file number k
} VERSIONITEM;

// The record of a file entry, right behind the entry's name and NUL: 36 bytes.
typedef struct _FILEENTRY {
    uint32_t dwOperand;     // OP_*, as in the item
    uint32_t dwDir;         // DIR_*, as in the item
    uint32_t dwOldSize;     // size in the old release; 0 when it has none
    uint32_t dwNewSize;     // size in the new release: bytes the upgrade writes
    uint32_t dwOldCksm;     // CRC-32 in the old release, or CKSM_NONE
    uint32_t dwNewCksm;     // CRC-32 in the new release, or CKSM_NONE
    uint32_t dwOldDate;     // old modification time, seconds since 1970 UTC; 0: none
    uint32_t dwNewDate;     // new modification time
    uint32_t dwTotalDeltas; // DELTAENTRY records in the delta list (operands 1, 5)
} FILEENTRY;

// The permission bits of the file in both releases, right behind the FILEENTRY:
// 12 bytes. Installers of the first format carry 4 other bytes there (the same
// in every entry), which readers ignore; an entry carries modes only when its
// block holds the whole record, the marker matches and both modes are
// FILEMODE_NONE or permission bits (at most FILEMODE_BITS).
typedef struct _FILEMODES {
    uint32_t dwMarker;  // FILEMODES_MARKER
    uint32_t dwOldMode; // permission bits in the old release; FILEMODE_NONE: it has no file
    uint32_t dwNewMode; // permission bits in the new release; FILEMODE_NONE: it has no file
} FILEMODES;

// One record of a delta list: 20 bytes, then max(dwSrcSize, dwDstSize) XOR bytes.
typedef struct _DELTAENTRY {
    uint32_t dwDeltaNum;  // the file number; not read
    uint32_t dwSrcOffset; // start of the source part in the old file; 0 at its end
    uint32_t dwDstOffset; // start of the target part in the new file; 0 at its end
    uint32_t dwSrcSize;   // bytes of the old file the record replaces
    uint32_t dwDstSize;   // bytes of the new file the record produces
} DELTAENTRY;

#pragma pack(pop)

static_assert(sizeof(VERSIONENTRY) == 76, "VERSIONENTRY is 76 bytes");
static_assert(sizeof(VERSIONITEM) == 24, "VERSIONITEM is 24 bytes");
static_assert(sizeof(FILEENTRY) == 36, "FILEENTRY is 36 bytes");
static_assert(sizeof(FILEMODES) == 12, "FILEMODES is 12 bytes");
static_assert(sizeof(DELTAENTRY) == 20, "DELTAENTRY is 20 bytes");

// ---- Other blocks of the store ------------------------------------------------------------------
// Message string table (RC_TYPE_STRING, RC_NAME_STRINGS): a u32 count, then per
// string a u32 length and that many bytes (no NUL). String numbers count from 0.
//
// Build info (RC_TYPE_BUILDINFO, RC_NAME_BUILDINFO): the text "hh:mm:ss Mmm dd yyyy"
// (20 characters, no NUL): when the installer was built, for the log header.
#define BUILDINFO_SIZE 20
//
// Signature (RC_TYPE_SIGNATURE, RC_NAME_SIGNATURE), in a signed installer only:
// the text of a minisign signature file ("ED", BLAKE2b-512 prehash; layout in
// installer/payload/minisign.h) over every byte of the installer file except
// the four bytes of the self-check sum and the signature block's own bytes,
// taken in file order (installer/payload/installer_signature.h).

// ---- Self-check sum -----------------------------------------------------------------------------
// A u32 little-endian byte sum, modulo 2^32, of every byte of the installer file
// except the four stored bytes themselves, kept at a fixed offset the system's
// loader ignores: ELF e_ident padding (bytes 12..15), or offset 28 of an MZ file.
#define SELFCHECK_OFFSET_ELF 12
#define SELFCHECK_OFFSET_MZ  28

#endif
