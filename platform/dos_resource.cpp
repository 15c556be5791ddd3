// DosGetResource, DosQueryResourceSize, DosFreeResource and DosSetResourceFile:
// the blocks of module 0's payload store. The store of the running executable
// (its own file: platform/processes.h) is read on first use, once, into memory
// of its own: the self-check, the signature check and every block read later
// all see those bytes. Blocks are pointers into that read-only copy; each
// handed-out pointer keeps its copy alive until it is freed, so that DosSetResourceFile may
// switch stores at any time.
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/dos.h"
#include "platform/processes.h"
#include "platform/store.h"

namespace {

struct ResourceState {
    bool opened = false;                 // the current store has been chosen
    std::string path = OwnProgramFile(); // file of the current store
    std::shared_ptr<StoreReader> reader; // null: no sound store
    std::multimap<const void*, std::shared_ptr<StoreReader>> handedOut;
};

ResourceState& State() {
    static ResourceState s;
    return s;
}

StoreStatus OpenCurrent(ResourceState& s) {
    auto reader = std::make_shared<StoreReader>();
    StoreStatus status = reader->Open(s.path);
    s.reader = status == STORE_OK ? reader : nullptr;
    s.opened = true;
    return status;
}

// The block of module hmod under (idType, idName), or an error code.
APIRET Lookup(HMODULE hmod, ULONG idType, ULONG idName, std::span<const uint8_t>* block) {
    if (hmod != 0)
        return ERROR_INVALID_HANDLE;
    ResourceState& s = State();
    if (!s.opened)
        OpenCurrent(s);
    if (s.reader == nullptr || !s.reader->Find(idType, idName, block))
        return ERROR_RESOURCE_NOT_FOUND;
    return NO_ERROR;
}

} // namespace

APIRET DosSetResourceFile(PCSZ pszFile) {
    ResourceState& s = State();
    s.path = pszFile != nullptr ? pszFile : OwnProgramFile();
    if (pszFile == nullptr) {
        s.opened = false; // reopened lazily, like at start
        s.reader = nullptr;
        return NO_ERROR;
    }
    switch (OpenCurrent(s)) {
    case STORE_OK:
        return NO_ERROR;
    case STORE_NO_FILE:
        return ERROR_FILE_NOT_FOUND;
    default:
        return ERROR_RESOURCE_NOT_FOUND;
    }
}

std::shared_ptr<const StoreReader> DosQueryResourceStore(void) {
    ResourceState& s = State();
    if (!s.opened)
        OpenCurrent(s);
    return s.reader;
}

APIRET DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PPVOID ppb) {
    if (ppb == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::span<const uint8_t> block;
    APIRET rc = Lookup(hmod, idType, idName, &block);
    if (rc != NO_ERROR)
        return rc;
    ResourceState& s = State();
    s.handedOut.emplace(block.data(), s.reader);
    // Read-only: a write through this pointer faults (platform/file_image.h).
    *ppb = const_cast<uint8_t*>(block.data());
    return NO_ERROR;
}

APIRET DosQueryResourceSize(HMODULE hmod, ULONG idType, ULONG idName, PULONG pulSize) {
    if (pulSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::span<const uint8_t> block;
    APIRET rc = Lookup(hmod, idType, idName, &block);
    if (rc != NO_ERROR)
        return rc;
    *pulSize = ULONG(block.size());
    return NO_ERROR;
}

// Null is accepted and does nothing; a pointer that was not handed out is refused.
APIRET DosFreeResource(PVOID pb) {
    if (pb == nullptr)
        return NO_ERROR;
    auto& handed = State().handedOut;
    auto it = handed.find(pb);
    if (it == handed.end())
        return ERROR_INVALID_PARAMETER;
    handed.erase(it);
    return NO_ERROR;
}
