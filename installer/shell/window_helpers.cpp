// Window helpers of the wizard and the integrity dialog: centring a window on
// the screen and the wait pointer.
#include "installer/utils.h"
#include "platform/pm/pm.h"

// Moves hWnd to the centre of the screen, its size unchanged, and shows it. A
// window larger than the screen gets a negative position.
void CenterWindow(HWND hWnd) {
    LONG iSysScreenX = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG iSysScreenY = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    RECTL rectWin = {0, 0, 0, 0};
    WinQueryWindowRect(hWnd, &rectWin);
    LONG iWindowX = rectWin.xRight - rectWin.xLeft;
    LONG iWindowY = rectWin.yTop - rectWin.yBottom;
    LONG iWindowXPos = (iSysScreenX - iWindowX) / 2;
    LONG iWindowYPos = (iSysScreenY - iWindowY) / 2;
    WinSetWindowPos(hWnd, NULLHANDLE, iWindowXPos, iWindowYPos, 0, 0, SWP_MOVE | SWP_SHOW);
}

namespace {

void SetSystemPointer(LONG iPointer) {
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, iPointer, FALSE));
    WinShowPointer(HWND_DESKTOP, TRUE);
}

} // namespace

void StartWaitCursor(void) {
    SetSystemPointer(SPTR_WAIT);
}

void EndWaitCursor(void) {
    SetSystemPointer(SPTR_ARROW);
}
