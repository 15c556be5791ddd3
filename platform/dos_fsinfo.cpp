// DosQueryFSInfo level FSIL_ALLOC of the current directory's file system, and
// DosQueryDirFSInfo of any directory's, over the system's figures in the shape
// of statvfs (platform/fs_query.h).
// The free bytes are f_bavail x f_frsize; the record gives them back exactly as
// cSectorUnit x cUnitAvail x cbSector (multiplied in 64 bits) whenever the free
// space is below 4 TiB, since the installer works in KiB clamped to 32 bits:
// at or above that it reports 0xFFFFFFFF KiB, and with more than 2^32 free units
// of under 1 KiB the count is rounded down to whole groups of units.
#include <cstring>

#include "platform/dos.h"
#include "platform/fs_query.h"

namespace {

constexpr uint64_t kMaxFreeBytes = 0xFFFFFFFFull * 1024; // the installer's clamp, in bytes

// Splits a unit size into bytes per sector (16-bit) and sectors per unit.
void SplitUnit(uint64_t unit, ULONG* cbSector, ULONG* cSectorUnit) {
    uint64_t sector = unit;
    while (sector > 0xFFFF && sector % 2 == 0)
        sector /= 2;
    if (sector > 0xFFFF) // an odd unit size this large: count in bytes
        sector = 1;
    *cbSector = ULONG(sector);
    *cSectorUnit = ULONG(unit / sector);
}

PFNFSQUERY g_pfnQuery = SystemFSQuery;

// The allocation figures of one statvfs result.
void FillAllocation(const struct statvfs& sv, FSALLOCATE* pfsa) {
    uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
    if (unit == 0 || unit > 0xFFFFFFFFull)
        unit = 1;
    uint64_t avail = sv.f_bavail, total = sv.f_blocks;

    FSALLOCATE fsa;
    std::memset(&fsa, 0, sizeof fsa);
    fsa.idFileSystem = ULONG(sv.f_fsid);
    ULONG cbSector = 1, cSectorUnit = 1;
    if (avail != 0 && avail > kMaxFreeBytes / unit) {
        // At least the clamp: 0xFFFFFFFF units of 1 KiB.
        cbSector = 1024;
        fsa.cUnitAvail = 0xFFFFFFFF;
    } else {
        SplitUnit(unit, &cbSector, &cSectorUnit);
        // More than 2^32 units (only possible with units under 1 KiB): group them.
        uint64_t group = 1;
        while (avail / group > 0xFFFFFFFF)
            group *= 2;
        cSectorUnit = ULONG(cSectorUnit * group);
        fsa.cUnitAvail = ULONG(avail / group);
    }
    fsa.cbSector = USHORT(cbSector);
    fsa.cSectorUnit = cSectorUnit;
    uint64_t unitBytes = uint64_t(cSectorUnit) * cbSector;
    uint64_t totalUnits = total <= UINT64_MAX / unit ? total * unit / unitBytes : UINT64_MAX;
    fsa.cUnit = ULONG(totalUnits > 0xFFFFFFFF ? 0xFFFFFFFF : totalUnits);
    std::memcpy(pfsa, &fsa, sizeof fsa);
}

} // namespace

APIRET DosQueryFSInfo(ULONG, ULONG infolevel, PVOID pBuf, ULONG cbBuf) {
    if (infolevel != FSIL_ALLOC)
        return ERROR_INVALID_LEVEL;
    if (pBuf == nullptr || cbBuf < sizeof(FSALLOCATE))
        return ERROR_BUFFER_OVERFLOW;
    struct statvfs sv;
    unsigned long long qwFsId = 0;
    if (g_pfnQuery(".", &sv, &qwFsId) != 0)
        return ERROR_PATH_NOT_FOUND;
    FillAllocation(sv, static_cast<FSALLOCATE*>(pBuf));
    return NO_ERROR;
}

APIRET DosQueryDirFSInfo(PCSZ pszDir, unsigned long long* pqwFsId, PFSALLOCATE pfsa) {
    if (pszDir == nullptr || pqwFsId == nullptr || pfsa == nullptr)
        return ERROR_INVALID_PARAMETER;
    struct statvfs sv;
    if (g_pfnQuery(pszDir, &sv, pqwFsId) != 0)
        return ERROR_PATH_NOT_FOUND;
    FillAllocation(sv, pfsa);
    return NO_ERROR;
}

void DosSetFSQuery(PFNFSQUERY pfn) {
    g_pfnQuery = pfn ? pfn : SystemFSQuery;
}
