// The self-integrity check: the installer file's byte sum against the value
// stored in the file itself (see installer/shell/integrity.h for the rules).
#include "installer/shell/integrity.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "installer/resource.h"
#include "installer/strings.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/pe_layout.h"
#include "platform/pm/pm.h"
#include "platform/store.h"
#include "rcformat.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

void SetGauge(HWND hProgress, USHORT usCmd, ULONG dwValue) {
    WinSendMsg(hProgress, WM_COMMAND, MPFROMSHORT(usCmd), MPFROMLONG(dwValue));
}

} // namespace

ULONG SelfCheckOffset(const BYTE* head) {
    static const BYTE kElf[4] = {0x7f, 'E', 'L', 'F'};
    return std::memcmp(head, kElf, sizeof kElf) == 0 ? SELFCHECK_OFFSET_ELF : SELFCHECK_OFFSET_MZ;
}

BOOL CheckFileSum(const char* lpFile, HWND hProgress) {
    FilePtr fFile(std::fopen(lpFile, "rb"));
    if (!fFile) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, MsgString(IDS_CANNOT_OPEN_SELF),
                      MsgString(IDS_CAPTION), 0, MB_OK | MB_ICONHAND);
        return FALSE;
    }
    // An installer never comes near 4 GiB; a size that does not fit the sum's
    // counters is no installer of ours.
    std::vector<BYTE> bytes;
    constexpr size_t kChunk = 64 * 1024;
    std::unique_ptr<BYTE[]> buffer(new BYTE[kChunk]);
    size_t cbRead;
    while ((cbRead = std::fread(buffer.get(), 1, kChunk, fFile.get())) > 0) {
        if (bytes.size() + cbRead > 0xFFFFFFFFul)
            return FALSE;
        bytes.insert(bytes.end(), buffer.get(), buffer.get() + cbRead);
    }
    if (std::ferror(fFile.get()))
        return FALSE;
    return CheckBytesSum(bytes.data(), bytes.size(), hProgress);
}

ULONG SumCoveredBytes(const BYTE* pb, size_t cb, ULONG dwOffset, HWND hProgress) {
    std::span<const BYTE> file(pb, cb);
    ULONG dwFileSize = static_cast<ULONG>(PeCoveredSize(file));
    ULONG dwTick = dwFileSize / 100;
    if (dwTick == 0)
        dwTick = 1;
    SetGauge(hProgress, GG_SETLIMIT, dwFileSize);
    ULONG dwCalculated = 0;
    for (ULONG dw = 0; dw < dwFileSize; ++dw) {
        dwCalculated += pb[dw];
        if (dw % dwTick == 0)
            SetGauge(hProgress, GG_SETPOSITION, dw);
    }
    SetGauge(hProgress, GG_SETPOSITION, dwFileSize);

    // The bytes left out were summed with the rest: the stored value and, in a
    // PE file, the two fields that an Authenticode signer rewrites.
    PeSignedFields fields = PeSigningFields(file);
    const struct {
        size_t at, n;
    } skip[] = {{dwOffset, 4},
                {fields.checksum, fields.checksum ? 4u : 0u},
                {fields.security, fields.security ? 8u : 0u}};
    for (const auto& s : skip)
        for (size_t i = s.at; i < s.at + s.n && i < dwFileSize; ++i)
            dwCalculated -= pb[i];
    return dwCalculated;
}

BOOL CheckBytesSum(const BYTE* pb, size_t cb, HWND hProgress) {
    // The stored value: its place depends on the executable format.
    if (cb < 4 || cb > 0xFFFFFFFFul)
        return FALSE;
    ULONG dwOffset = SelfCheckOffset(pb);
    if (PeCoveredSize({pb, cb}) < static_cast<size_t>(dwOffset) + 4)
        return FALSE;
    const BYTE* pbyExtracted = pb + dwOffset;
    ULONG dwExtracted =
        static_cast<ULONG>(pbyExtracted[0]) | static_cast<ULONG>(pbyExtracted[1]) << 8 |
        static_cast<ULONG>(pbyExtracted[2]) << 16 | static_cast<ULONG>(pbyExtracted[3]) << 24;
    return SumCoveredBytes(pb, cb, dwOffset, hProgress) == dwExtracted ? TRUE : FALSE;
}

// The bytes checked are those the installer runs its payload from: module
// 0's file as read once into memory (platform/dos.h), whatever name the
// installer was started under, and whatever happens to the file afterwards.
// Without a sound store, module 0's file is read by its name.
BOOL GetModuleChecksum(HWND /*hDlg*/, HWND hProgress) {
    if (std::shared_ptr<const StoreReader> store = DosQueryResourceStore()) {
        std::span<const uint8_t> file = store->File();
        return CheckBytesSum(file.data(), file.size(), hProgress);
    }
    char canFile[256] = "";
    DosQueryModuleName(0, sizeof canFile, canFile);
    return CheckFileSum(canFile, hProgress);
}
