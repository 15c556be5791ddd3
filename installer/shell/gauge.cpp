// The "GASGAUGE" control: a horizontal bar filled from the left in blue, the
// rest white, with the percentage of filled pixels written across it in black.
// Driven by two synchronous commands (GG_SETLIMIT, GG_SETPOSITION); its four
// values live in the window words:
//
//   offset 0  limit      the value that means complete (100 when created)
//   offset 4  position   the progress so far, never above the limit (0 when created)
//   offset 8  width      of the window in pixels
//   offset 12 height     of the window in pixels
//   offset 16 painted    the filled width the last paint drew, plus 1; 0 when
//                        the look has changed since (a new limit or size)
//
// GG_SETPOSITION paints before it returns only when the bar would look
// different from its last paint: a run of 50,000 files moves its gauges
// 50,000 times but changes their look a few hundred times.
#include "installer/gauge.h"

#include <cstdio>
#include <cstring>

#include "installer/resource.h"
#include "platform/pm/pm.h"

namespace {

constexpr LONG kLimit = 0;
constexpr LONG kPosition = 4;
constexpr LONG kWidth = 8;
constexpr LONG kHeight = 12;
constexpr LONG kPainted = 16;
constexpr ULONG kWindowWords = 20;

// v taken as a single-precision number with its low bits truncated: values up
// to 2^24 are exact, larger ones keep their 24 leading significant bits (the
// conversion itself would round to nearest instead).
float ToSingle(ULONG v) {
    int bits = 0;
    for (ULONG t = v; t != 0; t >>= 1)
        ++bits;
    if (bits > 24) {
        int drop = bits - 24;
        v = (v >> drop) << drop;
    }
    return static_cast<float>(v);
}

// Columns to fill: position / limit * width, the three values single-precision,
// quotient and product in extended precision, truncated, at most the width.
// A limit of 0 (position 0 as well) fills nothing.
ULONG FilledWidth(ULONG dwLimit, ULONG dwPosition, ULONG dwWidth) {
    if (dwLimit == 0)
        return 0;
    long double quotient = static_cast<long double>(ToSingle(dwPosition)) /
                           static_cast<long double>(ToSingle(dwLimit));
    long double product = quotient * static_cast<long double>(ToSingle(dwWidth));
    ULONG dwFilled =
        product >= static_cast<long double>(dwWidth) ? dwWidth : static_cast<ULONG>(product);
    return dwFilled;
}

void Paint(HWND hWnd) {
    ULONG dwLimit = WinQueryWindowULong(hWnd, kLimit);
    ULONG dwPosition = WinQueryWindowULong(hWnd, kPosition);
    ULONG dwWidth = WinQueryWindowULong(hWnd, kWidth);
    ULONG dwHeight = WinQueryWindowULong(hWnd, kHeight);
    ULONG dwFilled = FilledWidth(dwLimit, dwPosition, dwWidth);
    WinSetWindowULong(hWnd, kPainted, dwFilled + 1);

    HPS hps = WinBeginPaint(hWnd, NULLHANDLE, nullptr);
    LONG lSaved = GpiSavePS(hps);

    // Both corners belong to a box; the white box starts on the last blue
    // column, so exactly dwFilled columns stay blue.
    POINTL ptl = {0, 0};
    GpiSetColor(hps, CLR_BLUE);
    GpiSetPattern(hps, PATSYM_SOLID);
    GpiMove(hps, &ptl);
    ptl = {static_cast<LONG>(dwFilled), static_cast<LONG>(dwHeight)};
    GpiBox(hps, DRO_OUTLINEFILL, &ptl, 0, 0);
    if (dwFilled < dwWidth) {
        GpiSetColor(hps, CLR_WHITE);
        ptl = {static_cast<LONG>(dwFilled), 0};
        GpiMove(hps, &ptl);
        ptl = {static_cast<LONG>(dwWidth), static_cast<LONG>(dwHeight)};
        GpiBox(hps, DRO_OUTLINEFILL, &ptl, 0, 0);
    }

    // The text tells the filled pixels, not position and limit.
    char chBuffer[6];
    if (dwWidth == 0)
        std::snprintf(chBuffer, sizeof chBuffer, "100%%");
    else
        std::snprintf(chBuffer, sizeof chBuffer, "%d%%",
                      static_cast<int>(dwFilled * 100 / dwWidth));

    // Start half an average character left of the centre, baseline half an
    // x-height below it.
    FONTMETRICS fm;
    std::memset(&fm, 0, sizeof fm);
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    ULONG xTextWidth = static_cast<ULONG>(fm.lAveCharWidth);
    LONG yTextHeight = fm.lXHeight;
    ptl.x = static_cast<LONG>((dwWidth - xTextWidth) / 2);
    ptl.y = (static_cast<LONG>(dwHeight) - yTextHeight) / 2;
    GpiSetColor(hps, CLR_BLACK);
    GpiCharStringAt(hps, &ptl, static_cast<LONG>(std::strlen(chBuffer)), chBuffer);

    GpiRestorePS(hps, lSaved);
    WinEndPaint(hps);
}

void Command(HWND hWnd, USHORT usCmd, ULONG dwValue) {
    switch (usCmd) {
    case GG_SETLIMIT:
        WinSetWindowULong(hWnd, kLimit, dwValue);
        if (WinQueryWindowULong(hWnd, kPosition) > dwValue)
            WinSetWindowULong(hWnd, kPosition, dwValue);
        WinSetWindowULong(hWnd, kPainted, 0);
        WinInvalidateRect(hWnd, nullptr, FALSE);
        break;
    case GG_SETPOSITION: {
        ULONG dwLimit = WinQueryWindowULong(hWnd, kLimit);
        ULONG dwPosition = dwValue > dwLimit ? dwLimit : dwValue;
        WinSetWindowULong(hWnd, kPosition, dwPosition);
        ULONG dwFilled = FilledWidth(dwLimit, dwPosition, WinQueryWindowULong(hWnd, kWidth));
        if (WinQueryWindowULong(hWnd, kPainted) == dwFilled + 1)
            break; // the bar already shows this
        // Painted before the command returns: the caller keeps the thread busy.
        WinInvalidateRect(hWnd, nullptr, FALSE);
        WinSendMsg(hWnd, WM_PAINT, MPVOID, MPVOID);
        break;
    }
    default:
        break;
    }
}

} // namespace

