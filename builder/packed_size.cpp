// Compressed size estimates: see builder/packed_size.h.
#include "builder/packed_size.h"

#include <vector>

#include "dcl/dcl.h"

size_t EstimatePackedSize(const uint8_t* sample, size_t sampleSize, size_t size) {
    // An empty sample or a zero size estimates 0.
    if (sampleSize == 0 || size == 0)
        return 0;
    std::vector<uint8_t> packed = dcl_implode(sample, sampleSize, CMP_BINARY, 6);
    const size_t bytes = packed.size() > 4 ? packed.size() - 4 : 0; // header, end code
    if (sampleSize >= size)
        return bytes;
    // Scales in proportion: a 32768-byte sample packing to 10004 bytes leaves 10000. For a size of
    // 100000 that gives 10000 * 100000 / 32768, truncated to 30517.
    return static_cast<size_t>(static_cast<double>(bytes) * static_cast<double>(size) /
                               static_cast<double>(sampleSize));
}
