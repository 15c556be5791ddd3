// The installer wizard (template 400): one modal dialog, four pages in one frame.
//
//   page 0 welcome         the two directories, editable; Back disabled
//   page 1 identification  status text; the per-file gauge while verifying
//   page 2 progress        status text, both gauges and their labels
//   page 3 final           status text
//
//   0 --Next, both directories accepted--> 1 (WM_IDENTIFY posted)
//   1 --Back--> 0          1 --Next, after verification--> 2 (WM_UPGRADE posted)
//   2 --upgrade done: automatic Next--> 3     any --Close--> end (result 0)
//
// Escape and the window's close box come as the dialog's Cancel (DID_CANCEL)
// and do what Close does, also while the upgrade runs.
//
// iDialogState changes only on Back and Next, and only when ConfigureDialog
// accepts the page. Identification, verification and the upgrade run under
// the posted messages, so the button press that led to a page is handled
// completely first. Unattended mode presses Next after a verification and
// Close on the final page; silent mode also presses the welcome page's Next
// and, after any failure, Close. Accepting the program directory makes a run
// as root work as its owner (installer/shell/work_as_owner.h) and takes its run
// lock (installer/shell/run_lock.h). The identification page first recovers
// an interrupted run (installer/engine/journal.h), then checks the publisher's
// signature (installer/shell/signature_check.h), then identifies: after a
// recovery the run goes on (a run in a window says what was recovered first),
// except an unattended run that finished the interrupted one, which ends.
#include <cstdio>
#include <string>

#include "installer/externs.h"
#include "installer/gauge.h"
#include "installer/ravlo.h"
#include "installer/resource.h"
#include "installer/engine/file_moves.h"
#include "installer/engine/journal.h"
#include "installer/shell/own_texts.h"
#include "installer/shell/run_lock.h"
#include "installer/shell/signature_check.h"
#include "installer/shell/silent.h"
#include "installer/shell/work_as_owner.h"
#include "installer/strings.h"
#include "installer/shell/text_format.h"
#include "installer/support/support.h"
#include "installer/upravlo.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/pm/pm.h"

namespace {

int iDialogState = 0; // the current page

// A Close pressed while WM_UPGRADE is handled ends the wizard once that
// handling has returned: the window stays up with its gauges until then.
bool gbUpgrading = false;
bool gbCloseAsked = false;

// Working texts of the identification step.
char canSrcLabel[PATHBUF_SIZE];
char canDstLabel[PATHBUF_SIZE];

void Show(HWND hDlg, ULONG id, BOOL fShow) {
    WinShowWindow(WinWindowFromID(hDlg, id), fShow);
}

void Enable(HWND hDlg, ULONG id, BOOL fEnable) {
    WinEnableWindow(WinWindowFromID(hDlg, id), fEnable);
}

void SetStatus(HWND hDlg, const char* lpText) {
    WinSetDlgItemText(hDlg, IDC_STATUS, lpText);
    SilentStatus(lpText);
}

// The status text of an outcome of the run, and, when the log cannot reach
// the program directory, where it stays.
void SetFinalStatus(HWND hDlg, const char* lpText) {
    std::string text = lpText;
    if (*LogPlaceNote())
        text = text + " " + LogPlaceNote();
    SetStatus(hDlg, text.c_str());
}

// The end of the user's session held off while product files change (the
// upgrade, a recovery): a system that asks first is refused, with the reason.
class SessionEndHeld {
  public:
    explicit SessionEndHeld(HWND hDlg) { PmHoldSessionEnd(hDlg, kSessionHeldText); }
    ~SessionEndHeld() { PmHoldSessionEnd(NULLHANDLE, nullptr); }
    SessionEndHeld(const SessionEndHeld&) = delete;
    SessionEndHeld& operator=(const SessionEndHeld&) = delete;
};

void PostCommand(HWND hDlg, USHORT usCmd) {
    WinPostMsg(hDlg, WM_COMMAND, MPFROMSHORT(usCmd), MPVOID);
}

void ErrorBox(const char* lpText) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, lpText, MsgString(IDS_CAPTION), 0, MB_ICONHAND);
}

