// Geometry of the Win32 window backend: the core's pixels (origin lower left,
// relative to the parent) against Win32's (origin top left), dialog units as
// Windows converts them, and lengths carried from one DPI to another. Plain
// arithmetic, no system header.
#ifndef UPRAVLO_PLATFORM_PM_WIN32_LAYOUT_H
#define UPRAVLO_PLATFORM_PM_WIN32_LAYOUT_H

#include <cstdint>

namespace pm::win32 {

// A rectangle in Win32's pixels: its top left corner and its size.
struct Box {
    int32_t x = 0, y = 0;   // top left corner
    int32_t cx = 0, cy = 0; // width, height
    bool operator==(const Box&) const = default;
};

// a * b / c rounded to the nearest integer, halves away from zero, as Win32's
// MulDiv; -1 when c is 0 or the result does not fit in 32 bits (MulDiv's
// answer too).
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

// The core window at (x, y), cx by cy pixels, inside a parent parentCy pixels
// high: the same place with the y axis pointing down.
Box FlipToTopLeft(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t parentCy);

// A top-level core window's client area on the screen: the core places it at
// (x, y) of the work area, origin the work area's lower left corner.
Box ClientOnScreen(int32_t x, int32_t y, int32_t cx, int32_t cy, const Box& workArea);

// The outer rectangle of a window whose frame adds `frame` around its client
// area (frame.x and frame.y the left and top parts, negative or zero; cx and
// cy the whole added width and height), moved down or right as far as needed
// for its top left corner, and so its title bar, to lie inside the work area.
Box OuterOnScreen(const Box& client, const Box& frame, const Box& workArea);

// The horizontal dialog base unit from the extent of the 52 letters a-z A-Z
// in the dialog font, as Windows measures it: (extent / 26 + 1) / 2.
int32_t BaseUnitX(int32_t extentOf52Letters);

// Dialog units to pixels, as Windows' MapDialogRect: x * baseX / 4 and
// y * baseY / 8, rounded to the nearest pixel.
int32_t DialogUnitsX(int32_t x, int32_t baseX);
int32_t DialogUnitsY(int32_t y, int32_t baseY);

// A length in pixels at DPI `from`, carried to DPI `to` (rounded).
int32_t ScaleForDpi(int32_t length, uint32_t from, uint32_t to);

} // namespace pm::win32

#endif
