// The whole life of a run: start-up in a fixed order, where every step that can
// fail ends the run with a message box, then the wizard, then the shutdown,
// which every path reaches and which undoes only what exists:
//
//   window system -> message strings -> log -> options -> product not running
//   -> gauge class -> integrity dialog (unless NOCHECKSUM) -> program directory
//   -> its owner's ids when root (installer/shell/work_as_owner.h) -> data
//   directory -> run lock on the program directory (installer/shell/run_lock.h)
//   -> wizard -> shutdown (log, run lock, directory buffers, strings, window
//   system)
//
// The exit code is 0, except in a silent run, where it tells the outcome
// (installer/shell/silent.h).
#include <cstdio>
#include <cstdlib>

#include "installer/externs.h"
#include "installer/gauge.h"
#include "installer/ravlo.h"
#include "installer/resource.h"
#include "installer/shell/own_texts.h"
#include "installer/shell/run_lock.h"
#include "installer/shell/silent.h"
#include "installer/shell/text_format.h"
#include "installer/shell/work_as_owner.h"
#include "installer/strings.h"
#include "installer/support/support.h"
#include "installer/upravlo.h"
#include "installer/utils.h"
#include "platform/pm/backend.h"
#include "platform/pm/pm.h"

namespace {

// The only box whose texts are not message strings: there are none.
const char kNoStrings[] =
    "Unable to load resource strings. This file is corrupt and can not continue.";
const char kNoStringsCaption[] = "Error";

void ErrorBox(int nStringId) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, MsgString(nStringId), MsgString(IDS_CAPTION), 0,
                  MB_ICONHAND);
}

// Start-up from the message strings to the end of the wizard. bLogOpen tells
// the shutdown whether to close the log. Returns the outcome of the run as a
// silent run reports it.
int StartUp(int argc, char** argv, BOOL& bLogOpen) {
    if (!LoadResourceStrings()) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, kNoStrings, kNoStringsCaption, 0, MB_ICONHAND);
        return EXIT_STARTUP;
    }
    bLogOpen = LogInit();
    if (!bLogOpen) {
        ErrorBox(IDS_NO_LOG);
        return EXIT_STARTUP;
    }
    if (!ParseCommandLine(argc, argv)) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, CommandLineHelp().c_str(), MsgString(IDS_CAPTION),
                      0, MB_ICONHAND);
        return EXIT_COMMAND_LINE;
    }

    // The question comes back after every OK for as long as the product runs.
    ULONG iRtn = 0;
    while (IsRavloRunning()) {
        iRtn = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, MsgString(IDS_RAVLO_RUNNING),
                             MsgString(IDS_CAPTION), 0, MB_OKCANCEL);
        if (iRtn == MBID_CANCEL)
            break;
    }
    if (iRtn == MBID_CANCEL)
        return EXIT_RUNNING;

    ggRegisterGasGauge(ghab);

    // Only a dialog that ended with TRUE saw the check pass.
    if ((gwOptions & OPT_NOCHECKSUM) == 0 && WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ChecksumDlgProc,
                                                       NULLHANDLE, IDD_CHECKSUM, nullptr) != TRUE)
        return EXIT_INTEGRITY;

    // Not found: the run goes on with the default directory.
    if (!FindRavloProgram())
        ErrorBox(IDS_NO_PROGRAM_DIR);
    // Root works on a user's installation as that user, from here on: RAVLO.INI
    // is the first file it reads there.
    if (WorkAsOwnerOf(gpRavloProgram) == OWNER_FAILED) {
        char canText[2 * PATHBUF_SIZE];
        FormatText(canText, sizeof canText, kOwnerFailedText, {gpRavloProgram});
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, canText, MsgString(IDS_CAPTION), 0, MB_ICONHAND);
        return EXIT_NOT_IDENTIFIED;
    }
    if (!FindRavloData())
        ErrorBox(IDS_NO_DATA_DIR);

    // One run at a time: a second installer on this installation ends here,
    // as does a run on an installation that cannot be locked. (A directory the
    // user types on the welcome page is locked when accepted.)
    int iLock = TakeRunLock(gpRavloProgram);
    if (iLock == LOCK_BUSY || iLock == LOCK_FAILED) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                      iLock == LOCK_BUSY ? kLockedText : kLockFailedText, MsgString(IDS_CAPTION), 0,
                      MB_ICONHAND);
        return EXIT_LOCKED;
    }

    if (WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, MainDlgProc, NULLHANDLE, IDD_WIZARD, nullptr) != 0) {
        ErrorBox(IDS_NO_DIALOG);
        return EXIT_STARTUP;
    }
    return giOutcome;
}

ULONG SilentResponder(PCSZ pszText, PCSZ pszCaption, ULONG flStyle, PVOID) {
    return SilentAnswer(pszText, pszCaption, flStyle);
}

void ReleaseDirectory(char*& p) {
    std::free(p);
    p = nullptr;
}

} // namespace

int UpravloMain(int argc, char** argv) {
    // A silent run has no window at all, and nobody to answer a box: it is set
    // up before the window system, whose first box may come right after.
    BOOL bSilent = IsSilentCommandLine(argc, argv);
    if (bSilent) {
        PmSetBackend(nullptr);
        PmSetMessageBoxResponder(SilentResponder, nullptr);
    }

    ghab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(ghab, 0);
    RegisterInstallerDialogs();
    BOOL bLogOpen = FALSE;
    std::snprintf(gcanModuleName, sizeof gcanModuleName, "%s",
                  argc > 0 && argv[0] != nullptr ? argv[0] : "");

    int iOutcome = StartUp(argc, argv, bLogOpen);

    // Shutdown. The log goes first: it is placed in the program directory.
    if (bLogOpen)
        LogClose();
    ReleaseRunLock();
    ReleaseDirectory(gpRavloProgram);
    ReleaseDirectory(gpRavloData);
    FreeResourceStrings();
    WinDestroyMsgQueue(hmq);
    WinTerminate(ghab);
    return bSilent ? iOutcome : 0;
}
