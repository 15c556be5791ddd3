// Reader of the payload store (layout in platform/store.h): reads the file once
// into memory of its own, checks the footer and every directory entry against
// it before any block is handed out.
#include "platform/store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/scoped_fd.h"

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) {
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

} // namespace

const char* StoreStatusText(StoreStatus status) {
    switch (status) {
    case STORE_OK:
        return "sound store";
    case STORE_NO_FILE:
        return "file cannot be read";
    case STORE_NO_STORE:
        return "no payload store in the file";
    case STORE_DAMAGED:
        return "payload store is damaged";
    }
    return "unknown store status";
}

StoreReader::~StoreReader() {
    Unmap();
}

void StoreReader::Unmap() {
    if (map_ != nullptr)
        munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    file_ = nullptr;
    fileSize_ = 0;
    entries_.clear();
    storeStart_ = 0;
}

StoreStatus StoreReader::Open(const std::string& path) {
    Unmap();
    ScopedFd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        return STORE_NO_FILE;
    struct stat st;
    if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return STORE_NO_FILE;
    if (st.st_size < static_cast<off_t>(kStoreFooterSize))
        return STORE_NO_STORE;
    // A private copy, not a mapping of the file: a file server may change a
    // mapped file's pages under the reader, and what was checked must be what
    // is used.
    size_t size = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return STORE_NO_FILE;
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(f.fd, static_cast<uint8_t*>(m) + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // Read-only from here on: a write through a handed-out block faults.
    if (got != size || mprotect(m, size, PROT_READ) != 0) {
        munmap(m, size);
        return STORE_NO_FILE; // it shrank while it was read, or cannot be read
    }
    StoreStatus status = Parse(static_cast<const uint8_t*>(m), size);
    if (status != STORE_OK) {
        munmap(m, size);
        return status;
    }
    map_ = m;
    mapSize_ = size;
    return STORE_OK;
}

// Checks the footer and the directory; on any fault the reader stays empty.
StoreStatus StoreReader::Parse(const uint8_t* data, size_t size) {
    if (map_ == nullptr || data != map_)
        Unmap();
    entries_.clear();
    file_ = nullptr;
    fileSize_ = 0;
    storeStart_ = 0;
    if (data == nullptr || size < kStoreFooterSize)
        return STORE_NO_STORE;
    const uint8_t* footer = data + size - kStoreFooterSize;
    if (std::memcmp(footer, kStoreMagic, sizeof kStoreMagic) != 0)
        return STORE_NO_STORE;
    uint32_t version = Le32(footer + 8);
    uint32_t count = Le32(footer + 12);
    uint64_t dirOffset = Le64(footer + 16);
    uint64_t storeStart = Le64(footer + 24);
    uint64_t footerPos = size - kStoreFooterSize;
    if (version != kStoreVersion || count > kStoreMaxEntries)
        return STORE_DAMAGED;
    // Every term is bounded (start and offset by the file, count by the cap), so
    // the sums below cannot wrap once the first two tests have passed.
    if (storeStart > footerPos || dirOffset > footerPos - storeStart)
        return STORE_DAMAGED;
    uint64_t dirBytes = uint64_t(count) * kStoreEntrySize;
    if (storeStart + dirOffset + dirBytes != footerPos)
        return STORE_DAMAGED;
    if (dirOffset > kStoreMaxSize)
        return STORE_DAMAGED;

    std::vector<StoreEntry> entries;
    entries.reserve(count);
    const uint8_t* dir = data + storeStart + dirOffset;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = dir + uint64_t(i) * kStoreEntrySize;
        StoreEntry entry{Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)};
        if (uint64_t(entry.offset) + entry.size > dirOffset)
            return STORE_DAMAGED;
        if (!entries.empty()) {
            const StoreEntry& prev = entries.back();
            if (std::make_pair(prev.type, prev.name) >= std::make_pair(entry.type, entry.name))
                return STORE_DAMAGED;
        }
        entries.push_back(entry);
    }
    // No two blocks may share a byte.
    std::vector<const StoreEntry*> byOffset;
    byOffset.reserve(entries.size());
    for (const StoreEntry& e : entries)
        byOffset.push_back(&e);
    std::sort(byOffset.begin(), byOffset.end(), [](const StoreEntry* a, const StoreEntry* b) {
        return a->offset != b->offset ? a->offset < b->offset : a->size < b->size;
    });
    for (size_t i = 1; i < byOffset.size(); ++i) {
        if (uint64_t(byOffset[i - 1]->offset) + byOffset[i - 1]->size > byOffset[i]->offset)
            return STORE_DAMAGED;
    }

    file_ = data;
    fileSize_ = size;
    storeStart_ = storeStart;
    entries_ = std::move(entries);
    return STORE_OK;
}

bool StoreReader::Find(uint32_t type, uint32_t name, std::span<const uint8_t>* block) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(type, name),
                               [](const StoreEntry& e, const std::pair<uint32_t, uint32_t>& k) {
                                   return std::make_pair(e.type, e.name) < k;
                               });
    if (it == entries_.end() || it->type != type || it->name != name || file_ == nullptr)
        return false;
    if (block != nullptr)
        *block = std::span<const uint8_t>(file_ + storeStart_ + it->offset, it->size);
    return true;
}
