// The Win32 half of the window backend: real windows, native controls, GDI,
// the dialog font, message boxes and the Win32 message queue.
//
// The backend (win32_backend.cpp) holds the core's window records and tells
// this half what to show; this half records the user's input until the
// backend hands it to the core (NativeTakeInput). Its window procedures only
// record, so no Win32 message loop (a message box's, the pump's while the core
// is busy) ever runs a procedure of the core.
//
// The two halves meet in this header, which names no type of either system:
// os2.h and windows.h declare the same names (HWND, BOOL, WM_*, MB_*) with
// other meanings, so no file includes both. Windows are passed as numbers:
// a CoreWindow is the core's HWND, a NativeWindow Win32's HWND.
#ifndef UPRAVLO_PLATFORM_PM_WIN32_NATIVE_H
#define UPRAVLO_PLATFORM_PM_WIN32_NATIVE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pm/win32/layout.h"

namespace pm::win32 {

using CoreWindow = uintptr_t;
using NativeWindow = uintptr_t; // 0: none

// ---- What a window is made as (fixed for its life) ----

enum class ControlKind {
    PushButton, // BUTTON
    Entry,      // EDIT, one line
    Text,       // STATIC text
    Icon,       // the program's icon, drawn to the control's size
    Surface,    // a window that paints itself (the gauge): shows its last paint
};

struct ControlLook {
    ControlKind kind = ControlKind::Text;
    uint16_t id = 0;            // control id (GetDlgCtrlID)
    bool tabStop = false;       // WS_TABSTOP
    bool defaultButton = false; // push button: the dialog's default button
    bool wordWrap = false;      // text: broken into lines at blanks
    bool centred = false;       // text: each line centred across
    bool vcentred = false;      // text: one line, centred down
    bool mnemonic = false;      // text: "&" marks a mnemonic (else it shows as "&")
    bool margin = false;        // entry field: a sunken border around its text area
};

struct TopLook {
    bool titleBar = false;   // a caption with the title
    bool systemMenu = false; // the caption's menu and close box
    bool border = false;     // a dialog border
};

// ---- Measures ----

// The dialog font: the system's message font (NONCLIENTMETRICS lfMessageFont,
// "Segoe UI" 9 points on Windows 10 and 11) at the current DPI.
struct FontInfo {
    std::string face;      // UTF-8
    int32_t height = 0;    // tmHeight: the dialog base unit down
    int32_t ascent = 0;    // above the baseline
    int32_t descent = 0;   // below the baseline
    int32_t xHeight = 0;   // a lower-case x
    int32_t baseUnitX = 0; // the dialog base unit across (average character width)
    int32_t maxCharWidth = 0;
    int32_t emHeight = 0;
};

// Registers the window classes and makes the dialog font at the DPI of the
// primary monitor. False, with the reason, when no window can be shown: the
// process runs on a window station without a display (a service), or a class
// or the font cannot be made.
bool NativeOpen(std::string* why);
uint32_t NativeDpi();
// The dialog font remade for `dpi`; every control gets it.
void NativeSetDpi(uint32_t dpi);
const FontInfo& NativeFont();
// Width in pixels of the text in the dialog font (UTF-8; invalid bytes count
// as U+FFFD).
int32_t NativeTextWidth(std::string_view utf8);
// The primary monitor's work area, in pixels.
Box NativeWorkArea();

// ---- Windows ----

// A hidden top-level window (a Win32 dialog) for the core's top-level window.
NativeWindow NativeMakeTop(CoreWindow core, const TopLook& look);
void NativeSetTitle(NativeWindow top, std::string_view utf8);
// The client area at `client` on the screen; the frame goes around it.
void NativePlaceTop(NativeWindow top, const Box& client);
// Shown (and made the active window) or hidden.
void NativeShowTop(NativeWindow top, bool show);
// A hidden, enabled control inside `parent` (a top-level window or a control).
NativeWindow NativeMakeControl(NativeWindow parent, CoreWindow core, const ControlLook& look);
void NativeSetText(NativeWindow window, std::string_view utf8);
std::string NativeText(NativeWindow window);
// The control's place within its parent; an entry field with a margin puts its
// border around this box.
void NativePlace(NativeWindow control, const Box& box);
void NativeShow(NativeWindow control, bool show);
void NativeEnable(NativeWindow window, bool enable);
// The z-order of siblings, the topmost first.
void NativeStack(const std::vector<NativeWindow>& topFirst);
// The window and everything inside it.
void NativeDestroy(NativeWindow window);

// The keyboard focus within top: `target` is one of its controls, or top itself
// for none. Kept as the window's focus, which it gets back whenever it becomes
// the active window. Moved as a dialog moves it (the focused push button
// becomes the default one, an entry field's text is selected) and not
// recorded as the user's input.
void NativeFocus(NativeWindow top, NativeWindow target);
NativeWindow NativeFocusNow();
bool NativeIsActive(NativeWindow top);

// ---- Painting ----

// One drawing call of a surface's paint, in its pixels (origin top left).
struct DrawCall {
    bool text = false;
    int32_t x0 = 0, y0 = 0; // a fill: its top left corner; a text: the start of its baseline
    int32_t x1 = 0, y1 = 0; // a fill: its bottom right corner, outside it
    uint32_t rgb = 0;       // 0x00RRGGBB
    std::string utf8;       // a text
};
// The picture of a surface (or of a top-level window that paints itself),
// cx by cy pixels, drawn by GDI and put on screen before this returns.
void NativeDraw(NativeWindow window, int32_t cx, int32_t cy, const std::vector<DrawCall>& calls);
// Whatever the top-level window and its controls still have to paint is
// painted now (the core may keep the thread busy after this); after a change
// of layout, all of it.
void NativeFlush(NativeWindow top, bool layout);

// ---- Input ----

enum class Key { Tab, BackTab, Enter, Escape };

// The user's input as the native windows saw it, oldest first.
struct Input {
    enum class Type {
        Press,  // a push button was pressed (mouse, Space, Enter, Alt+letter)
        Key,    // a dialog key for the core: Tab, Shift+Tab, Enter, Escape
        Close,  // the close box or Alt+F4 of a top-level window
        Focus,  // the user put the focus on a control
        Edited, // the user changed an entry field's text
        Dpi,    // a top-level window came onto a monitor with another DPI
    } type = Type::Press;
    CoreWindow window = 0; // the control, or the top-level window (Key: the dialog)
    bool mouse = false;    // Press: by the mouse
    Key key = Key::Tab;    // Key
    uint32_t dpi = 0;      // Dpi: the new DPI
    Box suggested;         // Dpi: the outer rectangle Windows suggests
};

// Handles the messages of the thread's Win32 queue: with `wait`, waits for
// one first. Dialog keys go through IsDialogMessage, except Tab and the
// arrows between controls, which follow the core's tab order. False when the
// queue held WM_QUIT (then no input can come).
bool NativePump(bool wait);
bool NativeHasInput();
std::vector<Input> NativeTakeInput();
// A top-level window is shown: input can come.
bool NativeAnyTopShown();

// ---- The end of the session ----

// While `hold`, the top-level window refuses the end of the user's session
// (WM_QUERYENDSESSION) and gives the system the reason to show; else it lets
// the session end.
void NativeHoldSessionEnd(NativeWindow top, bool hold, std::string_view reason);

// ---- Message boxes and the pointer ----

enum class Buttons { Ok, OkCancel, YesNo };
enum class BoxIcon { None, Error, Warning, Information, Question };
enum class Answer { Ok, Cancel, Yes, No, Failed };
struct BoxLook {
    Buttons buttons = Buttons::Ok;
    BoxIcon icon = BoxIcon::None;
};
// MessageBoxW, owned by `owner` (disabled while the box is up) or by none.
Answer NativeMessageBox(std::string_view text, std::string_view caption, const BoxLook& look,
                        NativeWindow owner);
// The MB_* flags of MessageBoxW for the box, and the answer for its result.
uint32_t NativeMessageBoxFlags(const BoxLook& look, bool owned);
Answer NativeAnswerOf(int32_t result);

enum class Cursor { Arrow, Text, Wait };
// The mouse pointer over the program's windows.
void NativeSetCursor(Cursor cursor, bool visible);

} // namespace pm::win32

#endif
