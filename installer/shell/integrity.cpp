// The self-integrity check: the installer file's byte sum against the value
// stored in the file itself (see installer/shell/integrity.h for the rules).
#include "installer/shell/integrity.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "installer/resource.h"
#include "installer/strings.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/pm/pm.h"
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

    // The stored value: its place depends on the executable format.
    BYTE head[4] = {0, 0, 0, 0};
    BYTE pbyExtracted[4] = {0, 0, 0, 0};
    bool bStored = std::fread(head, 1, sizeof head, fFile.get()) == sizeof head;
    ULONG dwOffset = SelfCheckOffset(head);
    bStored = bStored && std::fseek(fFile.get(), static_cast<long>(dwOffset), SEEK_SET) == 0 &&
              std::fread(pbyExtracted, 1, sizeof pbyExtracted, fFile.get()) == sizeof pbyExtracted;
    ULONG dwExtracted =
        static_cast<ULONG>(pbyExtracted[0]) | static_cast<ULONG>(pbyExtracted[1]) << 8 |
        static_cast<ULONG>(pbyExtracted[2]) << 16 | static_cast<ULONG>(pbyExtracted[3]) << 24;

    std::fseek(fFile.get(), 0, SEEK_END);
    long lSize = std::ftell(fFile.get());
    std::rewind(fFile.get());
    // An installer never comes near 4 GiB; a size that does not fit the sum's
    // counters is no installer of ours.
    if (lSize < 0 || static_cast<unsigned long>(lSize) > 0xFFFFFFFFul)
        return FALSE;
    ULONG dwFileSize = static_cast<ULONG>(lSize);
    ULONG dwTick = dwFileSize / 100;
    if (dwTick == 0)
        dwTick = 1;

    SetGauge(hProgress, GG_SETLIMIT, dwFileSize);
    ULONG dwCalculated = 0;
    bool bComplete = true;
    constexpr ULONG kChunk = 64 * 1024;
    std::unique_ptr<BYTE[]> buffer(new BYTE[kChunk]);
    ULONG dw = 0;
    while (dw < dwFileSize) {
        ULONG dwWant = dwFileSize - dw < kChunk ? dwFileSize - dw : kChunk;
        size_t cbRead = std::fread(buffer.get(), 1, dwWant, fFile.get());
        for (size_t i = 0; i < cbRead; ++i, ++dw) {
            dwCalculated += buffer[i];
            if (dw % dwTick == 0)
                SetGauge(hProgress, GG_SETPOSITION, dw);
        }
        if (cbRead < dwWant) {
            bComplete = false; // the file shrank while it was read
            break;
        }
    }
    SetGauge(hProgress, GG_SETPOSITION, dwFileSize);
    fFile.reset();

    // The four stored bytes were summed with the rest.
    for (BYTE b : pbyExtracted)
        dwCalculated -= b;
    return bStored && bComplete && dwCalculated == dwExtracted ? TRUE : FALSE;
}

// The file checked is the one the installer runs from (module 0), not one found
// by the name it was started under: a launcher or a link may give it any name,
// and another process may have a file of that name.
BOOL GetModuleChecksum(HWND /*hDlg*/, HWND hProgress) {
    char canFile[256] = "";
    DosQueryModuleName(0, sizeof canFile, canFile);
    return CheckFileSum(canFile, hProgress);
}
