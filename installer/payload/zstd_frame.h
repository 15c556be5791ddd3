// Update data carried as one zstd frame in place of the DCL implode stream,
// behind the same 4-byte declared size (mkupgrade build --coder zstd). The two
// are told apart by the frame's magic number, 28 B5 2F FD: a DCL stream opens
// with its literal-coding byte (0 or 1) and its dictionary byte (4, 5 or 6),
// so none begins with 0x28 0xB5.
//
// A frame is taken only when it is what the builder writes: one frame that
// fills the stream to its last byte, its content size given and equal to the
// declared size, a window no larger than that size nor than 128 MiB, and
// blocks that can reach the declared size. Anything else is damage, refused
// before any memory is taken for the output. The expansion itself writes
// straight into the caller's block (zstd's one-shot decoder keeps no window of
// its own), so a file's expansion costs its output block and about 100 KiB.
#ifndef UPRAVLO_INSTALLER_PAYLOAD_ZSTD_FRAME_H
#define UPRAVLO_INSTALLER_PAYLOAD_ZSTD_FRAME_H

#include <cstddef>
#include <cstdint>

// The largest window a frame may ask for: 128 MiB.
constexpr unsigned kZstdWindowLogMax = 27;

// Whether stream[0..size) begins with the zstd frame magic.
bool IsZstdStream(const uint8_t* stream, size_t size);

// The window log that fits a block of `declared` bytes: its size rounded up to
// a power of two, within zstd's least (1 KiB) and kZstdWindowLogMax.
unsigned ZstdWindowLogFor(uint64_t declared);

// Null when stream[0..size) is a frame the installer takes for `declared`
// bytes (see above); else why not, in a few words.
const char* CheckZstdFrame(const uint8_t* stream, size_t size, uint64_t declared);

// Expands a frame that passed CheckZstdFrame into out[0..declared). True when
// it decoded without error to exactly `declared` bytes; after a failure out
// holds whatever was decoded before it.
bool ExpandZstdFrame(const uint8_t* stream, size_t size, uint8_t* out, size_t declared);

#endif
