// builder/differ: from an old and a new file to a delta list: the alignment
// with the suffix and the sampled index, re-alignment in depth, the estimates of
// packed size that weigh two ways of carrying a stretch, and the delta list's
// rules. Uses no other folder of the builder.
//
// The differ: old bytes and new bytes in, the expanded update data of a patched
// file out, a delta list that follows every rule of the payload format:
//   - records in increasing order of both offsets, with copy gaps of equal
//     length in both files; a record may be of any size that fits the files
//     (the delta step applies records in bounded chunks);
//   - a part that begins at the end of its file is written with offset 0;
//     an appended or removed tail is one record;
//   - no record with both sizes 0; no pure insertion at offset 0 (the revert
//     would take it for its end marker) unless the old file is empty; no record
//     but the first that removes bytes at offset 0 of a non-empty new file (the
//     upgrade would take it for its end marker);
//   - at least one record.
// The same list turns the old file into the new one and back (UpgradeFile,
// RevertFile).
#ifndef UPRAVLO_BUILDER_DIFFER_DIFFER_H
#define UPRAVLO_BUILDER_DIFFER_DIFFER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/differ/packed_size.h"
#include "builder/differ/realign.h"

struct DiffOptions {
    // A run of equal aligned bytes at least this long becomes a copy gap
    // (free); a shorter one stays inside the XOR data of its record as zeros.
    // 0 lets the coder and the file's bytes choose (CopyGapFor).
    size_t minCopyGap = 0;
    RealignLimits realign; // how deep unaligned stretches are aligned again
    // The coder the update data is compressed with: the estimates that weigh
    // two ways of carrying a stretch are made for it.
    Coder coder = Coder::kDcl;
};

// A copy gap costs the 20-byte head of the record after it, about 12 bytes
// compressed; zeros cost about 3 bytes per 518 (one longest copy at distance
// 1) and a few bits where they meet the changed bytes around them. Shifted
// code gains from folding up to 1024 bytes, text loses a little from 256 on.
// Payload of the bench's 10 MB executable / of its 25 changed JavaScript and
// .d.ts files (17.7 MB) at a gap of 128, 192, 256, 384, 512, 1024: 589.8,
// 552.4, 536.4, 525.2, 521.4, 518.8 KB / 4117.4, 4117.3, 4117.4, 4117.9,
// 4118.2, 4118.8 KB.
constexpr size_t kCopyGapCode = 1024;
constexpr size_t kCopyGapText = 256;
// zstd: a run of zeros costs a few bytes whatever its length (one repeated
// match), about what a record head costs. Payload of the bench's executable
// at a gap of 512, 1024, 2048, 4096, 16384: 412.4, 405.6, 403.5, 403.4, 403.6
// KB; of four of its changed TypeScript files at 64, 128, 256, 512, 1024:
// 158.9, 158.3, 158.3, 158.3, 158.6 KB.
constexpr size_t kCopyGapZstdCode = 4096;
constexpr size_t kCopyGapZstdText = 256;

// The copy-gap threshold for a coder and a file whose bytes pack smaller with
// Huffman-coded literals (text) or with plain ones (code).
size_t CopyGapFor(Coder coder, bool text);

struct DeltaList {
    std::vector<uint8_t> data; // DELTAENTRY records, each followed by its XOR data
    uint32_t records = 0;      // dwTotalDeltas
};

// Makes the delta list of one patched file; fileNumber goes into every
// record's dwDeltaNum. Fails when a size does not fit 32 bits or the suffix
// index cannot be built (more than 2 GiB, out of memory). Two equal files give
// one record that rewrites their first byte (a patched file always differs).
bool MakeDeltaList(const uint8_t* old, size_t oldSize, const uint8_t* neu, size_t newSize,
                   uint32_t fileNumber, DeltaList* out, const DiffOptions& options = {});

#endif
