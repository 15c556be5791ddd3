// The window system's backend: the parts that touch a screen. The window core
// (platform/pm/*.cpp) keeps every window, message and dialog semantic; a
// backend only measures, draws, shows top-level windows, and turns the user's
// input into the core's input calls (PmInputClick, PmInputChar, PmInputClose,
// WinInvalidateRect for an exposed window) from WaitForInput.
//
// Coordinates are pixels with the origin at the lower left, relative to the
// window named; rectangles include xLeft/yBottom and exclude xRight/yTop.
// Colours are the CLR_* values of os2.h (PmColorToRgb maps them to RGB).
//
// The headless backend is installed by default. It keeps a raster of colours
// per window and a record of the texts drawn, has fixed font metrics (average
// character width 6, character height 13: ascender 10 + descender 3, x-height 7)
// and a 1024 x 768 screen, and can wait for no input: with no idle hook,
// a modal loop with nothing to do ends (see PmSetIdleHook in pm.h).
#ifndef UPRAVLO_PLATFORM_PM_BACKEND_H
#define UPRAVLO_PLATFORM_PM_BACKEND_H

#include <cstddef>
#include <memory>

#include "platform/os2.h"

class PmBackend {
  public:
    virtual ~PmBackend() = default;

    // ---- Measures ----
    virtual void ScreenSize(LONG* pcx, LONG* pcy) = 0;
    // Metrics of the one font (dialogs, controls and presentation spaces).
    virtual void FontMetrics(FONTMETRICS* pfm) = 0;
    // Width in pixels of cch characters of the font.
    virtual LONG TextWidth(const char* pch, size_t cch) = 0;
    // Dialog units to pixels: x unit = average character width / 4, y unit =
    // character height (lMaxBaselineExt) / 8, truncated.
    virtual POINTL DialogUnitsToPixels(LONG x, LONG y);

    // ---- Top-level windows (children of the desktop) ----
    virtual void NativeCreate(HWND) {}
    virtual void NativeDestroy(HWND) {}
    virtual void NativeShow(HWND, BOOL) {}
    virtual void NativeGeometry(HWND) {} // moved or sized: WinQueryWindowPos has the new place
    virtual void NativeTitle(HWND) {}    // WinQueryWindowText has the new title

    // ---- Drawing, between BeginPaint and EndPaint of the window ----
    virtual void BeginPaint(HWND) {}
    virtual void EndPaint(HWND) {}
    virtual void FillRect(HWND hwnd, const RECTL& rcl, LONG clr) = 0;
    // Text with its baseline starting at (x, y).
    virtual void DrawText(HWND hwnd, LONG x, LONG y, const char* pch, size_t cch, LONG clr) = 0;
    // Any window is gone: drop what the backend keeps for it.
    virtual void WindowDestroyed(HWND) {}

    // ---- Input ----
    // Waits for the user's input and hands it to the core (which posts messages).
    // FALSE when no input can ever come (headless).
    virtual BOOL WaitForInput() = 0;
    // A message box with no responder installed: the MBID_* of the user's answer.
    virtual ULONG MessageBox(PCSZ pszText, PCSZ pszCaption, ULONG flStyle) = 0;
    // The mouse pointer's shape (SPTR_*) and visibility changed.
    virtual void SetPointer(LONG, BOOL) {}

    // ---- Hooks of a backend with a look of its own (the headless one keeps the defaults) ----
    // A predefined control (frame, static text or icon, push button, entry field)
    // is painted, between BeginPaint and EndPaint: TRUE when the backend drew it
    // itself from the window's record (class, text, style, state, focus, caret),
    // FALSE for the core's default look.
    virtual BOOL PaintControl(HWND) { return FALSE; }
    // Hands the input that has already arrived to the core, without waiting.
    // WinPeekMsg calls it first, so that a loop that only peeks sees the input.
    virtual void PollInput() {}
    // The end of the session is held off for the top-level window, with this
    // reason (PmHoldSessionEnd), or no longer (null).
    virtual void HoldSessionEnd(HWND, PCSZ) {}
};

// Installs a backend (null: the headless one). Windows that exist keep living;
// install before the first window is made.
void PmSetBackend(std::unique_ptr<PmBackend> backend);
PmBackend& PmGetBackend(void);

// 0x00RRGGBB of a CLR_* colour (CLR_DEFAULT: black, CLR_BACKGROUND: white).
ULONG PmColorToRgb(LONG clr);

#endif
