// The sampled match index: see builder/differ/sampled_index.h.
#include "builder/differ/sampled_index.h"

#include <algorithm>
#include <cstring>
#include <new>

SampledIndex::SampledIndex(const uint8_t* data, size_t size) : data_(data), size_(size) {
    if (size >= kEmpty)
        return;
    const size_t grams = size >= kGram ? (size - kGram) / kStride + 1 : 0;
    // Half full at most; probes from the last home slots run into the kProbe
    // slots past them rather than wrapping round.
    homes_ = 2 * grams + 1;
    try {
        slots_.assign(homes_ + kProbe, kEmpty);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (size_t i = 0; i + kGram <= size; i += kStride) {
        uint32_t tag;
        uint32_t* probe = &slots_[Home(data + i, &tag)];
        // A gram that is there kCopies times already (runs of zeros, repeated
        // text) is left out: it would crowd out others.
        size_t copies = 0;
        for (size_t k = 0; k < kProbe && copies < kCopies; ++k) {
            if (probe[k] == kEmpty) {
                probe[k] = static_cast<uint32_t>(i / kStride) << kTagBits | tag;
                break;
            }
            if ((probe[k] & kTagMask) == tag &&
                std::memcmp(data + size_t(probe[k] >> kTagBits) * kStride, data + i, kGram) == 0)
                ++copies;
        }
    }
    ok_ = true;
}

size_t SampledIndex::Home(const uint8_t* p, uint32_t* tag) const {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    *tag = static_cast<uint32_t>(h >> (64 - kTagBits));
    // The hash's low 32 bits scaled to [0, homes_).
    return static_cast<size_t>(((h & 0xFFFFFFFFull) * homes_) >> 32);
}

bool SampledIndex::MayMatch(const uint8_t* p, size_t n) const {
    if (!ok_ || n < kGram)
        return false;
    uint32_t tag;
    const uint32_t* probe = &slots_[Home(p, &tag)];
    for (size_t k = 0; k < kProbe && probe[k] != kEmpty; ++k)
        if ((probe[k] & kTagMask) == tag)
            return true;
    return false;
}

size_t SampledIndex::LongestMatch(const uint8_t* p, size_t n, size_t* pos) const {
    *pos = 0;
    if (!ok_ || n < kGram)
        return 0;
    uint32_t tag;
    const uint32_t* probe = &slots_[Home(p, &tag)];
    size_t best = 0;
    for (size_t k = 0; k < kProbe && probe[k] != kEmpty; ++k) {
        if ((probe[k] & kTagMask) != tag)
            continue;
        const size_t at = size_t(probe[k] >> kTagBits) * kStride;
        const size_t limit = std::min({n, size_ - at, kMaxMatch});
        const uint8_t* s = data_ + at;
        size_t len = 0;
        while (len < limit && s[len] == p[len])
            ++len;
        // Shorter than a gram: another gram with the same hash and tag.
        if (len >= kGram && (len > best || (len == best && at < *pos))) {
            best = len;
            *pos = at;
        }
    }
    return best;
}
