// The Win32 half of the window backend: the program's icon as HICONs, made
// from its XPM at each size asked for.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/pm/program_icon_xpm.h"
#include "platform/pm/win32/icon_pixels.h"
#include "platform/pm/win32/native_state.h"

namespace pm::win32 {

HICON ProgramIcon(int side) {
    static std::map<int, HICON> icons;
    if (auto it = icons.find(side); it != icons.end())
        return it->second;
    std::vector<uint32_t> pixels = IconPixels(kProgramIconXpm, side);
    if (pixels.empty())
        return nullptr;
    // A 32-bit colour bitmap with straight alpha (rows from the top) and an
    // empty mask: the alpha channel decides what shows.
    BITMAPV5HEADER bi{};
    bi.bV5Size = sizeof bi;
    bi.bV5Width = side;
    bi.bV5Height = -side;
    bi.bV5Planes = 1;
    bi.bV5BitCount = 32;
    bi.bV5Compression = BI_BITFIELDS;
    bi.bV5RedMask = 0x00FF0000;
    bi.bV5GreenMask = 0x0000FF00;
    bi.bV5BlueMask = 0x000000FF;
    bi.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    // The mask (rows padded to 16 bits): set where the icon is transparent, for
    // whoever draws it without its alpha channel.
    size_t stride = (size_t(side) + 15) / 16 * 2;
    std::vector<BYTE> maskBits(stride * size_t(side), 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((pixels[size_t(y) * size_t(side) + size_t(x)] >> 24) == 0)
                maskBits[size_t(y) * stride + size_t(x) / 8] |= BYTE(0x80 >> (x % 8));
    HBITMAP mask = CreateBitmap(side, side, 1, 1, maskBits.data());
    HICON icon = nullptr;
    if (colour != nullptr && mask != nullptr && bits != nullptr) {
        std::copy(pixels.begin(), pixels.end(), static_cast<uint32_t*>(bits));
        ICONINFO info{TRUE, 0, 0, mask, colour};
        icon = CreateIconIndirect(&info);
    }
    if (colour != nullptr)
        DeleteObject(colour);
    if (mask != nullptr)
        DeleteObject(mask);
    if (icon != nullptr)
        icons[side] = icon;
    return icon;
}

} // namespace pm::win32
