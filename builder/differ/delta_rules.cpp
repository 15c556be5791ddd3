// Delta list rules: see builder/differ/delta_rules.h.
#include "builder/differ/delta_rules.h"

#include <algorithm>
#include <cstring>

#include "rcformat.h"

namespace {

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// An appended or removed tail may come as a run of records (older builders cut
// every record at 1024 bytes); each record of such a run but the last carries
// at least this many bytes. Records themselves may be of any size.
constexpr uint32_t kTailRecord = 1024;

std::string At(uint32_t k) {
    return "record " + std::to_string(k) + ": ";
}

} // namespace

std::vector<std::string> CheckDeltaRules(const uint8_t* data, size_t size, uint32_t totalDeltas,
                                         uint32_t oldSize, uint32_t newSize) {
    std::vector<std::string> broken;
    if (totalDeltas == 0) {
        broken.push_back("the list has no record");
        return broken;
    }
    uint64_t srcEnd = 0, dstEnd = 0; // real ends of the previous record's parts
    size_t pos = 0;
    // The final run of records at an end position (appended or removed tail):
    // every one but the last must carry kTailRecord bytes or more.
    uint32_t tailShort = 0; // a short record seen in the current tail run
    for (uint32_t k = 1; k <= totalDeltas; ++k) {
        if (size - pos < sizeof(DELTAENTRY)) {
            broken.push_back(At(k) + "runs past the end of the update data");
            return broken;
        }
        uint32_t srcOffset = GetU32(data + pos + 4), dstOffset = GetU32(data + pos + 8);
        uint32_t srcSize = GetU32(data + pos + 12), dstSize = GetU32(data + pos + 16);
        size_t xorLen = std::max(srcSize, dstSize);
        pos += sizeof(DELTAENTRY);
        if (size - pos < xorLen) {
            broken.push_back(At(k) + "XOR data runs past the end of the update data");
            return broken;
        }
        pos += xorLen;
        if (srcSize == 0 && dstSize == 0) {
            broken.push_back(At(k) + "both sizes are 0");
            return broken;
        }

        // Real positions. An empty part written at 0 begins at the end of its
        // file; only a first record may remove bytes at offset 0 of the new file.
        uint64_t src = srcOffset, dst = dstOffset;
        if (srcOffset == 0 && srcSize == 0)
            src = oldSize;
        if (dstOffset == 0 && dstSize == 0 && !(k == 1 && srcOffset == 0))
            dst = newSize;
        if (srcSize == 0 && srcOffset != 0 && srcOffset == oldSize)
            broken.push_back(At(k) + "source part at the end of the old file is not written as 0");
        if (dstSize == 0 && dstOffset != 0 && dstOffset == newSize)
            broken.push_back(At(k) + "target part at the end of the new file is not written as 0");
        if (src < srcEnd || dst < dstEnd) {
            if (srcOffset == 0 && srcSize == 0 && srcEnd == 0 && oldSize > 0)
                broken.push_back(At(k) + "pure insertion at offset 0");
            else if (dstOffset == 0 && dstSize == 0)
                broken.push_back(At(k) + "removal at offset 0 after the first record");
            else
                broken.push_back(At(k) + "out of order or overlapping the previous record");
            return broken;
        }
        if (src - srcEnd != dst - dstEnd) {
            if (srcOffset == 0 && srcSize == 0 && srcEnd == 0 && oldSize > 0 && dst == dstEnd)
                broken.push_back(At(k) + "pure insertion at offset 0");
            else if (dstOffset == 0 && dstSize == 0 && k > 1 && dstEnd == 0 && src == srcEnd)
                broken.push_back(At(k) + "removal at offset 0 after the first record");
            else
                broken.push_back(At(k) + "copy gap differs between old and new file");
            return broken;
        }
        if (src + srcSize > oldSize || dst + dstSize > newSize) {
            broken.push_back(At(k) + "runs past the end of the old or the new file");
            return broken;
        }
        srcEnd = src + srcSize;
        dstEnd = dst + dstSize;

        bool atEnd = (srcSize == 0 && src == oldSize) || (dstSize == 0 && dst == newSize);
        if (!atEnd) {
            tailShort = 0;
        } else {
            if (tailShort != 0)
                broken.push_back(At(tailShort) +
                                 "a record of the tail run before the last is short of 1024 bytes");
            tailShort = std::max(srcSize, dstSize) < kTailRecord ? k : 0;
        }
    }
    if (pos != size)
        broken.push_back("update data goes on after the last record");
    if (oldSize - srcEnd != newSize - dstEnd)
        broken.push_back("the last copy gap differs between old and new file");
    return broken;
}