BOOL ggRegisterGasGauge(HAB hab) {
    return WinRegisterClass(hab, GAUGE_CLASS, GasGaugeWinProc, 0, kWindowWords);
}

HWND ggReplaceWithGauge(HWND hDlg, ULONG ctrlID) {
    HWND hwndStatic = WinWindowFromID(hDlg, ctrlID);
    SWP swp;
    std::memset(&swp, 0, sizeof swp);
    WinQueryWindowPos(hwndStatic, &swp);
    WinShowWindow(hwndStatic, FALSE);
    HWND hwndGauge = WinCreateWindow(hDlg, GAUGE_CLASS, "", 0, swp.x, swp.y, swp.cx + 1, swp.cy + 1,
                                     hDlg, HWND_TOP, GAUGE_ID, nullptr, nullptr);
    return hwndGauge;
}

MRESULT GasGaugeWinProc(HWND hWnd, ULONG wMsg, MPARAM wParam, MPARAM lParam) {
    switch (wMsg) {
    case WM_CREATE: {
        SWP swp;
        std::memset(&swp, 0, sizeof swp);
        WinQueryWindowPos(hWnd, &swp);
        WinSetWindowULong(hWnd, kLimit, 100);
        WinSetWindowULong(hWnd, kPosition, 0);
        WinSetWindowULong(hWnd, kWidth, static_cast<ULONG>(swp.cx));
        WinSetWindowULong(hWnd, kHeight, static_cast<ULONG>(swp.cy));
        WinSetWindowULong(hWnd, kPainted, 0);
        return WinDefWindowProc(hWnd, wMsg, wParam, lParam);
    }
    case WM_SIZE:
        WinSetWindowULong(hWnd, kWidth, SHORT1FROMMP(lParam));
        WinSetWindowULong(hWnd, kHeight, SHORT2FROMMP(lParam));
        WinSetWindowULong(hWnd, kPainted, 0);
        return MRFROMLONG(0);
    case WM_COMMAND:
        Command(hWnd, SHORT1FROMMP(wParam), LONGFROMMP(lParam));
        return MRFROMLONG(0);
    case WM_PAINT:
        Paint(hWnd);
        return MRFROMLONG(0);
    default:
        return WinDefWindowProc(hWnd, wMsg, wParam, lParam);
    }
}
