// The differ's first half: a monotone alignment of an old and a new file. It
// finds long exact matches with a suffix index, or a sampled one for large
// files (a seed scan in the manner of bsdiff), keeps the heaviest chain of them
// that runs forward in both files, and widens each kept match into the
// approximate stretch around it where more than half of the bytes agree
// (shifted code whose XOR is mostly zero).
#ifndef UPRAVLO_BUILDER_DIFFER_ALIGNMENT_H
#define UPRAVLO_BUILDER_DIFFER_ALIGNMENT_H

#include <cstddef>
#include <cstdint>
#include <vector>

// One aligned stretch: new[newPos, newPos + len) set against old[oldPos, oldPos + len).
struct AlignedRun {
    size_t newPos;
    size_t oldPos;
    size_t len;
};

// Old files up to this size are indexed by a suffix array (4 bytes a byte,
// and 1 for its filter), larger ones by the sampled index (half a byte a byte,
// builder/differ/sampled_index.h). With both files in memory the builder's peak then
// stays within 3n + 64 MiB for a file of n bytes: 2n + 5 * 12 MiB <= 3n + 64
// MiB for n >= 12 MiB, and 7n below. What the sampled index leaves unaligned
// is aligned again (builder/differ/realign.h), with a suffix array where it fits.
constexpr size_t kSuffixIndexMax = size_t(12) << 20;

// Aligned stretches in increasing order in both files, never overlapping, none
// empty. What lies between two of them (in either file) is unaligned. Returns
// false when the index cannot be built (file too large for it, out of memory).
// suffixIndexMax: see kSuffixIndexMax (tests lower it).
bool AlignFiles(const uint8_t* old, size_t oldSize, const uint8_t* neu, size_t newSize,
                std::vector<AlignedRun>* runs, size_t suffixIndexMax = kSuffixIndexMax);

#endif
