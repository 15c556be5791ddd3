// The window demonstration's Win32 side: what a dialog shows on screen, read
// back through Win32 (GetWindowTextW, IsWindowVisible, IsWindowEnabled,
// GetFocus, GetWindowRect) into state.txt, a trace of events into trace.txt,
// both in the current folder for the test script to read, and the waits the
// script releases. Numbers and strings only (windows.h and os2.h do not go
// together; see platform/pm/win32/native.h).
#ifndef UPRAVLO_TESTS_WINDOWS_WINDOW_WIN32_READBACK_H
#define UPRAVLO_TESTS_WINDOWS_WINDOW_WIN32_READBACK_H

#include <cstdint>
#include <string>
#include <vector>

// One control of the dialog: a name for the script (its id) and its Win32 window.
struct ShownControl {
    std::string name;
    uintptr_t native;
};

// Rewrites state.txt (as a whole) when what the dialog shows differs from the
// last state written: `head` lines first, then the dialog's title, outer and
// client rectangles on the screen and DPI, one line per control (class,
// visible, enabled, focus, rectangle on the screen, text), then `tail` lines.
// True when it was rewritten.
bool WriteState(const std::vector<std::string>& head, uintptr_t nativeDialog,
                const std::vector<ShownControl>& controls, const std::vector<std::string>& tail);

// Appends one line to trace.txt.
void Trace(const std::string& line);

// Holds the thread, as long work would, until the script creates the file
// `name` in the current folder (then removed), or for 120 s; `busy` is called
// every 20 ms meanwhile (work that goes on: a gauge that repaints).
void HoldUntilReleased(const char* name, void (*busy)(void*), void* ctx);

// True, once, when the script has created the file `name` (then removed).
bool TakeRelease(const char* name);

// When the script asks for it (the file "repaint"), the whole window painted
// anew, at once: what the screen shows then is what it should have shown.
void RepaintIfAsked(uintptr_t nativeTop);

// A thread timer: the message loop wakes this often, even without input.
void WakeEvery(unsigned milliseconds);

// What Windows sends a window that has come onto a monitor with `dpi`.
void SendDpiChange(uintptr_t nativeTop, uint32_t dpi);

// The thread's DPI awareness: "per-monitor", "system" or "unaware".
std::string DpiAwareness();

#endif
