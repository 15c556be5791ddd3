// Reader of the payload store (layout in platform/store.h): takes the file once,
// checks the footer and every directory entry against the file before any
// block is handed out.
#include "platform/store.h"

#include <algorithm>
#include <cstring>

#include "platform/file_image.h"
#include "platform/pe_layout.h"

namespace {

// Assembled byte by byte, so the value is the same on any host byte order and p needs no
// alignment.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) {
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

} // namespace

// The fallback covers a value outside the four the enum names, such as a cast integer.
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

// Resets every field, so Entries and File read empty and Find fails until a later Open or Parse
// succeeds.
void StoreReader::Unmap() {
    image_.reset();
    file_ = nullptr;
    fileSize_ = 0;
    entries_.clear();
    storeStart_ = 0;
}

StoreStatus StoreReader::Open(const std::string& path) {
    // Cleared first, so a failed Open leaves nothing of an earlier store behind.
    Unmap();
    auto image = std::make_unique<FileImage>();
    if (image->Open(path) != 0)
        return STORE_NO_FILE;
    std::span<const uint8_t> bytes = image->Bytes();
    // A file shorter than one footer cannot carry a store.
    if (bytes.size() < kStoreFooterSize)
        return STORE_NO_STORE;
    StoreStatus status = Parse(bytes.data(), bytes.size());
    // The image is kept only for a sound store; otherwise it is released on return, and Parse has
    // already left the reader empty.
    if (status == STORE_OK)
        image_ = std::move(image);
    return status;
}

// Checks the footer and the directory; on any fault the reader stays empty.
StoreStatus StoreReader::Parse(const uint8_t* data, size_t size) {
    // Parse run on its own image's bytes keeps the image alive under them; any other bytes drop
    // the image, as the reader then points into the caller's memory. Within Open image_ is already
    // null, so this Unmap changes nothing.
    if (image_ == nullptr || data != image_->Bytes().data())
        Unmap();
    entries_.clear();
    file_ = nullptr;
    fileSize_ = 0;
    storeStart_ = 0;
    if (data == nullptr)
        return STORE_NO_STORE;
    // A signed Windows installer carries its certificate table after the store.
    const size_t covered = PeCoveredSize({data, size});
    if (covered < kStoreFooterSize)
        return STORE_NO_STORE;
    const uint8_t* footer = data + covered - kStoreFooterSize;
    if (std::memcmp(footer, kStoreMagic, sizeof kStoreMagic) != 0)
        return STORE_NO_STORE;
    uint32_t version = Le32(footer + 8);
    uint32_t count = Le32(footer + 12);
    uint64_t dirOffset = Le64(footer + 16);
    uint64_t storeStart = Le64(footer + 24);
    // For covered 1000, footerPos is 968; with storeStart 600 and count 2 (32 directory bytes) the
    // directory must start at dirOffset 336, since 600 + 336 + 32 = 968.
    uint64_t footerPos = covered - kStoreFooterSize;
    if (version != kStoreVersion || count > kStoreMaxEntries)
        return STORE_DAMAGED;
    // Every term is bounded (start and offset by the file, count by the cap), so
    // the sums below cannot wrap once the first two tests have passed.
    if (storeStart > footerPos || dirOffset > footerPos - storeStart)
        return STORE_DAMAGED;
    uint64_t dirBytes = uint64_t(count) * kStoreEntrySize;
    if (storeStart + dirOffset + dirBytes != footerPos)
        return STORE_DAMAGED;
    // Entry offsets and sizes are 32-bit, so blocks lying beyond that range of the store could not
    // be addressed.
    if (dirOffset > kStoreMaxSize)
        return STORE_DAMAGED;

    std::vector<StoreEntry> entries;
    entries.reserve(count);
    const uint8_t* dir = data + storeStart + dirOffset;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = dir + uint64_t(i) * kStoreEntrySize;
        StoreEntry entry{Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)};
        // Summed in 64 bits so offset 0xFFFFFFF0 with size 0x20 cannot wrap past the test; a block
        // must end at or before the directory.
        if (uint64_t(entry.offset) + entry.size > dirOffset)
            return STORE_DAMAGED;
        if (!entries.empty()) {
            const StoreEntry& prev = entries.back();
            // The >= rejects a repeated key as well as a descending one, which is what lets Find
            // search with lower_bound.
            if (std::make_pair(prev.type, prev.name) >= std::make_pair(entry.type, entry.name))
                return STORE_DAMAGED;
        }
        entries.push_back(entry);
    }
    // No two blocks may share a byte.
    std::vector<const StoreEntry*> byOffset;
    // Pointers into entries stay valid because entries does not change again before the move
    // below.
    byOffset.reserve(entries.size());
    for (const StoreEntry& e : entries)
        byOffset.push_back(&e);
    // Ties on offset put the shorter block first, so a zero-size block at another block's start is
    // not taken as an overlap.
    std::sort(byOffset.begin(), byOffset.end(), [](const StoreEntry* a, const StoreEntry* b) {
        return a->offset != b->offset ? a->offset < b->offset : a->size < b->size;
    });
    for (size_t i = 1; i < byOffset.size(); ++i) {
        // Checking neighbours suffices once sorted: a block at 0 of size 10 and one at 8 fail,
        // since 10 > 8.
        if (uint64_t(byOffset[i - 1]->offset) + byOffset[i - 1]->size > byOffset[i]->offset)
            return STORE_DAMAGED;
    }

    // Fields are set only here, after every test has passed.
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
    // The block's address is the file start plus the store's start plus the entry's offset; Parse
    // has proved the range lies inside the file.
    if (block != nullptr)
        *block = std::span<const uint8_t>(file_ + storeStart_ + it->offset, it->size);
    return true;
}
