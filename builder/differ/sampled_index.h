// A light match index for large files: the old file's 16-byte grams at every
// 16th position in a hash table (4 bytes a slot, two slots a gram: half a byte
// per byte indexed, where a suffix array takes four). A match of at least 31
// bytes covers a whole indexed gram, so a lookup at one of its first 16 places
// finds it, unless that gram is in the file more often than the index keeps;
// shorter matches are found less often. The differ aligns again with a suffix
// array inside what this index leaves unaligned.
#ifndef UPRAVLO_BUILDER_DIFFER_SAMPLED_INDEX_H
#define UPRAVLO_BUILDER_DIFFER_SAMPLED_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

class SampledIndex {
  public:
    static constexpr size_t kGram = 16;   // bytes hashed at an indexed position
    static constexpr size_t kStride = 16; // distance between indexed positions

    // Matches are never reported past this many bytes, as SuffixIndex's.
    static constexpr size_t kMaxMatch = size_t(1) << 16;

    // Indexes data[0..size) (kept by reference: data must outlive the index).
    // Fails (Ok() false) when size needs positions over 32 bits or memory runs out.
    SampledIndex(const uint8_t* data, size_t size);

    bool Ok() const { return ok_; }

    // A match of p[0..n) in the indexed data, at most kMaxMatch bytes: its
    // length and its position in *pos, or 0 when no indexed gram equals
    // p[0..kGram). Where a gram repeats, the longest match among its first
    // few indexed places is offered.
    size_t LongestMatch(const uint8_t* p, size_t n, size_t* pos) const;

    // False when no indexed gram can equal p[0..kGram) (mostly one cache line
    // read), or n is shorter than a gram.
    bool MayMatch(const uint8_t* p, size_t n) const;

  private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    // An open-addressed table: a gram goes into the first free slot of the
    // kProbe from its home slot, and a lookup reads them up to the first free
    // one (mostly one cache line), taking the longest match among those with
    // its tag.
    static constexpr size_t kProbe = 16;
    // Copies of one gram indexed at most; a lookup takes the longest of them.
    static constexpr size_t kCopies = 4;
    // A slot holds a gram's number (position / kStride, below 2^28 as positions
    // are below 2^32) and kTagBits more bits of its hash, which spare most
    // lookups of an unrelated gram a read of the data.
    static constexpr int kTagBits = 4;
    static constexpr uint32_t kTagMask = (1u << kTagBits) - 1;
    // The home slot of p[0..kGram), and its tag in *tag.
    size_t Home(const uint8_t* p, uint32_t* tag) const;

    const uint8_t* data_;
    size_t size_;
    bool ok_ = false;
    size_t homes_ = 0;            // slots a gram can call home
    std::vector<uint32_t> slots_; // homes_ + kProbe slots (see kTagBits), kEmpty: free
};

#endif
