// Compressed size estimates: see builder/differ/packed_size.h.
#include "builder/differ/packed_size.h"

#include <algorithm>
#include <vector>

#include "dcl/dcl.h"

size_t EstimatePackedSize(const uint8_t* sample, size_t sampleSize, size_t size, int coding) {
    if (sampleSize == 0 || size == 0)
        return 0;
    std::vector<uint8_t> packed = dcl_implode(sample, sampleSize, coding, 6);
    const size_t bytes = packed.size() > 4 ? packed.size() - 4 : 0; // header, end code
    if (sampleSize >= size)
        return bytes;
    return static_cast<size_t>(static_cast<double>(bytes) * static_cast<double>(size) /
                               static_cast<double>(sampleSize));
}

int EstimateCoding(const uint8_t* data, size_t size) {
    const size_t sample = std::min(size, kPackedSample);
    return EstimatePackedSize(data, sample, sample, CMP_ASCII) <
                   EstimatePackedSize(data, sample, sample, CMP_BINARY)
               ? CMP_ASCII
               : CMP_BINARY;
}
