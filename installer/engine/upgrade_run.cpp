// The upgrade run: builds the file table from the manifest, writes the intent
// journal (installer/engine/journal.h) before the first change, lets the
// pipeline prepare every file, records its results in the journal, commits the
// results only when every file was prepared, and always cleans up. The journal
// is removed only when nothing is left to undo.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/support/log_format.h"
#include "installer/externs.h"
#include "installer/engine/file_moves.h"
#include "installer/engine/file_state.h"
#include "installer/engine/journal.h"
#include "installer/engine/product_path.h"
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

// A release label of the manifest (30 bytes, '|'-filled), as text.
std::string Label(const char* lpField) {
    size_t cch = strnlen(lpField, sizeof(VERSIONENTRY::canOldVersion) - 1);
    std::string s(lpField, cch);
    size_t bar = s.find('|');
    return bar == std::string::npos ? s : s.substr(0, bar);
}

// The journal of the run: direction, labels, and per file number its names
// and the old and new content its file entry expects. FALSE (logged) when a
// file entry cannot be read or a name does not fit.
BOOL BuildJournal(const VERSIONENTRY& ve, PUPFILE* lppFileTable, ULONG dwNumFiles, Journal* pj) {
    pj->iMode = giMode == MODE_REVERT ? MODE_REVERT : MODE_UPGRADE;
    pj->oldLabel = Label(ve.canOldVersion);
    pj->newLabel = Label(ve.canNewVersion);
    pj->files.resize(dwNumFiles);
    for (ULONG k = 1; k <= dwNumFiles; ++k) {
        JournalFile& f = pj->files[k - 1];
        f.k = k;
        PUPFILE pUpFile = lppFileTable[k];
        char canFileName[PATHBUF_SIZE];
        if (!pUpFile) {
            LogFormat(0, "The file entry %lu is damaged.", static_cast<unsigned long>(k));
            return FALSE;
        }
        int iPath = BuildProductPath(pUpFile->lpFile, pUpFile->nDir, canFileName);
        if (iPath != PATH_OK) {
            LogPathRefusal(pUpFile->lpFile, iPath);
            return FALSE;
        }
        // The journal names the file relative to its directory kind (the
        // destination built as a program file's is the payload name alone);
        // the names a recovery derives from the whole path must fit too.
        char canRelative[PATHBUF_SIZE];
        JournalFile whole;
        if (!JournalNames(k, canFileName, &whole) ||
            BuildProductPath(pUpFile->lpFile, DIR_PROGRAM, canRelative) != PATH_OK ||
            !JournalNames(k, canRelative, &f)) {
            LogPathRefusal(pUpFile->lpFile, PATH_TOO_LONG);
            return FALSE;
        }
        f.dest = canRelative;
        ULONG cbEntry = 0;
        BYTE* pEntry = FindAndLoadRes(k, RES_FILEENTRY, &cbEntry);
        FILEENTRY fe;
        const char* lpName = nullptr;
        bool bRead = pEntry && ReadFileEntry(pEntry, cbEntry, &fe, &lpName);
        if (pEntry)
            DosFreeResource(pEntry);
        if (!bRead) {
            LogFormat(0, "The file entry %lu is damaged.", static_cast<unsigned long>(k));
            return FALSE;
        }
        f.dwOperand = fe.dwOperand;
        f.dwDir = pUpFile->nDir;
        f.dwOldCksm = fe.dwOldCksm;
        f.dwOldSize = fe.dwOldSize;
        f.dwNewCksm = fe.dwNewCksm;
        f.dwNewSize = fe.dwNewSize;
    }
    return TRUE;
}

// The pipeline's results into the journal: each file's state, and the content
// of its temp file (a restored backup is read for it).
void TakeResults(Journal* pj) {
    for (JournalFile& f : pj->files) {
        f.bState = UpFileState(f.k);
        if (f.bState & UPF_PREPARED) {
            f.dwTempCksm = gdwTempCksm[f.k];
            f.dwTempSize = gdwTempSize[f.k];
        } else if ((f.bState & UPF_RESTORED) &&
                   !PlainContent(f.temp.c_str(), &f.dwTempCksm, &f.dwTempSize)) {
            f.dwTempCksm = 0; // recovery then finds no temp file of this content
            f.dwTempSize = 0;
        }
    }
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

    // Slots 0 to N (N is at most RC_MAX_FILES after the check above).
    std::vector<PUPFILE> table(dwNumFiles + 1, nullptr);
    PUPFILE* pFileTable = table.data();
    ResetUpFileStates();
    if (!FillFileTable(lpItems, cbItems, dwNumFiles, pFileTable))
        iRtn = 0;
    DosFreeResource(pBlock);

    // The journal, on disk before the first change to any product file.
    Journal journal;
    bool bJournal = false;
    if (iRtn == 1) {
        if (dwNumFiles > RC_MAX_FILES) {
            LogFormat(0, "The manifest lists %lu files; at most %d are allowed.",
                      static_cast<unsigned long>(dwNumFiles), RC_MAX_FILES);
            iRtn = 0;
        } else if (!BuildJournal(ve, pFileTable, dwNumFiles, &journal) || !JournalBegin(journal)) {
            iRtn = 0;
        } else {
            bJournal = true;
        }
    }

    gppUpFileTable = pFileTable;
    if (iRtn == 1) {
        if (!CreateUpgradedFiles(dwNumFiles)) {
            iRtn = 0;
        } else {
            TakeResults(&journal);
            if (!JournalPipelineDone(journal) || !RenameTempFiles(pFileTable, dwNumFiles))
                iRtn = 0;
        }
    }
    BOOL bAllBack = CleanUpUpgrade(pFileTable, dwNumFiles);
    gppUpFileTable = nullptr;
    if (bJournal) {
        // The journal goes only when nothing is left to undo: after a whole
        // commit, or after a stopped run that the clean-up fully undid.
        if (iRtn == 1 || bAllBack)
            JournalEnd();
        else
            JournalAbandon();
    }
    return iRtn;
}
