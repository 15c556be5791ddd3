// Free space per file system. The temp files of every file lie in the working
// directory (the program directory), so its file system needs the manifest's
// dwNeededDiskSpace, as it always has. A data or system directory on another
// file system receives its files from there through a staging copy beside each
// destination (installer/engine/file_moves.h), which is renamed over the
// destination: the staging copy is the file that lands, and the old content
// stays (under a second name) until the commit has ended. So that file system
// needs what lands there, counted once: for each file that lands (removed
// files land nothing) the larger of its two sizes, since a revert lands the
// old content, rounded up to the file system's allocation unit. Directories on
// one file system share one figure.
#ifndef UPRAVLO_INSTALLER_ENGINE_SPACE_CHECK_H
#define UPRAVLO_INSTALLER_ENGINE_SPACE_CHECK_H

#include "platform/os2.h"
#include "rcformat.h"

// The free KiB of allocation figures, the product formed without overflow and
// the result held to 32 bits.
ULONG FreeKiB(const FSALLOCATE& fsa);

// Null when every file system that receives files has room (needed no more
// than available). Otherwise the directory whose file system is short, the
// program directory's first, with its available and needed KiB.
const char* FindSpaceShortage(const VERSIONENTRY& ve, ULONG* pdwAvailable, ULONG* pdwNeeded);

#endif