BOOL Unattended(void) {
    return (gwOptions & (OPT_NOUSER | OPT_SILENT)) != 0 ? TRUE : FALSE;
}

// A failure that waits for the user's Close; a silent run records its outcome
// and presses Close itself.
void Failed(HWND hDlg, int iOutcome) {
    giOutcome = iOutcome;
    if (IsSilent())
        PostCommand(hDlg, IDC_CLOSE);
}

// Logs fmt (a fixed text with one "%s") with lpArg at level 0, cut to 255 characters.
void LogWith(const char* lpFormat, const char* lpArg) {
    char canText[PATHBUF_SIZE];
    FormatText(canText, sizeof canText, lpFormat, {lpArg});
    LogWrite1(canText, 0);
}

// A directory field refused: the error box, the focus on the field.
BOOL RefuseDirectory(HWND hDlg, int nStringId, ULONG nCtrlId) {
    ErrorBox(MsgString(nStringId));
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hDlg, nCtrlId));
    Failed(hDlg, EXIT_NOT_IDENTIFIED);
    return FALSE;
}

void InitDialog(HWND hDlg) {
    char canText[PATHBUF_SIZE];
    ghWnd = hDlg;
    giOutcome = EXIT_NOT_IDENTIFIED; // nothing identified yet
    FormatText(canText, sizeof canText, "%s %s", {MsgString(IDS_CAPTION), MsgString(IDS_RELEASE)});
    WinSetWindowText(hDlg, canText);
    WinSetDlgItemText(hDlg, IDC_VERSION, INSTALLER_VERSION);
    FormatText(canText, sizeof canText, "~%s", {MsgString(IDS_BACK)});
    WinSetDlgItemText(hDlg, IDC_BACK, canText);
    FormatText(canText, sizeof canText, "~%s", {MsgString(IDS_NEXT)});
    WinSetDlgItemText(hDlg, IDC_NEXT, canText);
    FormatText(canText, sizeof canText, "~%s", {MsgString(IDS_CLOSE)});
    WinSetDlgItemText(hDlg, IDC_CLOSE, canText);
    ghProgress1 = ggReplaceWithGauge(hDlg, IDC_PROGRESS1);
    ghProgress2 = ggReplaceWithGauge(hDlg, IDC_PROGRESS2);
    iDialogState = 0;
    ConfigureDialog(hDlg, 0);
    CenterWindow(hDlg);
    if (IsSilent()) // the discovered directories, as they are
        PostCommand(hDlg, IDC_NEXT);
}

// Recovery of an interrupted run, after the lock and before the publisher's
// signature check and identification: it needs only the journal and the
// files it names, never the payload, so an interrupted run is finished or
// undone whoever signed this installer (a release that changed the publisher
// key cannot strand an installation half-way). TRUE when the run goes on:
// there was nothing to recover, or the interrupted run was undone (the
// installation is again where that run started, and this run does what it
// was doing), or a run in a window has shown what was recovered (the user
// sees the release now installed before pressing Next). An unattended run
// that finished the interrupted run ends there, its target reached (going on
// would turn the release back): a silent one with exit code 0.
bool RecoverFirst(HWND hDlg) {
    RecoveryReport report;
    // The identification page on screen before a recovery's message box.
    if (EntryPresent(JOURNAL_NAME))
        CheckMsgQueue();
    int iResult;
    {
        SessionEndHeld held(hDlg);
        iResult = RecoverInterruptedRun(&report);
    }
    if (iResult == RECOVERY_NONE)
        return true;
    std::string text = RecoveryText(iResult, report);
    if (iResult == RECOVERY_DONE) {
        if (report.bForward && Unattended()) {
            SetFinalStatus(hDlg, text.c_str());
            giOutcome = EXIT_DONE;
            PostCommand(hDlg, IDC_CLOSE);
            return false;
        }
        if (IsSilent())
            SilentStatus(text.c_str());
        else
            WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), MsgString(IDS_CAPTION), 0,
                          MB_INFORMATION);
        return true;
    }
    SetFinalStatus(hDlg, text.c_str());
    ErrorBox(text.c_str());
    Enable(hDlg, IDC_BACK, TRUE);
    Failed(hDlg, EXIT_RECOVERY);
    return false;
}

