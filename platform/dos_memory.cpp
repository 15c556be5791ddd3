// DosAllocMem, DosSetMem, DosFreeMem: memory blocks on the heap, zero-filled.
// A block is reserved by DosAllocMem and made usable by DosSetMem with
// PAG_COMMIT; the heap gives usable memory at once, so the commit is recorded
// and checked, not enforced. A size of 0 gives a block of no usable bytes (the
// installer allocates exactly the declared size of update data, which may be 0).
#include <cstdlib>
#include <map>

#include "platform/dos.h"

namespace {

constexpr ULONG kAccessFlags = PAG_READ | PAG_WRITE | PAG_EXECUTE;

struct Block {
    ULONG size;     // bytes asked for
    bool committed; // DosSetMem with PAG_COMMIT has been called
};

std::map<const void*, Block>& Blocks() {
    static std::map<const void*, Block> blocks;
    return blocks;
}

} // namespace

// flag: access bits (PAG_READ, PAG_WRITE, PAG_EXECUTE; at least one), optionally PAG_COMMIT.
APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
    if (ppb == nullptr)
        return ERROR_INVALID_PARAMETER;
    if ((flag & ~(kAccessFlags | PAG_COMMIT)) != 0 || (flag & kAccessFlags) == 0)
        return ERROR_INVALID_PARAMETER;
    void* p = std::calloc(cb != 0 ? cb : 1, 1);
    if (p == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    Blocks()[p] = Block{cb, (flag & PAG_COMMIT) != 0};
    *ppb = p;
    return NO_ERROR;
}

// pb and cb must lie inside one block; flag: PAG_COMMIT with PAG_DEFAULT or with
// access bits, or access bits alone (a block already committed).
APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag) {
    if (pb == nullptr)
        return ERROR_INVALID_PARAMETER;
    auto& blocks = Blocks();
    auto it = blocks.upper_bound(pb);
    if (it == blocks.begin())
        return ERROR_INVALID_PARAMETER;
    --it;
    uint64_t offset =
        uint64_t(reinterpret_cast<uintptr_t>(pb) - reinterpret_cast<uintptr_t>(it->first));
    if (offset + cb > it->second.size)
        return ERROR_INVALID_PARAMETER;
    if ((flag & ~(kAccessFlags | PAG_COMMIT | PAG_DEFAULT)) != 0)
        return ERROR_INVALID_PARAMETER;
    bool access = (flag & kAccessFlags) != 0, dflt = (flag & PAG_DEFAULT) != 0;
    if (access == dflt) // exactly one of: the access given at allocation, or new access bits
        return ERROR_INVALID_PARAMETER;
    if ((flag & PAG_COMMIT) != 0)
        it->second.committed = true;
    else if (!it->second.committed)
        return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
    auto& blocks = Blocks();
    auto it = blocks.find(pb);
    if (pb == nullptr || it == blocks.end())
        return ERROR_INVALID_PARAMETER;
    blocks.erase(it);
    std::free(pb);
    return NO_ERROR;
}
