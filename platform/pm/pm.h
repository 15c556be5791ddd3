// The window system stand-in: windows, classes and window words, one message
// queue, modal dialogs from templates, message boxes, the string table, mouse
// pointers and painting through a presentation space. One thread, one queue.
// What touches a screen is done by a backend (platform/pm/backend.h): headless
// for tests and silent runs, FLTK for real windows.
#ifndef UPRAVLO_PLATFORM_PM_H
#define UPRAVLO_PLATFORM_PM_H

#include "platform/os2.h"

// ---- Set-up -----------------------------------------------------------------------------------------
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);

// ---- Classes and windows ------------------------------------------------------------------------------
// cbWindowData bytes of window words, zero-filled, per window of the class.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
// Sends WM_CREATE (mp1: pCtlData, mp2: null) before it returns; position and size in
// pixels relative to the parent, origin lower left. Predefined classes: the
// static, button and entry-field controls of the dialog templates.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                     LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
BOOL WinDestroyWindow(HWND hwnd);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
BOOL WinIsWindow(HAB hab, HWND hwnd);
// Window words: index is a byte offset; out of range gives 0 / FALSE.
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);

// ---- Texts, visibility, state ------------------------------------------------------------------------------
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Copies at most cchBufferMax - 1 characters and a terminator; returns the count copied.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
HWND WinQueryFocus(HWND hwndDesktop);

// ---- Position and size -------------------------------------------------------------------------------------
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

// ---- Messages --------------------------------------------------------------------------------------------------
// WinSendMsg calls the window procedure at once; to a null or destroyed window it does nothing.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Appends to the thread's queue; FALSE for a destroyed window (HWND 0 is allowed: a queue message).
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Looks at (PM_NOREMOVE) or takes (PM_REMOVE) the next message; FALSE when there is none.
// A pending paint counts as a message (WM_PAINT) when the queue is otherwise empty.
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl);
// Takes the next message, waiting for input when the queue is empty; FALSE for WM_QUIT.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Dialogs and message boxes ------------------------------------------------------------------------------
// Builds the dialog from template idDlg (a table compiled into the installer, registered
// with PmRegisterDialogTemplate), sends WM_INITDLG (mp2: pCreateParams) and runs a modal
// loop until WinDismissDlg; returns that result, or DID_ERROR when there is no template.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Modal; returns the MBID_* of the button pressed (headless: the installed responder's answer).
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

// ---- String table -------------------------------------------------------------------------------------------
// String `id` of the running executable's string table (payload store block RT_STRING, 1):
// at most cchMax - 1 characters and a terminator; the count copied, 0 for an empty or
// missing string.
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);

// ---- Pointers -------------------------------------------------------------------------------------------------
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
BOOL WinShowPointer(HWND hwndDesktop, BOOL fShow);
HPOINTER WinQueryPointer(HWND hwndDesktop);

// ---- Painting -------------------------------------------------------------------------------------------------
// Marks the window for painting (prcl null: all of it).
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);

LONG GpiSavePS(HPS hps);
BOOL GpiRestorePS(HPS hps, LONG lPSid);
BOOL GpiSetColor(HPS hps, LONG lColor);
BOOL GpiSetPattern(HPS hps, LONG lPatternSymbol);
BOOL GpiMove(HPS hps, PPOINTL pptlPoint);
// Box from the current position to pptlPoint, both corners included.
LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG lHRound, LONG lVRound);
LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCSZ pchString);
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);

#endif