// WM_IDENTIFY: which release is installed, and are its files the expected ones.
void IdentifyAndVerify(HWND hDlg) {
    char canText[PATHBUF_SIZE];
    StartWaitCursor();
    if (!RecoverFirst(hDlg)) {
        EndWaitCursor();
        return;
    }
    // The publisher's key decides before identification reads any product file.
    int iSignature = CheckPublisherSignature(gpRavloProgram);
    if (iSignature == SIGNATURE_REFUSED || iSignature == SIGNATURE_BAD_KEY) {
        SetFinalStatus(hDlg, iSignature == SIGNATURE_BAD_KEY
                                 ? "The publisher key of the installed Ravlo cannot be used."
                                 : "This installer is not signed by the publisher of the "
                                   "installed Ravlo.");
        Enable(hDlg, IDC_BACK, TRUE);
        EndWaitCursor();
        Failed(hDlg, EXIT_SIGNATURE);
        return;
    }
    int iINV = IdentifyRavloVersion(canSrcLabel, canDstLabel);

    if (iINV == 0 || iINV == 1) {
        FormatTextShorteningPath(canText, sizeof canText, MsgString(IDS_WRONG_VERSION),
                                 {gpRavloProgram});
        SetFinalStatus(hDlg, canText);
        LogWrite1("Unable to identify release.", 0);
        Enable(hDlg, IDC_BACK, TRUE);
        EndWaitCursor();
        Failed(hDlg, EXIT_NOT_IDENTIFIED);
        return;
    }
    if (iINV == 5) {
        FormatTextShorteningPath(canText, sizeof canText, MsgString(IDS_NO_SPACE),
                                 {SpaceShortDirectory(), canDstLabel, canSrcLabel});
        SetFinalStatus(hDlg, canText);
        LogWrite1(canText, 0);
        Enable(hDlg, IDC_BACK, TRUE);
        EndWaitCursor();
        Failed(hDlg, EXIT_NO_SPACE);
        return;
    }

    // 2: the old release is installed; 3: the new one.
    LogWith("Identified Release %s.", iINV == 2 ? canSrcLabel : canDstLabel);
    WinShowWindow(ghProgress1, TRUE);
    if (VerifyRavloVersion() == 2) {
        if (giMode == MODE_UPGRADE) {
            FormatText(canText, sizeof canText, MsgString(IDS_IDENTIFIED_UPGRADE),
                       {canSrcLabel, canDstLabel});
            SetStatus(hDlg, canText);
            LogWith("Verified Release %s.", canSrcLabel);
        } else {
            FormatText(canText, sizeof canText, MsgString(IDS_IDENTIFIED_REVERT),
                       {canDstLabel, canSrcLabel});
            SetStatus(hDlg, canText);
            LogWith("Verified Release %s.", canDstLabel);
        }
        Enable(hDlg, IDC_BACK, TRUE);
        Enable(hDlg, IDC_NEXT, TRUE);
        EndWaitCursor();
        if (Unattended())
            PostCommand(hDlg, IDC_NEXT);
        return;
    }

    FormatTextShorteningPath(canText, sizeof canText, MsgString(IDS_WRONG_VERSION),
                             {gpRavloProgram});
    SetFinalStatus(hDlg, canText);
    LogWrite1("Unable to verify release.", 0);
    Enable(hDlg, IDC_BACK, TRUE);
    WinShowWindow(ghProgress1, FALSE);
    EndWaitCursor();
    Failed(hDlg, EXIT_NOT_IDENTIFIED);
}

