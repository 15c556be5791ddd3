// Release identification and verification: which release is installed (and so
// whether the run upgrades or reverts), is there room for the upgrade, and are
// the installed files the ones the deltas expect.
#include <cstdio>
#include <cstring>

#include "installer/engine/space_check.h"
#include "installer/externs.h"
#include "installer/ravlo.h"
#include "installer/payload/records.h"
#include "installer/strings.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/pm/pm.h"

namespace {

// The manifest block and its size, or null (with the error box shown and the
// log line written) when it is missing or too short for its VERSIONENTRY.
BYTE* LoadManifest(ULONG* pcbBlock, VERSIONENTRY* pVE) {
    BYTE* pBlock = FindAndLoadRes(0, RES_MANIFEST, nullptr);
    ULONG cbBlock = 0;
    if (pBlock && (DosQueryResourceSize(0, RT_RCDATA, RC_NAME_MANIFEST, &cbBlock) != NO_ERROR ||
                   !ReadVersionEntry(pBlock, cbBlock, pVE))) {
        DosFreeResource(pBlock);
        pBlock = nullptr;
    }
    if (!pBlock) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, MsgString(IDS_NO_RESOURCES),
                      MsgString(IDS_CAPTION), 0, MB_ERROR);
        LogWrite2(IDS_NO_RESOURCES, 0);
        return nullptr;
    }
    *pcbBlock = cbBlock;
    return pBlock;
}

// A label field (30 bytes, NUL inside) into lpOut, cut at its first '|'. A field
// without a NUL is taken up to its 29th character.
void CopyLabel(const char* lpField, char* lpOut) {
    size_t cch = strnlen(lpField, sizeof(VERSIONENTRY::canOldVersion) - 1);
    std::memcpy(lpOut, lpField, cch);
    lpOut[cch] = '\0';
    StripString(lpOut);
}

// The directory whose file system was short of space at the last result 5.
const char* lpShortDir = nullptr;

} // namespace

const char* SpaceShortDirectory(void) {
    return lpShortDir ? lpShortDir : gpRavloProgram;
}

// Results: 0 no manifest; 1 release not recognised; 2 upgrade; 3 revert; 5 not
// enough space on the file system of SpaceShortDirectory() (lpSrc: its
// available KiB, lpDst: its needed KiB). lpSrc and lpDst need room for 30 bytes.
int IdentifyRavloVersion(char* lpSrc, char* lpDst) {
    ULONG cbBlock = 0;
    VERSIONENTRY ve;
    BYTE* pBlock = LoadManifest(&cbBlock, &ve);
    if (!pBlock)
        return 0;

    ULONG dwNeeded = 0, dwAvailable = 0;
    lpShortDir = FindSpaceShortage(ve, &dwAvailable, &dwNeeded);
    if (lpShortDir) {
        std::snprintf(lpSrc, 30, "%lu", static_cast<unsigned long>(dwAvailable));
        std::snprintf(lpDst, 30, "%lu", static_cast<unsigned long>(dwNeeded));
        DosFreeResource(pBlock);
        return 5;
    }

    CopyLabel(ve.canOldVersion, lpSrc);
    CopyLabel(ve.canNewVersion, lpDst);
    giMode = DetermineMode(ve.dwOldChecksum, ve.dwNewChecksum);
    DosFreeResource(pBlock);
    if (giMode == MODE_UPGRADE)
        return 2;
    if (giMode == MODE_REVERT)
        return 3;
    return 1;
}

// 2 when every examined file has the checksum the mode expects, else 0.
int VerifyRavloVersion(void) {
    ULONG cbBlock = 0;
    VERSIONENTRY ve;
    BYTE* pBlock = LoadManifest(&cbBlock, &ve);
    if (!pBlock)
        return 0;
    int iRtn =
        VerifyFiles(pBlock + MANIFEST_FIRST_ITEM, cbBlock - MANIFEST_FIRST_ITEM, ve.dwNumFileEntry);
    DosFreeResource(pBlock);
    return iRtn;
}
