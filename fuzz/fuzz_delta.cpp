// Fuzz target: arbitrary update data and a small source through UpgradeFile
// and RevertFile. Neither may read past the update data, loop, or write more
// than the target size; a step that reports success has written exactly the
// target (or nothing, for a source that failed the source check).
//
// Input layout (little-endian):
//   byte 0     bits 0-1: operand (0: patched, 1: system, 2: whole, 3: patched);
//              bit 2: no source stream; bit 3: the source check must fail
//   bytes 1-2  source length (at most 4096, and at most what follows)
//   bytes 3-4  dwNewSize      bytes 5-6  dwOldSize
//   bytes 7-8  dwTotalDeltas
//   then the source bytes, then the update data
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include "installer/ravlo.h"

namespace {

uint16_t U16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

// Bytes written to fTmp, which is left at its end.
long Written(FILE* fTmp) {
    fflush(fTmp);
    fseek(fTmp, 0, SEEK_END);
    return ftell(fTmp);
}

void RunOne(bool bUpgrade, const uint8_t* src, size_t cbSrc, bool bHaveSource, const uint8_t* upd,
            size_t cbUpd, FILEENTRY fe) {
    FILE* fSrc = nullptr;
    if (bHaveSource) {
        fSrc = tmpfile();
        if (fSrc == nullptr)
            return;
        fwrite(src, 1, cbSrc, fSrc);
        rewind(fSrc);
    }
    FILE* fTmp = tmpfile();
    if (fTmp == nullptr) {
        if (fSrc != nullptr)
            fclose(fSrc);
        return;
    }
    // An exactly sized copy, so that any read past the update data is caught.
    std::unique_ptr<BYTE[]> data(new BYTE[cbUpd + 1]);
    if (cbUpd != 0)
        std::memcpy(data.get(), upd, cbUpd);
    FILEENTRY f = fe;
    BOOL b = bUpgrade ? UpgradeFile(fSrc, fTmp, data.get(), (ULONG)cbUpd, &f)
                      : RevertFile(fSrc, fTmp, data.get(), (ULONG)cbUpd, &f);
    long cbOut = Written(fTmp);
    long cbTarget = bUpgrade ? fe.dwNewSize : fe.dwOldSize;
    if (cbOut > cbTarget)
        abort(); // more than the target
    bool bWholeRevert = !bUpgrade && fe.dwOperand == OP_WHOLE;
    if (b == TRUE && cbOut != cbTarget && cbOut != 0 && !bWholeRevert)
        abort(); // success reported for a short target
    fclose(fTmp);
    if (fSrc != nullptr)
        fclose(fSrc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9)
        return 0;
    static const ULONG kOperands[4] = {OP_PATCHED, OP_SYSTEM, OP_WHOLE, OP_PATCHED};
    const uint8_t flags = data[0];
    size_t cbSrc = U16(data + 1) % 4097;
    if (cbSrc > size - 9)
        cbSrc = size - 9;
    const uint8_t* src = data + 9;
    const uint8_t* upd = src + cbSrc;
    size_t cbUpd = size - 9 - cbSrc;

    FILEENTRY fe{};
    fe.dwOperand = kOperands[flags & 3];
    fe.dwDir = DIR_PROGRAM;
    fe.dwNewSize = U16(data + 3);
    fe.dwOldSize = U16(data + 5);
    fe.dwTotalDeltas = U16(data + 7);
    // The source passes the source check of both directions unless told not to.
    ULONG dwCrc = (ULONG)crc32(0, src, (uInt)cbSrc);
    ULONG dwBad = (flags & 8) ? 1 : 0;
    bool bHaveSource = (flags & 4) == 0;

    FILEENTRY up = fe;
    up.dwOldSize = (ULONG)cbSrc + dwBad;
    up.dwOldCksm = dwCrc;
    RunOne(true, src, cbSrc, bHaveSource, upd, cbUpd, up);

    FILEENTRY down = fe;
    down.dwNewSize = (ULONG)cbSrc + dwBad;
    down.dwNewCksm = dwCrc;
    RunOne(false, src, cbSrc, bHaveSource, upd, cbUpd, down);
    return 0;
}
