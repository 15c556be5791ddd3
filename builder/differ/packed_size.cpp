// Compressed size estimates: see builder/differ/packed_size.h.
#include "builder/differ/packed_size.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <zstd.h>

#include "dcl/dcl.h"

namespace {

// The zstd level of the estimates: a few microseconds a kilobyte.
constexpr int kZstdEstimateLevel = 3;
// A frame's header and its last block's header: what a sample costs besides its bytes.
constexpr size_t kZstdFrameOverhead = 9;

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Compressed bytes of the sample with zstd, without the frame's overhead. One
// context per thread: the builder's workers estimate in parallel.
size_t ZstdPackedSize(const uint8_t* sample, size_t sampleSize) {
    thread_local std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    thread_local std::vector<uint8_t> out;
    out.resize(ZSTD_compressBound(sampleSize));
    size_t n = cctx ? ZSTD_compressCCtx(cctx.get(), out.data(), out.size(), sample, sampleSize,
                                        kZstdEstimateLevel)
                    : sampleSize;
    if (ZSTD_isError(n))
        n = sampleSize;
    return n > kZstdFrameOverhead ? n - kZstdFrameOverhead : 0;
}

} // namespace

size_t EstimatePackedSize(const uint8_t* sample, size_t sampleSize, size_t size, int coding,
                          Coder coder) {
    if (sampleSize == 0 || size == 0)
        return 0;
    size_t bytes;
    if (coder == Coder::kZstd) {
        bytes = ZstdPackedSize(sample, sampleSize);
    } else {
        std::vector<uint8_t> packed = dcl_implode(sample, sampleSize, coding, 6);
        bytes = packed.size() > 4 ? packed.size() - 4 : 0; // header, end code
    }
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
