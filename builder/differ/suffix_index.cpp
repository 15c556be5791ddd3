// Suffix array lookups for the differ: libdivsufsort sorts, a two-byte bucket
// table narrows each binary search.
#include "builder/differ/suffix_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include <divsufsort.h>

namespace {

// Sorts the suffixes of a small input by prefix doubling (O(n log^2 n)), in
// the order libdivsufsort gives. libdivsufsort sets up 256 KiB of buckets on
// every call, which outweighs the sorting itself for the many small stretches
// that the differ indexes.
void SortSmall(const uint8_t* data, size_t size, int32_t* sa) {
    const int32_t n = static_cast<int32_t>(size);
    std::vector<int32_t> rank(size), next(size);
    for (int32_t i = 0; i < n; ++i) {
        sa[i] = i;
        rank[i] = data[i];
    }
    for (int32_t k = 1;; k *= 2) {
        // A suffix that ends within k bytes sorts before all that go on.
        auto key = [&](int32_t i) {
            return std::pair<int32_t, int32_t>(rank[i], i + k < n ? rank[i + k] : -1);
        };
        std::sort(sa, sa + n, [&](int32_t a, int32_t b) { return key(a) < key(b); });
        next[sa[0]] = 0;
        for (int32_t i = 1; i < n; ++i)
            next[sa[i]] = next[sa[i - 1]] + (key(sa[i - 1]) < key(sa[i]) ? 1 : 0);
        rank.swap(next);
        if (rank[sa[n - 1]] == n - 1 || k >= n)
            return;
    }
}

} // namespace

SuffixIndex::SuffixIndex(const uint8_t* data, size_t size) : data_(data), size_(size) {
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return;
    const bool buckets = size >= kBucketMin;
    try {
        sa_.resize(size);
        if (buckets)
            bucket_.assign(65537, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (size > 0 && size < kSmallSort)
        SortSmall(data, size, sa_.data());
    else if (size > 0 && divsufsort(data, sa_.data(), static_cast<saidx_t>(size)) != 0)
        return;
    if (buckets)
        FillBuckets();
    if (size >= kMinMatch) {
        // 4 to 8 bits a gram: the filter never takes more bytes than the data.
        size_t words = 1;
        while (words * 2 * 64 <= size * 8)
            words *= 2;
        try {
            bloom_.assign(words, 0);
        } catch (const std::bad_alloc&) {
            return;
        }
        for (size_t i = 0; i + kMinMatch <= size; ++i) {
            uint64_t h = GramHash(data + i);
            bloom_[(h >> 12) & (words - 1)] |= (1ull << (h & 63)) | (1ull << ((h >> 6) & 63));
        }
    }
    ok_ = true;
}

void SuffixIndex::FillBuckets() {
    const uint8_t* data = data_;
    const size_t size = size_;
    // Suffixes are sorted, so those that start with the same two bytes are
    // contiguous; a one-byte suffix sorts before every two-byte one with its byte.
    std::vector<uint32_t> count(65536, 0);
    for (size_t i = 0; i + 1 < size; ++i)
        ++count[(static_cast<uint32_t>(data[i]) << 8) | data[i + 1]];
    uint32_t at = 0;
    for (uint32_t c = 0; c < 65536; ++c) {
        if ((c & 0xFF) == 0 && size > 0 && data[size - 1] == (c >> 8))
            ++at; // the last byte alone sorts first among suffixes starting with it
        bucket_[c] = at;
        at += count[c];
    }
    bucket_[65536] = at;
}

uint64_t SuffixIndex::GramHash(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    v ^= static_cast<uint64_t>(p[8]) << 29;
    v *= 0x9E3779B97F4A7C15ull;
    return v ^ (v >> 31);
}

bool SuffixIndex::MayMatch(const uint8_t* p, size_t n) const {
    if (!ok_ || n < kMinMatch || bloom_.empty())
        return false;
    uint64_t h = GramHash(p);
    uint64_t word = bloom_[(h >> 12) & (bloom_.size() - 1)];
    uint64_t bits = (1ull << (h & 63)) | (1ull << ((h >> 6) & 63));
    return (word & bits) == bits;
}

size_t SuffixIndex::Common(size_t suffix, const uint8_t* p, size_t n) const {
    size_t limit = std::min({n, size_ - suffix, kMaxMatch});
    const uint8_t* s = data_ + suffix;
    size_t i = 0;
    while (i < limit && s[i] == p[i])
        ++i;
    return i;
}

size_t SuffixIndex::LongestMatch(const uint8_t* p, size_t n, size_t* pos) const {
    *pos = 0;
    if (!ok_ || n < 2 || size_ < 2)
        return 0;
    size_t lo = 0, hi = size_;
    if (!bucket_.empty()) {
        uint32_t c = (static_cast<uint32_t>(p[0]) << 8) | p[1];
        lo = bucket_[c];
        hi = bucket_[c + 1];
        if (lo >= hi)
            return 0;
    }
    // Binary search for where p would sort among the bucket's suffixes; the
    // longest match is one of the two neighbours of that place.
    size_t a = lo, b = hi; // invariant: suffixes before a sort below p
    while (a < b) {
        size_t mid = a + (b - a) / 2;
        size_t suffix = static_cast<size_t>(sa_[mid]);
        size_t k = Common(suffix, p, n);
        bool below;
        if (k == std::min({n, size_ - suffix, kMaxMatch}))
            below = k < n && k == size_ - suffix; // a proper prefix of p sorts below it
        else
            below = data_[suffix + k] < p[k];
        if (below)
            a = mid + 1;
        else
            b = mid;
    }
    size_t best = 0;
    for (size_t i : {a, a - 1}) {
        if (i < lo || i >= hi)
            continue;
        size_t suffix = static_cast<size_t>(sa_[i]);
        size_t k = Common(suffix, p, n);
        if (k > best || (k == best && suffix < *pos)) {
            best = k;
            *pos = suffix;
        }
    }
    return best;
}
