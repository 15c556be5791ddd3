// The delta step as the pipeline uses it: the source may be held whole in
// memory and checked by the caller, and the step reports what the temp file
// took, so that the result needs no second read.
#ifndef UPRAVLO_INSTALLER_PAYLOAD_DELTA_APPLY_H
#define UPRAVLO_INSTALLER_PAYLOAD_DELTA_APPLY_H

#include <cstdio>

#include "platform/os2.h"
#include "rcformat.h"

// The installed file the step reads: a stream (read forward from its position)
// or, when pb is set, cb bytes in memory. bChecked: the caller has made the
// source check of a patched file on exactly these bytes, and it passed.
struct DeltaSource {
    FILE* f = nullptr;
    const BYTE* pb = nullptr;
    ULONG cb = 0;
    bool bChecked = false;
};

// What the temp file took: the CRC-32 and the number of the bytes each write
// accepted, and whether any write accepted fewer bytes than it was given.
struct DeltaWritten {
    ULONG dwCksm = 0;
    ULONG cbWritten = 0;
    bool bShort = false;
};

// UpgradeFile (bUpgrade) or RevertFile with the source above; the same results.
// pWritten (may be null) is filled in whatever the result.
BOOL ApplyUpdate(bool bUpgrade, const DeltaSource& source, FILE* fTmp, const BYTE* lpDeltaRes,
                 ULONG cbDeltaRes, FILEENTRY* pFE, DeltaWritten* pWritten);

#endif
