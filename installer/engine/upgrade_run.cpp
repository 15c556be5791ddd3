// The upgrade run: builds the file table from the manifest, lets the pipeline
// prepare every file, commits the results only when every file was prepared,
// and always cleans up.
#include <cstdlib>
#include <cstring>

#include "installer/support/log_format.h"
#include "installer/externs.h"
#include "installer/engine/file_state.h"
#include "installer/payload/manifest_check.h"
#include "installer/ravlo.h"
#include "installer/payload/records.h"
#include "installer/strings.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/pm/pm.h"

namespace {

void ShowNoResources(void) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, MsgString(IDS_NO_RESOURCES), MsgString(IDS_CAPTION),
                  0, MB_ERROR);
}

// Fills slots 1 to N of the table from the manifest's items (already checked:
// every item fits the block and the file numbers are 1 to N). FALSE when memory
// runs out; the slots filled so far stay for the clean-up to free.
BOOL FillFileTable(const BYTE* lpItems, ULONG cbItems, ULONG dwNumFiles, PUPFILE* lppFileTable) {
    ULONG dwPos = 0;
    for (ULONG n = 1; n <= dwNumFiles; ++n) {
        VERSIONITEM vi;
        const char* lpName = nullptr;
        if (!ReadVersionItem(lpItems, cbItems, &dwPos, &vi, &lpName))
            return FALSE;
        PUPFILE pUpFile = static_cast<PUPFILE>(std::malloc(sizeof(UPFILE)));
        char* lpFile = strdup(lpName);
        if (!pUpFile || !lpFile) {
            std::free(pUpFile);
            std::free(lpFile);
            LogFormat(0, "Failed to alloc memory on line %d in %s", __LINE__, "RAVLO");
            return FALSE;
        }
        pUpFile->lpFile = lpFile;
        pUpFile->nDir = vi.dwDir;
        lppFileTable[vi.dwFileEntry] = pUpFile;
    }
    return TRUE;
}

} // namespace

// 1 when every file was prepared and committed, 0 otherwise (logged, or the
// error box shown).
int UpgradeRavloVersion(void) {
    int iRtn = 1;
    BYTE* pBlock = FindAndLoadRes(0, RES_MANIFEST, nullptr);
    ULONG cbBlock = 0;
    VERSIONENTRY ve;
    if (pBlock && (DosQueryResourceSize(0, RT_RCDATA, RC_NAME_MANIFEST, &cbBlock) != NO_ERROR ||
                   !ReadVersionEntry(pBlock, cbBlock, &ve))) {
        DosFreeResource(pBlock);
        pBlock = nullptr;
    }
    if (!pBlock) {
        ShowNoResources();
        return 0;
    }

    const ULONG dwNumFiles = ve.dwNumFileEntry;
    const BYTE* lpItems = pBlock + MANIFEST_FIRST_ITEM;
    const ULONG cbItems = cbBlock - MANIFEST_FIRST_ITEM;
    if (!CheckManifestItems(lpItems, cbItems, dwNumFiles)) {
        DosFreeResource(pBlock);
        return 0;
    }

    PUPFILE pFileTable[FILE_TABLE_SLOTS] = {};
    ResetUpFileStates();
    if (!FillFileTable(lpItems, cbItems, dwNumFiles, pFileTable))
        iRtn = 0;
    DosFreeResource(pBlock);

    gppUpFileTable = pFileTable;
    if (iRtn == 1) {
        if (!CreateUpgradedFiles(dwNumFiles))
            iRtn = 0;
        else if (!RenameTempFiles(pFileTable, dwNumFiles))
            iRtn = 0;
    }
    CleanUpUpgrade(pFileTable, dwNumFiles);
    gppUpFileTable = nullptr;
    return iRtn;
}
