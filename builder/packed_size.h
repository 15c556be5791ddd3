// An estimate of what bytes cost once the update data is compressed: the
// differ weighs two ways of carrying a stretch by it.
#ifndef UPRAVLO_BUILDER_PACKED_SIZE_H
#define UPRAVLO_BUILDER_PACKED_SIZE_H

#include <cstddef>
#include <cstdint>

// Bytes of a sample that an estimate looks at, at most: long enough to fill
// the window's reach (4 KiB) many times over, short enough that an estimate
// costs well under a millisecond.
constexpr size_t kPackedSample = 32 * 1024;

// Compressed bytes of `size` bytes as the builder compresses update data (DCL,
// plain literals, 4 KiB window), without the stream's header and end code,
// estimated from their first `sampleSize` bytes (at `sample`; all of them when
// size <= kPackedSample, else kPackedSample of them) and scaled. A function of
// its arguments only.
size_t EstimatePackedSize(const uint8_t* sample, size_t sampleSize, size_t size);

#endif
