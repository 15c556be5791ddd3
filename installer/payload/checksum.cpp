// File checksums: the standard CRC-32 of a file's whole content, over an open
// stream or a file given by name. libdeflate computes it (the same value as
// zlib's crc32(), with the processor's carry-less multiply where there is one).
// 0 also stands for a file that could not be read.
#include <cstdio>
#include <memory>
#include <new>

#include <libdeflate.h>

#include "installer/utils.h"
#include "platform/fileops.h"

namespace {

constexpr size_t kCksmBufSize = 1024;

// One step of the CRC-32 register: feeds cb bytes to a register that is neither
// preset nor complemented here (the library's running value is the complemented register).
ULONG CrcStep(const BYTE* pb, size_t cb, ULONG dwReg) {
    return ~(ULONG)libdeflate_crc32(~dwReg & 0xFFFFFFFFu, pb, cb);
}

} // namespace

// The CRC-32 of the whole file behind fFile, whatever its position on entry;
// the stream is at its start again on return. 0 for a null stream.
ULONG GetFileChecksum(FILE* fFile) {
    ULONG dwCksm = 0xFFFFFFFF;
    if (fFile != nullptr) {
        rewind(fFile);
        std::unique_ptr<BYTE[]> pBuf(new (std::nothrow) BYTE[kCksmBufSize]());
        if (pBuf == nullptr) {
            char canMsg[256];
            snprintf(canMsg, sizeof(canMsg), "Failed to alloc memory on line %d in %s", 570,
                     "UTILS");
            LogWrite1(canMsg, 0);
            return 0;
        }
        while (!feof(fFile)) {
            size_t cbRead = fread(pBuf.get(), 1, kCksmBufSize, fFile);
            if (cbRead == 0)
                break;
            dwCksm = CrcStep(pBuf.get(), cbRead, dwCksm);
        }
        pBuf.reset();
        rewind(fFile);
    }
    return ~dwCksm;
}

ULONG GetFileChecksum2(const char* lpFile) {
    FILE* fFile = lpFile == nullptr ? nullptr : FsOpen(lpFile, "rb");
    if (fFile == nullptr)
        return 0;
    ULONG dwCksm = GetFileChecksum(fFile);
    FsClose(fFile);
    return dwCksm;
}

ULONG ChecksumUpdate(ULONG dwCksm, const BYTE* pb, size_t cb) {
    return static_cast<ULONG>(libdeflate_crc32(static_cast<uint32_t>(dwCksm), pb, cb));
}
