// installer/payload: the payload's records and their bounded readers, the
// manifest's shape checks, payload access and decompression glue
// (FindAndLoadRes, Decompress), the delta step (UpgradeFile, RevertFile) and
// file checksums. Uses installer/support and the module headers only.
//
// Bounded readers of the payload's records. Every reader of the manifest, of a
// file entry or of a delta list goes through these, so that no walk reads past
// its block whatever the bytes say. Records are copied out with Memcopy; names
// are handed back as pointers into the block, with their NUL checked to lie
// inside it. Each reader returns FALSE, and changes nothing, when the record
// would run past the block.
#ifndef UPRAVLO_INSTALLER_PAYLOAD_RECORDS_H
#define UPRAVLO_INSTALLER_PAYLOAD_RECORDS_H

#include "platform/os2.h"
#include "rcformat.h"

#define MANIFEST_FIRST_ITEM ((ULONG)sizeof(VERSIONENTRY)) // offset of the first item
#define PAYLOAD_NAME_MAX    255 // characters of a payload file name, at most

// The VERSIONENTRY at offset 0 of the manifest block.
BOOL ReadVersionEntry(const BYTE* lpBlock, ULONG cbBlock, VERSIONENTRY* pVE);

// The manifest item that starts at *pdwPos of lpBlock (cbBlock bytes): its
// VERSIONITEM into *pVI and its name into *ppName (ppName may be null); *pdwPos
// then moves past the name's NUL, where the next item starts. The name must end
// inside the block.
BOOL ReadVersionItem(const BYTE* lpBlock, ULONG cbBlock, ULONG* pdwPos, VERSIONITEM* pVI,
                     const char** ppName);

// Checks a whole manifest: its VERSIONENTRY and all of its N items fit the
// block, N is at most RC_MAX_FILES, and the items' file numbers are exactly 1 to
// N, each used once. *pVE (may be null) receives the VERSIONENTRY.
BOOL CheckManifest(const BYTE* lpBlock, ULONG cbBlock, VERSIONENTRY* pVE);

// A file entry block: the name at its start into *ppName (may be null) and the
// FILEENTRY right behind the name's NUL into *pFE; the bytes after it are ignored.
BOOL ReadFileEntry(const BYTE* lpBlock, ULONG cbBlock, FILEENTRY* pFE, const char** ppName);

// The FILEMODES behind the FILEENTRY of a file entry block, into *pFM: TRUE
// when the entry carries modes (the whole record fits the block, its marker
// matches, each mode is FILEMODE_NONE or within FILEMODE_BITS). FALSE, with *pFM
// unchanged, for an entry of the first format, whose bytes there mean nothing.
BOOL ReadFileModes(const BYTE* lpBlock, ULONG cbBlock, FILEMODES* pFM);

// The delta record that starts at *pdwPos of the expanded update data (cbData
// bytes): its DELTAENTRY into *pDE and the address of its XOR data into *ppXor
// (may be null); *pdwPos then moves past the XOR data, max(dwSrcSize, dwDstSize)
// bytes on. The whole record, XOR data included, must fit the data.
BOOL ReadDeltaEntry(const BYTE* lpData, ULONG cbData, ULONG* pdwPos, DELTAENTRY* pDE,
                    const BYTE** ppXor);

// TRUE when dwTotalDeltas records, at least one, follow each other from the
// start of the data and all fit it.
BOOL CheckDeltaList(const BYTE* lpData, ULONG cbData, ULONG dwTotalDeltas);

// TRUE for a name a payload may give a file: not empty, at most PAYLOAD_NAME_MAX
// characters, relative (no leading separator, no drive such as "C:"), and no
// ".." component, nor on Windows a part the system reads otherwise
// (OsIsSafeNamePart); '\' and '/' both count as separators.
BOOL IsValidPayloadName(const char* lpName);

#endif
