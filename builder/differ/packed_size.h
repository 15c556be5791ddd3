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

// The coder of an installer's update data: DCL implode (the default; every
// installer reads it) or zstd (mkupgrade build --coder zstd).
enum class Coder { kDcl, kZstd };

// Compressed bytes of `size` bytes as the builder compresses update data with
// `coder`, without the stream's header and end code, estimated from their
// first `sampleSize` bytes (at `sample`; all of them when size <=
// kPackedSample, else kPackedSample of them) and scaled. DCL: 4 KiB window,
// literal coding CMP_BINARY or CMP_ASCII as `coding` says. zstd: a fast level
// of the same format (`coding` is not used); the sizes it gives follow the
// final level's closely enough to weigh two ways of carrying the same bytes.
// A function of its arguments only.
size_t EstimatePackedSize(const uint8_t* sample, size_t sampleSize, size_t size, int coding,
                          Coder coder = Coder::kDcl);

// The literal coding under which the first kPackedSample bytes of data pack
// smaller with DCL: Huffman-coded literals (CMP_ASCII) for text, plain ones
// (CMP_BINARY) for code. The builder picks the smaller coding for each update
// data, so estimates for a file's stretches are best made in the one its text
// favours; it also tells text from code for either coder.
int EstimateCoding(const uint8_t* data, size_t size);

#endif
