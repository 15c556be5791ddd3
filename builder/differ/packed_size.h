// An estimate of what bytes cost once the update data is compressed: the
// differ weighs two ways of carrying a stretch by it.
#ifndef UPRAVLO_BUILDER_DIFFER_PACKED_SIZE_H
#define UPRAVLO_BUILDER_DIFFER_PACKED_SIZE_H

#include <cstddef>
#include <cstdint>

// Bytes of a sample that an estimate looks at, at most: long enough to fill
// the window's reach (4 KiB) many times over, short enough that an estimate
// costs well under a millisecond.
constexpr size_t kPackedSample = 32 * 1024;

// Compressed bytes of `size` bytes as the builder compresses update data (DCL,
// 4 KiB window, literal coding CMP_BINARY or CMP_ASCII), without the stream's
// header and end code,
// estimated from their first `sampleSize` bytes (at `sample`; all of them when
// size <= kPackedSample, else kPackedSample of them) and scaled. A function of
// its arguments only.
size_t EstimatePackedSize(const uint8_t* sample, size_t sampleSize, size_t size, int coding);

// The literal coding under which the first kPackedSample bytes of data pack
// smaller: Huffman-coded literals (CMP_ASCII) for text, plain ones
// (CMP_BINARY) for code. The builder picks the smaller coding for each update
// data, so estimates for a file's stretches are best made in the one its text
// favours.
int EstimateCoding(const uint8_t* data, size_t size);

#endif
