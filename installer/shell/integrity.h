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

// TRUE when the byte sum of lpFile, modulo 2^32 and without its four stored
// bytes, equals the value stored in them (little-endian). The gauge hProgress
// gets the file size as its limit, every dwTick-th byte position (dwTick = size
// / 100, at least 1) and finally the size. A file that cannot be opened shows
// message string 6 in an error box; a file too short to hold the stored value,
// or one that shrinks while it is read, fails.
BOOL CheckFileSum(const char* lpFile, HWND hProgress);

// The same check over cb bytes of a file held in memory.
BOOL CheckBytesSum(const BYTE* pb, size_t cb, HWND hProgress);

#endif
