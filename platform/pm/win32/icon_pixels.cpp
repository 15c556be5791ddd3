// The program's icon as pixels (see icon_pixels.h).
#include "platform/pm/win32/icon_pixels.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace pm::win32 {
namespace {

constexpr int kMaxSide = 256;

// The image read into 0xAARRGGBB pixels, rows from the top; false when it cannot be.
bool Decode(std::span<const char* const> xpm, int* pw, int* ph, std::vector<uint32_t>* pixels) {
    int w = 0, h = 0, colours = 0, perPixel = 0;
    if (xpm.empty() || xpm[0] == nullptr ||
        std::sscanf(xpm[0], "%d %d %d %d", &w, &h, &colours, &perPixel) != 4)
        return false;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || colours <= 0 || colours > 256 ||
        perPixel != 1 || size_t(1 + colours + h) > xpm.size())
        return false;
    std::array<uint32_t, 256> table{};
    std::array<bool, 256> known{};
    for (int i = 0; i < colours; ++i) {
        const char* line = xpm[size_t(1 + i)];
        if (line == nullptr || std::strlen(line) < 4)
            return false;
        unsigned char key = static_cast<unsigned char>(line[0]);
        unsigned rgb = 0;
        if (std::strstr(line, " c None") != nullptr)
            table[key] = 0;
        else if (const char* hash = std::strstr(line, " c #");
                 hash != nullptr && std::sscanf(hash + 4, "%6x", &rgb) == 1)
            table[key] = 0xFF000000u | rgb;
        else
            return false;
        known[key] = true;
    }
    pixels->assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const char* row = xpm[size_t(1 + colours + y)];
        if (row == nullptr || std::strlen(row) < size_t(w))
            return false;
        for (int x = 0; x < w; ++x) {
            unsigned char key = static_cast<unsigned char>(row[x]);
            if (!known[key])
                return false;
            (*pixels)[size_t(y) * size_t(w) + size_t(x)] = table[key];
        }
    }
    *pw = w;
    *ph = h;
    return true;
}

} // namespace

// Each target pixel covers side / w source pixels across: every source pixel
// adds its colour, weighted by its alpha and by the area it shares with the
// target pixel, computed in units of 1 / (w * side) so that it stays exact.
std::vector<uint32_t> IconPixels(std::span<const char* const> xpm, int side) {
    int w = 0, h = 0;
    std::vector<uint32_t> src;
    if (side < 1 || side > kMaxSide || !Decode(xpm, &w, &h, &src))
        return {};
    std::vector<uint32_t> out(size_t(side) * size_t(side), 0);
    // The overlap of target cell t (in [t*w, (t+1)*w)) and source cell s
    // (in [s*side, (s+1)*side)), both measured in units of 1/(w*side).
    auto overlap = [](int t, int s, int n, int m) {
        int lo = std::max(t * n, s * m), hi = std::min((t + 1) * n, (s + 1) * m);
        return hi > lo ? int64_t(hi - lo) : int64_t(0);
    };
    for (int ty = 0; ty < side; ++ty) {
        for (int tx = 0; tx < side; ++tx) {
            int64_t a = 0, r = 0, g = 0, b = 0, area = 0;
            int sy0 = ty * h / side, sy1 = std::min(h - 1, ((ty + 1) * h - 1) / side);
            int sx0 = tx * w / side, sx1 = std::min(w - 1, ((tx + 1) * w - 1) / side);
            for (int sy = sy0; sy <= sy1; ++sy) {
                int64_t oy = overlap(ty, sy, h, side);
                for (int sx = sx0; sx <= sx1; ++sx) {
                    int64_t weight = oy * overlap(tx, sx, w, side);
                    uint32_t p = src[size_t(sy) * size_t(w) + size_t(sx)];
                    int64_t pa = p >> 24;
                    area += weight;
                    a += weight * pa;
                    r += weight * pa * ((p >> 16) & 0xFF);
                    g += weight * pa * ((p >> 8) & 0xFF);
                    b += weight * pa * (p & 0xFF);
                }
            }
            if (area == 0 || a == 0)
                continue;
            uint32_t oa = uint32_t((a + area / 2) / area);
            uint32_t or_ = uint32_t((r + a / 2) / a), og = uint32_t((g + a / 2) / a),
                     ob = uint32_t((b + a / 2) / a);
            out[size_t(ty) * size_t(side) + size_t(tx)] = (oa << 24) | (or_ << 16) | (og << 8) | ob;
        }
    }
    return out;
}

} // namespace pm::win32