// WM_UPGRADE: the whole run; success leads to the final page by an automatic
// Next. A Close pressed during the run ends the wizard here, after it.
void Upgrade(HWND hDlg) {
    StartWaitCursor();
    Enable(hDlg, IDC_BACK, FALSE);
    Enable(hDlg, IDC_NEXT, FALSE);
    gbUpgrading = true;
    gbCloseAsked = false;
    int iResult;
    {
        SessionEndHeld held(hDlg);
        iResult = UpgradeRavloVersion();
    }
    gbUpgrading = false;
    if (iResult == 1 && gbCloseAsked) {
        giOutcome = EXIT_DONE; // the final page is never set up
    } else if (iResult == 1) {
        PostCommand(hDlg, IDC_NEXT);
    } else {
        WinShowWindow(ghProgress1, FALSE);
        WinShowWindow(ghProgress2, FALSE);
        Show(hDlg, IDC_FILE_LABEL, FALSE);
        Show(hDlg, IDC_TOTAL_LABEL, FALSE);
        SetFinalStatus(hDlg, MsgString(IDS_UPGRADE_FAILED));
        LogWrite2(IDS_UPGRADE_FAILED, 0);
        Failed(hDlg, EXIT_UPGRADE_FAILED);
    }
    EndWaitCursor();
    if (gbCloseAsked)
        WinDismissDlg(hDlg, 0);
}

} // namespace

