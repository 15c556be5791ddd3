// Inside the Win32 half of the window backend (native_*.cpp): the state its
// files share. Includes windows.h, so never os2.h (see native.h).
#ifndef UPRAVLO_PLATFORM_PM_WIN32_NATIVE_STATE_H
#define UPRAVLO_PLATFORM_PM_WIN32_NATIVE_STATE_H

#include <deque>
#include <map>
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/pm/win32/native.h"

namespace pm::win32 {

// A window that this half made: a top-level dialog or one of its controls.
struct NativeRecord {
    CoreWindow core = 0;
    bool top = false;
    ControlLook look;          // controls
    HWND focus = nullptr;      // top-level windows: the focus it keeps
    bool holdSession = false;  // top-level windows: the end of the session refused
    HBITMAP picture = nullptr; // surfaces: the last paint, at pictureCx x pictureCy
    int32_t pictureCx = 0, pictureCy = 0;
};

struct NativeState {
    HINSTANCE instance = nullptr;
    UINT dpi = 96;
    HFONT font = nullptr;
    FontInfo fontInfo;
    std::map<HWND, NativeRecord> windows;
    std::deque<Input> inputs;
    bool quit = false;       // WM_QUIT was taken from the queue
    int quiet = 0;           // > 0: changes made for the core are not the user's input
    bool mouseInput = false; // the message being handled came from the mouse
    Cursor cursor = Cursor::Arrow;
    bool cursorVisible = true;
};

NativeState& Native();
// The record of a window this half made, or null.
NativeRecord* RecordOf(HWND hwnd);

// UTF-8 to UTF-16 for the system: invalid bytes become U+FFFD.
std::wstring Wide(std::string_view utf8);

// An input of that type for that window of the core.
inline Input InputOf(Input::Type type, CoreWindow window, bool mouse = false, Key key = Key::Tab) {
    Input in;
    in.type = type;
    in.window = window;
    in.mouse = mouse;
    in.key = key;
    return in;
}

// Queues the user's input for the core (dropped beyond a bound, while the core is busy).
void RecordInput(const Input& input);

// The program's icon, side x side pixels (cached); null when it cannot be made.
HICON ProgramIcon(int side);

// The window procedure of the top-level dialogs and of the surfaces.
INT_PTR CALLBACK TopDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SurfaceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
extern const wchar_t kSurfaceClass[];

// Sets the focus within a top-level window as a dialog does, without
// recording it as input.
void FocusQuietly(HWND top, HWND target);

} // namespace pm::win32

#endif
