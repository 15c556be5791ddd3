// Geometry of the Win32 window backend (see layout.h).
#include "platform/pm/win32/layout.h"

#include <algorithm>
#include <limits>

namespace pm::win32 {

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return -1;
    int64_t num = int64_t(a) * b;
    int64_t den = c;
    // With the divisor made positive, the rounding step can add or take away half of it by the
    // sign of num alone; the 64-bit product of two 32-bit values cannot overflow, nor can its
    // negation.
    if (den < 0)
        num = -num, den = -den;
    // Division truncates toward zero, so adding or taking away den/2 first rounds halves away from
    // zero: 5*3/2 gives (15+1)/2 = 8, and -5*3/2 gives (-15-1)/2 = -8.
    int64_t q = (num >= 0 ? num + den / 2 : num - den / 2) / den;
    if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min())
        return -1;
    return int32_t(q);
}

Box FlipToTopLeft(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t parentCy) {
    // Computed in 64 bits and clamped back to 32. Example: parentCy 400, y 10, cy 30 gives a top
    // of 360.
    int64_t top = int64_t(parentCy) - y - cy;
    top = std::clamp<int64_t>(top, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
    return Box{x, int32_t(top), cx, cy};
}

Box ClientOnScreen(int32_t x, int32_t y, int32_t cx, int32_t cy, const Box& workArea) {
    Box inArea = FlipToTopLeft(x, y, cx, cy, workArea.cy);
    auto add = [](int32_t a, int32_t b) {
        return int32_t(std::clamp<int64_t>(int64_t(a) + b, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
    };
    return Box{add(inArea.x, workArea.x), add(inArea.y, workArea.y), cx, cy};
}

Box OuterOnScreen(const Box& client, const Box& frame, const Box& workArea) {
    Box outer{client.x + frame.x, client.y + frame.y, client.cx + frame.cx, client.cy + frame.cy};
    // Only the top left corner is pushed inside; the right and bottom edges may still lie past the
    // work area.
    outer.x = std::max(outer.x, workArea.x);
    outer.y = std::max(outer.y, workArea.y);
    return outer;
}

int32_t BaseUnitX(int32_t extentOf52Letters) {
    // Example: an extent of 364 gives 364/26 = 14, then (14+1)/2 = 7; the result is never below 1.
    return std::max<int32_t>((extentOf52Letters / 26 + 1) / 2, 1);
}

int32_t DialogUnitsX(int32_t x, int32_t baseX) {
    return MulDivRound(x, baseX, 4);
}

int32_t DialogUnitsY(int32_t y, int32_t baseY) {
    return MulDivRound(y, baseY, 8);
}

int32_t ScaleForDpi(int32_t length, uint32_t from, uint32_t to) {
    // A zero `from` would divide by zero, and values above 0x7FFFFFFF would turn negative in the
    // int32_t casts, so the length comes back unchanged. Example: 100 pixels from 96 to 144 DPI
    // gives 150.
    if (from == 0 || from == to || from > 0x7FFFFFFF || to > 0x7FFFFFFF)
        return length;
    return MulDivRound(length, int32_t(to), int32_t(from));
}

} // namespace pm::win32
