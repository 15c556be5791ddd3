// The program's icon as pixels at any size, from its XPM (program_icon_xpm.h).
// Plain arithmetic, no system header.
#ifndef UPRAVLO_PLATFORM_PM_WIN32_ICON_PIXELS_H
#define UPRAVLO_PLATFORM_PM_WIN32_ICON_PIXELS_H

#include <cstdint>
#include <span>
#include <vector>

namespace pm::win32 {

// The pixels of an XPM image (its values line, one colour line per colour,
// "#RRGGBB" or "None", one character per pixel) scaled to side x side by area
// averaging: 0xAARRGGBB with straight alpha, rows from the top. Empty when the
// image cannot be read (a line missing or short, an unknown colour character,
// more than one character per pixel) or side is outside 1 to 256.
std::vector<uint32_t> IconPixels(std::span<const char* const> xpm, int side);

} // namespace pm::win32

#endif
