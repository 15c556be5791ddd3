// A suffix array over one file (the old release's), with a bucket table on the
// first two bytes, answering "where in the old file is the longest match of
// these bytes?" in O(log n) string comparisons.
#ifndef UPRAVLO_BUILDER_DIFFER_SUFFIX_INDEX_H
#define UPRAVLO_BUILDER_DIFFER_SUFFIX_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

class SuffixIndex {
  public:
    // Bytes of the shortest match a caller wants to hear of: MayMatch filters
    // out places where the old file has no match this long.
    static constexpr size_t kMinMatch = 9;

    // Longest matches are never reported past this many bytes: it bounds the cost
    // of one lookup on very repetitive data. Callers treat such a match as long.
    static constexpr size_t kMaxMatch = 1 << 16;

    // Indexes data[0..size) (kept by reference: data must outlive the index).
    // Fails (Ok() false) when size does not fit the suffix sorter or memory runs out.
    SuffixIndex(const uint8_t* data, size_t size);

    bool Ok() const { return ok_; }

    // The longest prefix of p[0..n) found in the indexed data, at most kMaxMatch
    // bytes: its length, and its position in *pos. Length 0 or 1 when no two-byte
    // prefix of p occurs; *pos is then meaningless.
    size_t LongestMatch(const uint8_t* p, size_t n, size_t* pos) const;

    // False when p[0..kMinMatch) certainly does not occur in the indexed data
    // (a Bloom filter over its kMinMatch-byte substrings; one cache line per
    // lookup, against a dozen for LongestMatch), or n is shorter than that.
    bool MayMatch(const uint8_t* p, size_t n) const;

  private:
    static uint64_t GramHash(const uint8_t* p);
    size_t Common(size_t suffix, const uint8_t* p, size_t n) const;

    // Below this many bytes the bucket table (256 KiB to fill) is not built and
    // a lookup searches all suffixes: the differ indexes many small stretches.
    static constexpr size_t kBucketMin = size_t(1) << 16;
    // Below this many bytes the suffixes are sorted here, not by libdivsufsort.
    static constexpr size_t kSmallSort = 4096;

    void FillBuckets();

    const uint8_t* data_;
    size_t size_;
    bool ok_ = false;
    std::vector<int32_t> sa_;      // suffix array
    std::vector<uint32_t> bucket_; // first SA index of each two-byte prefix, 65537 entries or none
    std::vector<uint64_t> bloom_;  // kMinMatch-gram filter: 4 to 8 bits a gram, 64-bit blocks
};

#endif