BOOL ConfigureDialog(HWND hDlg, int iDlgState) {
    BOOL bRtn = TRUE;
    switch (iDlgState) {
    case 0: // welcome page
        Enable(hDlg, IDC_BACK, FALSE);
        Enable(hDlg, IDC_NEXT, TRUE);
        Show(hDlg, IDC_STATUS, FALSE);
        WinShowWindow(ghProgress1, FALSE);
        for (ULONG id : {IDC_WELCOME, IDC_PROGRAM_CAPTION, IDC_DATA_CAPTION, IDC_INSTRUCTION,
                         IDC_PROGRAM_DIR, IDC_DATA_DIR, IDC_BACK, IDC_NEXT})
            Show(hDlg, id, TRUE);
        WinSetDlgItemText(hDlg, IDC_WELCOME, MsgString(IDS_WELCOME));
        WinSetDlgItemText(hDlg, IDC_PROGRAM_CAPTION, MsgString(IDS_PROGRAM_FOUND));
        WinSetDlgItemText(hDlg, IDC_DATA_CAPTION, MsgString(IDS_DATA_FOUND));
        WinSetDlgItemText(hDlg, IDC_INSTRUCTION, MsgString(IDS_INSTRUCTION));
        WinSetDlgItemText(hDlg, IDC_PROGRAM_DIR, gpRavloProgram ? gpRavloProgram : "");
        WinSetDlgItemText(hDlg, IDC_DATA_DIR, gpRavloData ? gpRavloData : "");
        break;

    case 1: // identification page
        // The program directory first; the data directory is not looked at
        // while the program directory is refused.
        if (!CheckDlgItemDir(hDlg, IDC_PROGRAM_DIR, gpRavloProgram))
            return RefuseDirectory(hDlg, IDS_BAD_PROGRAM_DIR, IDC_PROGRAM_DIR);
        if (int iOwner = WorkAsOwnerOf(gpRavloProgram);
            iOwner == OWNER_OTHER || iOwner == OWNER_FAILED) {
            char canText[2 * PATHBUF_SIZE];
            FormatText(canText, sizeof canText,
                       iOwner == OWNER_OTHER ? kOtherOwnerText : kOwnerFailedText,
                       {gpRavloProgram});
            ErrorBox(canText);
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(hDlg, IDC_PROGRAM_DIR));
            Failed(hDlg, EXIT_NOT_IDENTIFIED);
            if (iOwner == OWNER_FAILED && !IsSilent()) // ids may be half changed: it ends
                PostCommand(hDlg, IDC_CLOSE);
            return FALSE;
        }
        if (!CheckDlgItemDir(hDlg, IDC_DATA_DIR, gpRavloData))
            return RefuseDirectory(hDlg, IDS_BAD_DATA_DIR, IDC_DATA_DIR);
        if (int iLock = TakeRunLock(gpRavloProgram); iLock != LOCK_TAKEN) {
            ErrorBox(iLock == LOCK_BUSY ? kLockedText : kLockFailedText);
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(hDlg, IDC_PROGRAM_DIR));
            Failed(hDlg, EXIT_LOCKED);
            return FALSE;
        }
        DosSetCurrentDir(gpRavloProgram);
        LogWith("Using Ravlo program directory %s", gpRavloProgram);
        LogWith("Using Ravlo data directory %s", gpRavloData);
        SetStatus(hDlg, MsgString(IDS_IDENTIFYING));
        Show(hDlg, IDC_STATUS, TRUE);
        Enable(hDlg, IDC_NEXT, FALSE);
        Enable(hDlg, IDC_BACK, FALSE);
        for (ULONG id : {IDC_PROGRAM_DIR, IDC_DATA_DIR, IDC_WELCOME, IDC_PROGRAM_CAPTION,
                         IDC_DATA_CAPTION, IDC_INSTRUCTION})
            Show(hDlg, id, FALSE);
        WinPostMsg(hDlg, WM_IDENTIFY, MPVOID, MPVOID);
        break;

    case 2: // progress page; the per-file gauge is still visible from the verification
        SetStatus(hDlg, MsgString(giMode == MODE_UPGRADE ? IDS_UPGRADING : IDS_REVERTING));
        Show(hDlg, IDC_STATUS, TRUE);
        WinShowWindow(ghProgress2, TRUE);
        Show(hDlg, IDC_FILE_LABEL, TRUE);
        Show(hDlg, IDC_TOTAL_LABEL, TRUE);
        WinSetDlgItemText(hDlg, IDC_FILE_LABEL, MsgString(IDS_CURRENT_FILE));
        WinSetDlgItemText(hDlg, IDC_TOTAL_LABEL, MsgString(IDS_TOTAL));
        WinPostMsg(hDlg, WM_UPGRADE, MPVOID, MPVOID);
        break;

    case 3: // final page
        WinShowWindow(ghProgress1, FALSE);
        WinShowWindow(ghProgress2, FALSE);
        Show(hDlg, IDC_FILE_LABEL, FALSE);
        Show(hDlg, IDC_TOTAL_LABEL, FALSE);
        if (giMode == MODE_UPGRADE) {
            SetFinalStatus(hDlg, MsgString(IDS_UPGRADED));
            LogWrite1("Ravlo has been successfully upgraded.", 0);
        } else {
            SetFinalStatus(hDlg, MsgString(IDS_REVERTED));
            LogWrite1("Ravlo has been successfully reverted.", 0);
        }
        giOutcome = EXIT_DONE;
        if (Unattended())
            PostCommand(hDlg, IDC_CLOSE);
        break;

    default:
        break;
    }
    return bRtn;
}

MRESULT MainDlgProc(HWND hDlg, ULONG ulMsg, MPARAM mp1, MPARAM mp2) {
    switch (ulMsg) {
    case WM_INITDLG:
        InitDialog(hDlg);
        return MRFROMLONG(0);

    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case IDC_BACK:
            iDialogState -= 1;
            if (!ConfigureDialog(hDlg, iDialogState))
                iDialogState += 1;
            break;
        case IDC_NEXT:
            iDialogState += 1;
            if (!ConfigureDialog(hDlg, iDialogState))
                iDialogState -= 1;
            break;
        case IDC_CLOSE:
        case DID_CANCEL: // Escape and the close box: the dialog's Cancel, which is Close
            if (gbUpgrading)
                gbCloseAsked = true;
            else
                WinDismissDlg(hDlg, 0);
            break;
        default:
            break;
        }
        return MRFROMLONG(0);

    case WM_IDENTIFY:
        IdentifyAndVerify(hDlg);
        return MRFROMLONG(0);

    case WM_UPGRADE:
        Upgrade(hDlg);
        return MRFROMLONG(0);

    default:
        return WinDefDlgProc(hDlg, ulMsg, mp1, mp2);
    }
}
