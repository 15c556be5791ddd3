// zstd frames laid out by hand, for tests of what the installer takes: the
// frame header's fields chosen one by one, the content in raw blocks.
#ifndef UPRAVLO_TESTS_SUPPORT_ZSTD_FRAMES_H
#define UPRAVLO_TESTS_SUPPORT_ZSTD_FRAMES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct RawFrame {
    std::vector<uint8_t> content;
    int windowExp = -1;          // window 1 KiB << windowExp; -1: single segment (window = size)
    bool withSize = true;        // the content size field (4 bytes)
    uint64_t size = UINT64_MAX;  // the content size written; UINT64_MAX: content.size()
    size_t blockSize = 1 << 17;  // content bytes per raw block
    bool withChecksum = false;   // a checksum flag and 4 bytes that never match
    bool withDictionary = false; // a dictionary id (1 byte)
};

inline std::vector<uint8_t> MakeRawFrame(const RawFrame& f) {
    std::vector<uint8_t> b = {0x28, 0xB5, 0x2F, 0xFD};
    const bool single = f.windowExp < 0;
    uint8_t fhd = (f.withSize ? 0x80 : 0) | (single ? 0x20 : 0) | (f.withChecksum ? 0x04 : 0) |
                  (f.withDictionary ? 0x01 : 0);
    b.push_back(fhd);
    if (!single)
        b.push_back(static_cast<uint8_t>(f.windowExp << 3));
    if (f.withDictionary)
        b.push_back(7);
    const uint64_t size = f.size == UINT64_MAX ? f.content.size() : f.size;
    if (f.withSize)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(size >> (8 * i)));
    size_t at = 0;
    do {
        const size_t n = std::min(f.blockSize, f.content.size() - at);
        const bool last = at + n == f.content.size();
        const uint32_t h = (last ? 1 : 0) | static_cast<uint32_t>(n) << 3; // raw block
        b.push_back(static_cast<uint8_t>(h));
        b.push_back(static_cast<uint8_t>(h >> 8));
        b.push_back(static_cast<uint8_t>(h >> 16));
        b.insert(b.end(), f.content.begin() + at, f.content.begin() + at + n);
        at += n;
    } while (at < f.content.size());
    if (f.withChecksum)
        b.insert(b.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    return b;
}

#endif
