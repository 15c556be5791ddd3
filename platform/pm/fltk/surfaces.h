// What the windows of a top-level window show on a display, put together:
//
//   predefined controls (frames, statics, buttons, entry fields): drawn from
//     their records as they are at that moment (look.h)
//   other windows (the gauge): the picture of their last paint, kept in an
//     offscreen surface of their own at the window's size
//
// Windows are drawn bottom of the z-order first, each clipped to its
// ancestors. A control that the core has changed but not yet painted (its
// paint waits until the queue is empty, behind any long work) thus shows as
// it is; a window with its own painting shows what it painted.
#ifndef UPRAVLO_PLATFORM_PM_FLTK_SURFACES_H
#define UPRAVLO_PLATFORM_PM_FLTK_SURFACES_H

#include <string>
#include <vector>

#include "platform/pm/core.h"

namespace pm::fltk {

// One drawing call of a paint, in the window's pixels (origin lower left).
struct DrawOp {
    bool isText = false;
    LONG x0 = 0, y0 = 0; // a fill: its lower left corner; a text: the start of its baseline
    LONG x1 = 0, y1 = 0; // a fill: its upper right corner, outside it
    std::string text;
    LONG clr = 0;
    bool operator==(const DrawOp&) const = default;
};

// Draws the calls of one paint into hwnd's surface (made or remade at the
// window's present size first), unless they are the same as the calls of its
// last paint, which are there already. TRUE when the surface changed.
bool DrawOps(HWND hwnd, std::vector<DrawOp> ops);
// Something was drawn outside a paint: the next DrawOps draws whatever it gets.
void ForgetOps(HWND hwnd);

// Draws the top-level window `top` and its shown windows into the current
// drawable, whose top left corner is the window's.
void Composite(HWND top);

// Releases the surface of a window that is gone.
void DropSurface(HWND hwnd);

} // namespace pm::fltk

#endif
