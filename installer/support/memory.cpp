// The installer's memory layer for expanded update data (MemAlloc, MemLock,
// MemUnlock, MemFree over the control program's memory calls) and its byte
// copier Memcopy. A handle is the address of the block's first byte. A size of
// 0 (update data that declares an empty result) gives a handle of its own, a
// block with no usable bytes, which MemFree releases like any other.
#include "installer/utils.h"
#include "platform/dos.h"

BYTE* MemAlloc(ULONG dwSize) {
    PVOID pb = nullptr;
    if (DosAllocMem(&pb, dwSize, PAG_WRITE) != NO_ERROR)
        return nullptr;
    return (BYTE*)pb;
}

BYTE* MemLock(BYTE* hMem, ULONG dwSize) {
    if (hMem == nullptr || DosSetMem(hMem, dwSize, PAG_COMMIT | PAG_DEFAULT) != NO_ERROR)
        return nullptr;
    return hMem;
}

// A block stays usable from MemLock until MemFree.
void MemUnlock(BYTE*, ULONG) {}

void MemFree(BYTE* hMem) {
    if (hMem != nullptr)
        DosFreeMem(hMem);
}

void Memcopy(void* pDst, const void* pSrc, int iSize) {
    BYTE* d = (BYTE*)pDst;
    const BYTE* s = (const BYTE*)pSrc;
    for (int i = 0; i < iSize; ++i)
        d[i] = s[i];
}
