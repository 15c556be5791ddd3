// The self-integrity dialog (template 401): checks the installer's own file
// under a posted message, with a gauge over the Cancel button. Checking, then
// Passed (the dialog ends with TRUE by itself) or Failed (the gauge hidden,
// the failure text shown, Cancel in view; Cancel ends the dialog with FALSE).
#include "installer/externs.h"
#include "installer/gauge.h"
#include "installer/resource.h"
#include "installer/shell/silent.h"
#include "installer/strings.h"
#include "installer/upravlo.h"
#include "installer/utils.h"
#include "platform/pm/pm.h"

MRESULT ChecksumDlgProc(HWND hDlg, ULONG ulMsg, MPARAM mp1, MPARAM mp2) {
    static HWND hTotalGauge = NULLHANDLE;

    switch (ulMsg) {
    case WM_INITDLG:
        WinSetDlgItemText(hDlg, IDC_CK_TEXT, MsgString(IDS_VERIFYING));
        SilentStatus(MsgString(IDS_VERIFYING));
        hTotalGauge = ggReplaceWithGauge(hDlg, IDC_CK_GAUGE);
        WinShowWindow(hTotalGauge, TRUE);
        CenterWindow(hDlg);
        WinPostMsg(hDlg, WM_CHECKMODULE, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);

    case WM_CHECKMODULE:
        if (GetModuleChecksum(hDlg, hTotalGauge)) {
            WinDismissDlg(hDlg, TRUE);
            return MRFROMLONG(TRUE);
        }
        WinSetDlgItemText(hDlg, IDC_CK_TEXT, MsgString(IDS_INTEGRITY_FAILED));
        WinShowWindow(hTotalGauge, FALSE);
        WinShowWindow(WinWindowFromID(hDlg, IDC_CK_TEXT), TRUE);
        SilentStatus(MsgString(IDS_INTEGRITY_FAILED));
        if (IsSilent()) // nobody is there to press Cancel
            WinPostMsg(hDlg, WM_COMMAND, MPFROMSHORT(IDC_CK_CANCEL), MPVOID);
        return MRFROMLONG(FALSE);

    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == IDC_CK_CANCEL)
            WinDismissDlg(hDlg, FALSE);
        return WinDefDlgProc(hDlg, ulMsg, mp1, mp2);

    default:
        return WinDefDlgProc(hDlg, ulMsg, mp1, mp2);
    }
}
