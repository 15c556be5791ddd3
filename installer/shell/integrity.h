// The self-integrity check's sum over one installer file, apart from finding
// the running installer's own file (GetModuleChecksum, installer/utils.h).
#ifndef UPRAVLO_INSTALLER_SHELL_INTEGRITY_H
#define UPRAVLO_INSTALLER_SHELL_INTEGRITY_H

#include <cstddef>

#include "platform/os2.h"

// The offset of the four stored bytes in a file that begins with `head`
// (at least 4 bytes): SELFCHECK_OFFSET_ELF for an ELF file, else
// SELFCHECK_OFFSET_MZ (an MZ file, as on the old platform).
ULONG SelfCheckOffset(const BYTE* head);

// The self-check sum of a file held in memory: its covered bytes (all of it,
// or a signed Windows installer up to its certificate table, platform/
// pe_layout.h) as unsigned numbers, modulo 2^32, without the four bytes at
// dwOffset and, in a PE file, without the CheckSum field and the security
// entry, which an Authenticode signer rewrites. The gauge hProgress gets the
// covered size as its limit, every dwTick-th byte position (dwTick = size /
// 100, at least 1) and finally the size.
ULONG SumCoveredBytes(const BYTE* pb, size_t cb, ULONG dwOffset, HWND hProgress);

// TRUE when the self-check sum of lpFile (SumCoveredBytes) equals the value
// stored in its four bytes (little-endian). A file that cannot be opened shows
// message string 6 in an error box; a file too short to hold the stored value,
// or one that shrinks while it is read, fails.
BOOL CheckFileSum(const char* lpFile, HWND hProgress);

// The same check over cb bytes of a file held in memory.
BOOL CheckBytesSum(const BYTE* pb, size_t cb, HWND hProgress);

#endif
