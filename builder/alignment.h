// The differ's first half: a monotone alignment of an old and a new file. It
// finds long exact matches with a suffix index (a seed scan in the manner of
// bsdiff), keeps the heaviest chain of them that runs forward in both files,
// and widens each kept match into the approximate stretch around it where more
// than half of the bytes agree (shifted code whose XOR is mostly zero).
#ifndef UPRAVLO_BUILDER_ALIGNMENT_H
#define UPRAVLO_BUILDER_ALIGNMENT_H

#include <cstddef>
#include <cstdint>
#include <vector>

// One aligned stretch: new[newPos, newPos + len) set against old[oldPos, oldPos + len).
struct AlignedRun {
    size_t newPos;
    size_t oldPos;
    size_t len;
};

// Aligned stretches in increasing order in both files, never overlapping, none
// empty. What lies between two of them (in either file) is unaligned. Returns
// false when the index cannot be built (file too large for it, out of memory).
bool AlignFiles(const uint8_t* old, size_t oldSize, const uint8_t* neu, size_t newSize,
                std::vector<AlignedRun>* runs);

#endif
