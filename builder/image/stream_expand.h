// Expands one DCL stream held in memory, as the builder checks its own output
// and inspect checks any installer's: never more than a limit, whatever the
// stream says.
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

// Whether stream[0..size) expands to exactly want[0..wantSize), compared as it
// expands (no copy of the expanded bytes is kept).
bool StreamExpandsTo(const uint8_t* stream, size_t size, const uint8_t* want, size_t wantSize);

#endif
