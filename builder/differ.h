// The differ: old bytes and new bytes in, the expanded update data of a patched
// file out, a delta list that follows every rule of the payload format:
//   - records of at most 1024 bytes in each part, in increasing order of both
//     offsets, with copy gaps of equal length in both files;
//   - a part that begins at the end of its file is written with offset 0;
//     appended or removed tails are runs of 1024-byte records and a shorter last;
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

#define DELTA_MAX_PART 1024 // bytes in either part of one record, at most

struct DiffOptions {
    // A run of equal aligned bytes at least this long becomes a copy gap
    // (free); a shorter one stays inside the XOR data of its record, where it
    // costs a few bits but saves a 20-byte record head.
    size_t minCopyGap = 384;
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
