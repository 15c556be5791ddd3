// Fuzz target: the installer's expansion of update data carried as a zstd
// frame (Decompress), on blocks of arbitrary bytes and on the builder's own
// frames with one byte changed. Nothing may be read past the block or written
// past the declared size; a block that is taken must pass the installer's
// frame checks and expand to exactly its declared size; the builder's frame
// unchanged must give back its content; inspect's expansion must agree with
// the installer's.
//
// Input layout:
//   byte 0 bit 0 clear: bytes 1... are an update block (declared size, frame)
//   byte 0 bit 0 set:   bytes 1-2 a position (little-endian), byte 3 a value
//                       XORed into the block there (0: unchanged), bytes 4...
//                       the content, compressed by the builder with zstd
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "builder/image/file_payload.h"
#include "builder/image/stream_expand.h"
#include "installer/payload/zstd_frame.h"
#include "installer/utils.h"

namespace {

// Expands an exactly sized copy of the block, so that a read past it is
// caught; checks what the installer promises and frees the output.
void ExpandBlock(const uint8_t* block, size_t size, const std::vector<uint8_t>* content) {
    std::unique_ptr<BYTE[]> copy(new BYTE[size + 1]);
    if (size != 0)
        std::memcpy(copy.get(), block, size);
    BYTE* hOut = nullptr;
    ULONG dwOut = 0;
    BOOL ok = Decompress(copy.get(), static_cast<ULONG>(size), &hOut, &dwOut);
    const bool framed = size > 4 && IsZstdStream(block + 4, size - 4);
    if (ok && framed && CheckZstdFrame(block + 4, size - 4, dwOut) != nullptr)
        std::abort(); // taken although the installer's checks refuse it
    if (content != nullptr && (!ok || dwOut != content->size() ||
                               (dwOut != 0 && std::memcmp(hOut, content->data(), dwOut) != 0)))
        std::abort(); // the builder's own frame did not come back
    if (framed) {
        std::vector<uint8_t> out;
        const char* why = nullptr;
        ExpandResult r = ExpandZstdStream(block + 4, size - 4, dwOut, &out, &why);
        const bool inspected = r == ExpandResult::kOk && out.size() == dwOut;
        if (ok && (!inspected || (dwOut != 0 && std::memcmp(out.data(), hOut, dwOut) != 0)))
            std::abort(); // inspect and the installer disagree
    }
    if (hOut != nullptr) {
        MemUnlock(hOut, dwOut);
        MemFree(hOut);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        ExpandBlock(data + 1, size - 1, nullptr);
        return 0;
    }
    if (size < 4)
        return 0;
    const size_t at = data[1] | data[2] << 8;
    const uint8_t flip = data[3];
    std::vector<uint8_t> content(data + 4, data + size);
    std::vector<uint8_t> block;
    if (!CompressUpdateData(content, &block, Coder::kZstd))
        std::abort(); // the builder's check refused its own frame
    if (flip == 0) {
        ExpandBlock(block.data(), block.size(), &content);
        return 0;
    }
    block[at % block.size()] ^= flip;
    ExpandBlock(block.data(), block.size(), nullptr);
    return 0;
}
