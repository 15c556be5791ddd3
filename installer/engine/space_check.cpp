// Free space of every file system that receives files: see
// installer/engine/space_check.h.
#include "installer/engine/space_check.h"

#include <algorithm>
#include <cstdint>

#include "installer/externs.h"
#include "installer/payload/records.h"
#include "installer/utils.h"
#include "platform/dos.h"

namespace {

// One file system other than the program directory's, and what lands on it.
struct Landing {
    unsigned long long qwFsId = 0;
    const char* lpDir = nullptr; // the first directory found on it
    FSALLOCATE fsa{};
    uint64_t qwBytes = 0; // sum over its files of the larger size, in whole allocation units
};

// The bytes of one allocation unit of a file system (1 when unknown).
uint64_t UnitOf(const FSALLOCATE& fsa) {
    uint64_t qwUnit = static_cast<uint64_t>(fsa.cSectorUnit) * fsa.cbSector;
    return qwUnit != 0 ? qwUnit : 1;
}

ULONG KiBOf(uint64_t qwBytes, bool bRoundUp) {
    uint64_t qwKiB = qwBytes / 1024 + (bRoundUp && qwBytes % 1024 ? 1 : 0);
    return qwKiB > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(qwKiB);
}

// Adds the file entries of the landing's directory kind to it. A file entry
// that cannot be read is left out: the pipeline refuses it before any file
// changes.
void CountLanding(ULONG dwNumFiles, ULONG dwDir, Landing* pLanding) {
    for (ULONG k = 1; k <= dwNumFiles && k <= RC_MAX_FILES; ++k) {
        ULONG cb = 0;
        BYTE* pBlock = FindAndLoadRes(k, RES_FILEENTRY, &cb);
        if (!pBlock)
            continue;
        FILEENTRY fe;
        if (ReadFileEntry(pBlock, cb, &fe, nullptr) && fe.dwDir == dwDir &&
            fe.dwOperand != OP_REMOVED) {
            const uint64_t qwUnit = UnitOf(pLanding->fsa);
            const uint64_t qwSize = std::max(fe.dwOldSize, fe.dwNewSize);
            pLanding->qwBytes += (qwSize + qwUnit - 1) / qwUnit * qwUnit;
        }
        DosFreeResource(pBlock);
    }
}

} // namespace

ULONG FreeKiB(const FSALLOCATE& fsa) {
    uint64_t qwBytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(fsa.cSectorUnit),
                               static_cast<uint64_t>(fsa.cUnitAvail), &qwBytes) ||
        __builtin_mul_overflow(qwBytes, static_cast<uint64_t>(fsa.cbSector), &qwBytes))
        return 0xFFFFFFFFu;
    return KiBOf(qwBytes, false);
}

const char* FindSpaceShortage(const VERSIONENTRY& ve, ULONG* pdwAvailable, ULONG* pdwNeeded) {
    ULONG dwAvailable = GetAvailableSpace(gpRavloProgram);
    if (ve.dwNeededDiskSpace > dwAvailable) {
        *pdwAvailable = dwAvailable;
        *pdwNeeded = ve.dwNeededDiskSpace;
        return gpRavloProgram;
    }
    unsigned long long qwProgramFs = 0;
    FSALLOCATE fsa;
    if (DosQueryDirFSInfo(".", &qwProgramFs, &fsa) != NO_ERROR)
        return nullptr; // nothing to compare with: the program directory's figure stands

    // At most two other file systems: the data directory's and the system directory's.
    Landing landings[2];
    int nLandings = 0;
    const struct {
        ULONG dwDir;
        const char* lpDir;
    } kinds[] = {{DIR_DATA, gpRavloData}, {DIR_SYSTEM, gpSystem}};
    for (const auto& kind : kinds) {
        if (!kind.lpDir || !*kind.lpDir)
            continue;
        unsigned long long qwFs = 0;
        if (DosQueryDirFSInfo(kind.lpDir, &qwFs, &fsa) != NO_ERROR || qwFs == qwProgramFs)
            continue;
        Landing* pLanding = nullptr;
        for (int i = 0; i < nLandings; ++i)
            if (landings[i].qwFsId == qwFs)
                pLanding = &landings[i];
        if (!pLanding) {
            pLanding = &landings[nLandings++];
            pLanding->qwFsId = qwFs;
            pLanding->lpDir = kind.lpDir;
            pLanding->fsa = fsa;
        }
        CountLanding(ve.dwNumFileEntry, kind.dwDir, pLanding);
    }
    for (int i = 0; i < nLandings; ++i) {
        const Landing& l = landings[i];
        ULONG dwNeeded = KiBOf(l.qwBytes, true);
        ULONG dwFree = FreeKiB(l.fsa);
        if (dwNeeded > dwFree) {
            *pdwAvailable = dwFree;
            *pdwNeeded = dwNeeded;
            return l.lpDir;
        }
    }
    return nullptr;
}
