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

// ---- More constants of the old platform ----------------------------------------------------------
// Predefined window classes (the controls of the dialog templates).
#define WC_FRAME "#1"
#define WC_BUTTON "#3"
#define WC_STATIC "#5"
#define WC_ENTRYFIELD "#6"

// WinQueryWindowULong: the window's style, WS_VISIBLE and WS_DISABLED as they are now.
#define QWL_STYLE (-2)

// Push button: pressed as a click would (a disabled button ignores it).
#define BM_CLICK 0x0120
// WM_COMMAND of a control: mp1 low 16 bits the id; mp2 low 16 bits the source,
// high 16 bits TRUE for the mouse.
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_OTHER 3

// WM_CHAR: mp1 low 16 bits KC_* flags; mp2 low 16 bits the character, high 16 bits VK_*.
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_RIGHT 0x17
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E

// Colours that the controls paint with.
#define CLR_DARKGRAY 8L
#define CLR_PALEGRAY 15L

// ==== Not old-platform calls: for the installer's tables, tests and backends ====================
#include <string>
#include <vector>

// One control of a dialog template. Positions and sizes are in dialog units,
// (x, y) the lower left corner within the dialog.
typedef struct _PMDLGITEM {
    PCSZ pszClass; // WC_* or a registered class
    ULONG id;      // window id
    PCSZ pszText;  // window text
    LONG x, y;     // lower left corner
    LONG cx, cy;   // width, height
    ULONG flStyle; // WS_* (WS_VISIBLE: shown at creation) and the class's own style bits
} PMDLGITEM;

// A dialog template: the frame and its controls, created in table order (the
// first at the bottom of the z-order).
typedef struct _PMDLGTEMPLATE {
    ULONG id;               // the frame's window id
    PCSZ pszTitle;          // title bar text
    LONG x, y, cx, cy;      // the frame, in dialog units, relative to the parent
    ULONG flStyle;          // WS_* of the frame
    ULONG flFrame;          // FCF_* frame creation flags
    const PMDLGITEM* pItems; // the controls
    ULONG cItems;
} PMDLGTEMPLATE;

// Makes template idDlg known to WinDlgBox (module 0); the table must outlive its
// use. Registering an id again replaces the template. FALSE for a null template.
BOOL PmRegisterDialogTemplate(ULONG idDlg, const PMDLGTEMPLATE* pTemplate);

// The dialog whose modal loop runs innermost, or 0.
HWND PmModalDialog(void);

// Idle hook: called whenever the queue is empty and a modal loop (or WinGetMsg)
// would wait for input, before the backend is asked for input. It may drive the
// dialogs like a user (set texts, press buttons, post messages, dismiss); it
// returns FALSE when it has nothing more to do. With the headless backend, a wait
// that the hook cannot end (no hook, the hook returns FALSE, or 10000 calls in a
// row that bring no message) writes a note to stderr and ends: WinGetMsg returns
// FALSE with a WM_QUIT record (nothing is posted), a modal dialog ends with
// DID_ERROR. Null removes the hook.
typedef BOOL (*PFNPMIDLE)(PVOID pCtx);
void PmSetIdleHook(PFNPMIDLE pfnIdle, PVOID pCtx);

// Message-box responder: when installed, it answers every WinMessageBox (with any
// backend) and returns an MBID_*. Without one the backend asks the user; the
// headless backend answers MBID_OK for MB_OK, MBID_CANCEL for MB_OKCANCEL and
// MBID_NO for MB_YESNO, and notes each box on stderr. Null removes the responder.
typedef ULONG (*PFNPMMSGBOX)(PCSZ pszText, PCSZ pszCaption, ULONG flStyle, PVOID pCtx);
void PmSetMessageBoxResponder(PFNPMMSGBOX pfnResponder, PVOID pCtx);

// Every message box shown since the start (or the last clear), in order.
struct PmMessageBoxRecord {
    std::string text;
    std::string caption;
    HWND hwndOwner;
    ULONG idWindow;
    ULONG flStyle;
    ULONG answer; // the MBID_* returned
};
const std::vector<PmMessageBoxRecord>& PmMessageBoxes(void);
void PmClearMessageBoxes(void);

// Input as the user gives it (backends call these; tests may too). Each turns the
// input into the messages of the old platform and posts them.
// Press a push button (BM_CLICK): TRUE when it posted its WM_COMMAND.
BOOL PmPressButton(HWND hwndButton);
// A mouse click at (x, y) in the top-level window: the topmost visible window
// there takes it; an enabled push button posts its command, an entry field takes
// the focus. TRUE when a window took it.
BOOL PmInputClick(HWND hwndTop, LONG x, LONG y);
// A key for the focus window: posts WM_CHAR (fs: KC_*, ch: character, vk: VK_*).
BOOL PmInputChar(ULONG fs, ULONG ch, ULONG vk);
// The close box of a top-level window: posts WM_CLOSE.
BOOL PmInputClose(HWND hwndTop);
// TRUE while the mouse pointer is shown (WinShowPointer).
BOOL PmIsPointerVisible(void);

// Holds off the end of the user's session while files are changed: a system
// that asks its programs before the session ends is refused, and shown the
// reason, for as long as the top-level window holds it; a null reason lets
// the session end again. One hold at a time (a new one replaces it).
void PmHoldSessionEnd(HWND hwndTop, PCSZ pszReason);
// The reason of the hold in force, or null.
PCSZ PmSessionEndHeld(void);

// Headless backend: what the last paints drew. The colour (CLR_*) of pixel (x, y)
// of the window's raster (origin lower left), CLR_BACKGROUND where nothing was
// drawn, PMH_NOPIXEL outside the window or with another backend.
#define PMH_NOPIXEL (-255L)
LONG PmHeadlessPixel(HWND hwnd, LONG x, LONG y);
// The texts drawn into the window since its last WinBeginPaint, in order.
struct PmTextRecord {
    std::string text;
    LONG x, y; // start of the baseline
    LONG clr;
};
std::vector<PmTextRecord> PmHeadlessTexts(HWND hwnd);

#endif
