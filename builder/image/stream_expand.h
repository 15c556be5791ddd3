// Expands one compressed stream held in memory (a DCL stream, or a zstd
// frame), as the builder checks its own output and inspect checks any
// installer's: never more than a limit, whatever the stream says, and memory
// taken only as the expanded bytes come.
#ifndef UPRAVLO_BUILDER_IMAGE_STREAM_EXPAND_H
#define UPRAVLO_BUILDER_IMAGE_STREAM_EXPAND_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum class ExpandResult {
    kOk,      // the stream expanded up to its end code
    kDamaged, // explode_sys failed: bad header, cut short, a copy before the start
    kTooLong, // it would expand to more than the limit (*out holds the limit's bytes)
};

// Expands stream[0..size) into *out, at most `limit` bytes.
ExpandResult ExpandStream(const uint8_t* stream, size_t size, size_t limit,
                          std::vector<uint8_t>* out);

// Expands the zstd frame stream[0..size) into *out, at most `declared` bytes,
// with the installer's limits (installer/payload/zstd_frame.h): *why names the
// frame's fault when it is refused unexpanded (kDamaged) and is null else.
ExpandResult ExpandZstdStream(const uint8_t* stream, size_t size, size_t declared,
                              std::vector<uint8_t>* out, const char** why);

// Whether stream[0..size) expands to exactly want[0..wantSize), compared as it
// expands (no copy of the expanded bytes is kept).
bool StreamExpandsTo(const uint8_t* stream, size_t size, const uint8_t* want, size_t wantSize);

#endif
