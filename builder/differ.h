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
#ifndef UPRAVLO_BUILDER_DIFFER_H
#define UPRAVLO_BUILDER_DIFFER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/realign.h"

struct DiffOptions {
    // A run of equal aligned bytes at least this long becomes a copy gap
    // (free); a shorter one stays inside the XOR data of its record as zeros.
    // A copy gap costs the 20-byte head of the record after it, about 12 bytes
    // compressed; zeros cost about 3 bytes per 518 (one longest copy at
    // distance 1) and a few bits where they meet the changed bytes around
    // them. Measured on the bench pairs (payload of a 10 MB executable / of a
    // 6 MB JavaScript file, gap 256 -> 512 -> 1024 -> 2048 -> 4096): 578.6 ->
    // 565.9 -> 563.2 -> 563.2 -> 564.1 KB / 180.8 -> 181.6 -> 182.2 -> 183.8
    // -> 186.4 KB. Shifted code gains most up to 1024, text loses a little
    // from 256 on; 1024 takes the executable's gain at 0.8 % on the text.
    size_t minCopyGap = 1024;
    RealignLimits realign; // how deep unaligned stretches are aligned again
};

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
