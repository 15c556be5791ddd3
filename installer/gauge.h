// The "GASGAUGE" progress bar control.
#ifndef UPRAVLO_INSTALLER_GAUGE_H
#define UPRAVLO_INSTALLER_GAUGE_H

#include "platform/os2.h"

#define GAUGE_CLASS "GASGAUGE"

BOOL ggRegisterGasGauge(HAB hab);
// A new, hidden gauge in place of the static control ctrlID of hDlg, which is hidden.
HWND ggReplaceWithGauge(HWND hDlg, ULONG ctrlID);
MRESULT GasGaugeWinProc(HWND hWnd, ULONG wMsg, MPARAM wParam, MPARAM lParam);

#endif
