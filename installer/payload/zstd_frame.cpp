// zstd update data: see installer/payload/zstd_frame.h.
#define ZSTD_STATIC_LINKING_ONLY // ZSTD_getFrameHeader: zstd is linked in statically
#include "installer/payload/zstd_frame.h"

#include <memory>

#include <zstd.h>

namespace {

constexpr uint8_t kMagic[4] = {0x28, 0xB5, 0x2F, 0xFD}; // ZSTD_MAGICNUMBER, little-endian
constexpr size_t kBlockHeader = 3;
constexpr size_t kChecksum = 4;

struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Walks the block headers of the frame whose header ends at `pos`: the
// number of blocks, or 0 when a block is reserved, larger than the frame
// allows, or runs past the stream, or the frame does not end exactly at the
// stream's end.
uint64_t CountBlocks(const uint8_t* stream, size_t size, size_t pos,
                     const ZSTD_frameHeader& header) {
    uint64_t blocks = 0;
    for (;;) {
        if (size - pos < kBlockHeader)
            return 0;
        const uint32_t h = stream[pos] | stream[pos + 1] << 8 | stream[pos + 2] << 16;
        pos += kBlockHeader;
        const bool last = h & 1;
        const unsigned type = (h >> 1) & 3;
        const size_t blockSize = h >> 3;
        if (type == 3 || blockSize > header.blockSizeMax)
            return 0;
        const size_t carried = type == 1 ? 1 : blockSize; // an RLE block carries one byte
        if (size - pos < carried)
            return 0;
        pos += carried;
        ++blocks;
        if (last)
            break;
    }
    if (header.checksumFlag) {
        if (size - pos < kChecksum)
            return 0;
        pos += kChecksum;
    }
    return pos == size ? blocks : 0;
}

} // namespace

bool IsZstdStream(const uint8_t* stream, size_t size) {
    return size >= sizeof kMagic && stream[0] == kMagic[0] && stream[1] == kMagic[1] &&
           stream[2] == kMagic[2] && stream[3] == kMagic[3];
}

unsigned ZstdWindowLogFor(uint64_t declared) {
    unsigned log = ZSTD_WINDOWLOG_MIN;
    while (log < kZstdWindowLogMax && (uint64_t(1) << log) < declared)
        ++log;
    return log;
}

const char* CheckZstdFrame(const uint8_t* stream, size_t size, uint64_t declared) {
    ZSTD_frameHeader header;
    if (!IsZstdStream(stream, size) || ZSTD_getFrameHeader(&header, stream, size) != 0 ||
        header.frameType != ZSTD_frame)
        return "its zstd frame header is damaged";
    if (header.frameContentSize != declared)
        return "its zstd frame does not give the declared size as its content size";
    if (header.windowSize > declared || header.windowSize > (uint64_t(1) << kZstdWindowLogMax))
        return "its zstd frame asks for a window larger than the block or than 128 MiB";
    if (header.dictID != 0)
        return "its zstd frame asks for a dictionary";
    const uint64_t blocks = CountBlocks(stream, size, header.headerSize, header);
    if (blocks == 0)
        return "its zstd frame is damaged or does not fill the block";
    if (blocks * header.blockSizeMax < declared)
        return "its zstd frame's blocks cannot reach the declared size";
    return nullptr;
}

bool ExpandZstdFrame(const uint8_t* stream, size_t size, uint8_t* out, size_t declared) {
    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx || ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax,
                                                     static_cast<int>(ZstdWindowLogFor(declared)))))
        return false;
    const size_t n = ZSTD_decompressDCtx(dctx.get(), out, declared, stream, size);
    return !ZSTD_isError(n) && n == declared;
}
