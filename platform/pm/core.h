// Inside the window system stand-in: the window records, the queue and the
// state shared by the files of platform/pm. Not for use outside platform/pm.
//
// Invariants:
//  1. Every live window is in State().windows under its handle; a handle is
//     never reused, so a destroyed window's handle finds nothing.
//  2. A window is in its parent's `children` (bottom of the z-order first)
//     exactly while it lives; the desktop (HWND_DESKTOP) is the root.
//  3. Code that calls a window procedure looks the window up again afterwards:
//     the procedure may have destroyed it.
#ifndef UPRAVLO_PLATFORM_PM_CORE_H
#define UPRAVLO_PLATFORM_PM_CORE_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pm/backend.h"
#include "platform/pm/pm.h"

namespace pm {

struct Window {
    HWND hwnd = 0;
    std::string cls;      // class name
    PFNWP proc = nullptr; // window procedure (a dialog's: its dialog procedure)
    HWND parent = 0;
    HWND owner = 0;
    ULONG id = 0;
    std::string text;
    ULONG style = 0; // WS_* and class bits; WS_VISIBLE and WS_DISABLED kept in the flags below
    bool visible = false;
    bool enabled = true;
    LONG x = 0, y = 0, cx = 0, cy = 0; // relative to the parent, origin lower left
    ULONG lastSwp = 0;                 // SWP_* of the last change
    std::vector<uint8_t> words;        // window words
    std::vector<HWND> children;        // bottom of the z-order first
    bool invalid = false;              // a paint is pending
    bool destroying = false;           // WM_DESTROY is being sent
    // Dialogs.
    bool isDialog = false;
    bool dismissed = false;
    ULONG result = 0;
    // Entry fields: caret position, and whether the next character replaces all.
    size_t caret = 0;
    bool selectAll = false;
};

struct Class {
    PFNWP proc = nullptr;
    ULONG style = 0;
    ULONG cbWords = 0;
};

struct State {
    std::map<HWND, std::unique_ptr<Window>> windows; // ordered by creation
    std::map<std::string, Class> classes;
    std::deque<QMSG> queue;
    HWND nextHandle = 0x10000;
    HWND focus = 0;
    std::vector<HWND> modal; // dialogs in modal loops, innermost last
    PFNPMIDLE idle = nullptr;
    PVOID idleCtx = nullptr;
    std::unique_ptr<PmBackend> backend;
};

State& St();
PmBackend& Backend();

// The live window, or null (for 0, the pseudo handles other than the desktop,
// and destroyed windows).
Window* Find(HWND hwnd);
// Makes sure the desktop record exists (after start or WinTerminate).
Window& Desktop();
// The top-level window (child of the desktop) that holds hwnd, or 0.
HWND TopLevelOf(HWND hwnd);
// Puts hwnd into siblings (bottom first) behind hwndInsertBehind: HWND_TOP or an
// unknown handle puts it on top, HWND_BOTTOM at the bottom.
void PlaceInZOrder(std::vector<HWND>& siblings, HWND hwnd, HWND hwndInsertBehind);
// hwnd is ancestor or lies within it.
bool IsWithin(HWND hwnd, HWND ancestor);
// The window and all its ancestors are visible.
bool ShownOnScreen(const Window& w);
// Registers the predefined control classes (once).
void RegisterControlClasses();
// The frame class's procedure, used for dialogs' default processing.
MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Destroys every window and empties the queue (WinTerminate, WinDestroyMsgQueue).
void ResetWindows();

// Result of waiting for the next message.
enum class GetResult {
    Message,     // *pqmsg holds it
    Quit,        // *pqmsg holds WM_QUIT
    Starved,     // the queue is empty and no input can come
    Interrupted, // (modal loops) the innermost modal dialog ended while waiting
};
// Takes the next message (or pending paint) that passes the filter, waiting for
// input when there is none (idle hook first, then the backend).
GetResult GetMessage(QMSG* pqmsg, HWND hwndFilter, ULONG first, ULONG last, bool forModalLoop);

// Fills [x0, x1) x [y0, y1) of the window, clipped to it, through the backend.
void FillClipped(HWND hwnd, int64_t x0, int64_t y0, int64_t x1, int64_t y1, LONG clr);

// Paints a control with the default look (statics, buttons, entry fields, frames).
void PaintControl(Window& w);

// Text with '~' mnemonic markers removed, and the mnemonic character (0 if none).
std::string StripMnemonic(const std::string& text, char* mnemonic);

} // namespace pm

#endif
