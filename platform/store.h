// The payload store: read-only blocks keyed by (resource type, resource name),
// kept at the end of a file: appended to the installer program, or a file of
// its own. The reader serves DosGetResource and the builder's inspection; the
// writer is used by the builder and by tests.
//
// Store layout (every integer little-endian; offsets count from the store's
// first byte unless marked "file"):
//
//   part        size        content
//   ----------  ----------  ------------------------------------------------------
//   blocks      any         each block's bytes, in the order they were added,
//                           without padding
//   directory   16 x count  per block, sorted by (type, name), no key twice:
//                             u32 type, u32 name, u32 offset, u32 size
//   footer      32          u8 magic[8] = "UPRVSTOR"
//                           u32 version = 1
//                           u32 count        entries in the directory
//                           u64 dirOffset    where the directory starts
//                           u64 storeStart   file offset of the store's first byte
//
// The footer is the last 32 bytes of the file; in a Windows installer signed
// with Authenticode, the last 32 bytes before its certificate table (platform/
// pe_layout.h: the file's covered size). A sound store has: the magic and the
// version; storeStart + dirOffset + 16 x count + 32 = the covered size; every
// block inside [0, dirOffset); no two blocks overlapping; keys strictly
// ascending. Anything else is a damaged store, which reads as an absent one.
#ifndef UPRAVLO_PLATFORM_STORE_H
#define UPRAVLO_PLATFORM_STORE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/file_image.h"

constexpr char kStoreMagic[8] = {'U', 'P', 'R', 'V', 'S', 'T', 'O', 'R'};
constexpr uint32_t kStoreVersion = 1;
constexpr size_t kStoreFooterSize = 32;
constexpr size_t kStoreEntrySize = 16;
constexpr uint32_t kStoreMaxEntries = 1u << 20;   // more is taken as damage
constexpr uint64_t kStoreMaxSize = 0xFFFFFFFFull; // blocks and directory: 32-bit offsets

// One directory entry.
struct StoreEntry {
    uint32_t type;   // resource type
    uint32_t name;   // resource name
    uint32_t offset; // from the store's first byte
    uint32_t size;   // bytes
};

// Result of opening or parsing a store.
enum StoreStatus {
    STORE_OK,       // a sound store
    STORE_NO_FILE,  // the file cannot be opened or read
    STORE_NO_STORE, // no footer magic at the end: the file carries no store
    STORE_DAMAGED,  // a footer, but something in it or the directory is out of bounds
};
const char* StoreStatusText(StoreStatus status);

// Read access to one store. Open takes the file once, read-only (platform/
// file_image.h); the blocks stay valid while the reader lives. Parse works on
// bytes the caller keeps alive.
class StoreReader {
  public:
    StoreReader() = default;
    ~StoreReader();
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    StoreStatus Open(const std::string& path);
    StoreStatus Parse(const uint8_t* data, size_t size);

    // The block under (type, name) into *block; false when there is none.
    bool Find(uint32_t type, uint32_t name, std::span<const uint8_t>* block) const;
    // Entries sorted by key; empty unless the last Open/Parse gave STORE_OK.
    const std::vector<StoreEntry>& Entries() const { return entries_; }
    // The whole file the store lies in (a certificate table after the store
    // included); empty unless the last Open/Parse gave STORE_OK.
    std::span<const uint8_t> File() const { return {file_, fileSize_}; }
    // File offset of the store's first byte (the size of the program before it).
    uint64_t StoreStart() const { return storeStart_; }

  private:
    void Unmap();

    const uint8_t* file_ = nullptr; // whole file (our own image or the caller's)
    size_t fileSize_ = 0;
    std::unique_ptr<FileImage> image_; // the file Open read, if any
    uint64_t storeStart_ = 0;
    std::vector<StoreEntry> entries_;
};

// Collects blocks and writes a store. Output is deterministic: the same blocks
// added in the same order give the same bytes.
class StoreWriter {
  public:
    // False (and nothing added) for a key that is there already, or when the
    // store would grow past kStoreMaxSize or kStoreMaxEntries.
    bool Add(uint32_t type, uint32_t name, std::span<const uint8_t> bytes);
    bool Add(uint32_t type, uint32_t name, std::vector<uint8_t>&& bytes);

    size_t Count() const { return blocks_.size(); }

    // The store alone, for a store that starts at file offset storeStart.
    std::vector<uint8_t> Image(uint64_t storeStart = 0) const;
    // Image(storeStart) appended to *image, which grows once to its final size
    // (blocks may be as large as the files they carry).
    void AppendImage(uint64_t storeStart, std::vector<uint8_t>* image) const;
    // The stub file's bytes followed by the store: the whole installer in
    // memory. With align > 1, zeros between the stub and the store make the
    // whole a multiple of align bytes (kPeCertificateAlign for a Windows
    // installer, so that a certificate table can follow the store at once).
    bool ImageWithStub(const std::string& stubPath, std::vector<uint8_t>* out, std::string* err,
                       size_t align = 1) const;

    // Write a copy of stubPath with the store appended to outPath (mode of the stub).
    bool WriteAppended(const std::string& stubPath, const std::string& outPath,
                       std::string* err) const;
    // Write the store as a file of its own.
    bool WriteSeparate(const std::string& outPath, std::string* err) const;

  private:
    std::map<std::pair<uint32_t, uint32_t>, size_t> index_; // key -> position in blocks_
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>> blocks_;
    uint64_t bytes_ = 0;
};

// Writes bytes to path through a temp file in the same directory, flushed and
// renamed over path; on failure nothing is left but a pre-existing path as it was.
bool StoreWriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes, mode_t mode,
                          std::string* err);

#endif
