// Writer of the payload store (layout in platform/store.h): collects blocks,
// lays them out deterministically and writes the result through a temp file.
#include "platform/store.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Least significant byte first, as the layout requires.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutLe64(std::vector<uint8_t>& out, uint64_t v) {
    PutLe32(out, uint32_t(v));
    PutLe32(out, uint32_t(v >> 32));
}

// Returns false so callers can write return Fail(...) or ok = Fail(...); a null err just drops the
// message.
bool Fail(std::string* err, const std::string& what) {
    if (err != nullptr)
        *err = what;
    return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, mode_t* mode,
                   std::string* err) {
    // stat comes first to refuse directories and devices and to learn the size for a single
    // reservation.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return Fail(err, "cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return Fail(err, "cannot read " + path + ": not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(err, "cannot open " + path + ": " + std::strerror(errno));
    // In large reads: byte by byte, a sanitizer build spends seconds on a stub.
    out->clear();
    out->reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    // The last, partial chunk fails the read but still sets gcount: a 100000-byte stub gives 65536
    // bytes, then 34464 with failbit set, then a gcount of 0 that ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        out->insert(out->end(), buf, buf + in.gcount());
    // End of file sets only failbit; badbit means the read itself failed.
    if (in.bad())
        return Fail(err, "cannot read " + path);
    if (mode != nullptr)
        *mode = st.st_mode & 07777;
    return true;
}

} // namespace

bool StoreWriter::Add(uint32_t type, uint32_t name, std::span<const uint8_t> bytes) {
    // The span is copied, so the caller's bytes need not outlive the writer.
    return Add(type, name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool StoreWriter::Add(uint32_t type, uint32_t name, std::vector<uint8_t>&& bytes) {
    auto key = std::make_pair(type, name);
    // Both refusals come before any member changes, so a failed Add leaves the writer as it was.
    if (index_.count(key) != 0 || blocks_.size() >= kStoreMaxEntries)
        return false;
    // The blocks end where the directory starts, and that offset is 32-bit.
    if (bytes.size() > kStoreMaxSize - bytes_)
        return false;
    // The test above subtracts instead of adding, which cannot overflow since bytes_ never exceeds
    // kStoreMaxSize; this sum therefore stays within it too.
    bytes_ += bytes.size();
    // The position is taken before emplace_back, so it is the new block's index in blocks_.
    index_.emplace(key, blocks_.size());
    blocks_.emplace_back(key, std::move(bytes));
    return true;
}

std::vector<uint8_t> StoreWriter::Image(uint64_t storeStart) const {
    std::vector<uint8_t> out;
    AppendImage(storeStart, &out);
    return out;
}

void StoreWriter::AppendImage(uint64_t storeStart, std::vector<uint8_t>* image) const {
    std::vector<uint8_t>& out = *image;
    const size_t start = out.size();
    // Reserving the exact final size makes out grow at most once.
    out.reserve(start + bytes_ + blocks_.size() * kStoreEntrySize + kStoreFooterSize);
    std::vector<uint32_t> offsets(blocks_.size());
    for (size_t i = 0; i < blocks_.size(); ++i) {
        // Offsets count from start, the store's first byte, not from the vector's; they fit 32
        // bits because bytes_ is capped.
        offsets[i] = uint32_t(out.size() - start);
        out.insert(out.end(), blocks_[i].second.begin(), blocks_[i].second.end());
    }
    uint64_t dirOffset = out.size() - start;
    // The map yields keys in ascending order as the reader demands, while the blocks keep the
    // order they were added in.
    for (const auto& [key, pos] : index_) { // sorted by key
        PutLe32(out, key.first);
        PutLe32(out, key.second);
        PutLe32(out, offsets[pos]);
        PutLe32(out, uint32_t(blocks_[pos].second.size()));
    }
    out.insert(out.end(), kStoreMagic, kStoreMagic + sizeof kStoreMagic);
    PutLe32(out, kStoreVersion);
    PutLe32(out, uint32_t(blocks_.size()));
    PutLe64(out, dirOffset);
    PutLe64(out, storeStart);
}

bool StoreWriter::ImageWithStub(const std::string& stubPath, std::vector<uint8_t>* out,
                                std::string* err, size_t align) const {
    if (!ReadWholeFile(stubPath, out, nullptr, err))
        return false;
    if (align > 1) {
        // For a 1000-byte stub, 200 block bytes and 2 blocks the total is 1000 + 200 + 32 + 32 =
        // 1264; with align 512 the pad is (512 - 240) % 512 = 272, giving 1536. The outer % makes
        // the pad 0 when the total is already a multiple.
        size_t total = out->size() + bytes_ + blocks_.size() * kStoreEntrySize + kStoreFooterSize;
        out->resize(out->size() + (align - total % align) % align, 0);
    }
    // storeStart is taken after the padding, so the footer's storeStart counts the zeros.
    AppendImage(out->size(), out);
    return true;
}

bool StoreWriter::WriteAppended(const std::string& stubPath, const std::string& outPath,
                                std::string* err) const {
    std::vector<uint8_t> image;
    // Replaced by the stub's own mode when the read succeeds.
    mode_t mode = 0755;
    if (!ReadWholeFile(stubPath, &image, &mode, err))
        return false;
    AppendImage(image.size(), &image);
    return StoreWriteFileAtomic(outPath, image, mode, err);
}

bool StoreWriter::WriteSeparate(const std::string& outPath, std::string* err) const {
    // A separate store begins at file offset 0.
    return StoreWriteFileAtomic(outPath, Image(0), 0644, err);
}

bool StoreWriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes, mode_t mode,
                          std::string* err) {
    // The temp file sits beside path so the final rename stays within one directory.
    std::string tmpl = path + ".tmpXXXXXX";
    // mkstemp overwrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return Fail(err, "cannot create a temp file beside " + path + ": " + std::strerror(errno));
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    // write may take fewer bytes than asked, so the loop resumes at p; EINTR retries, and a write
    // of 0 is reported as ENOSPC.
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = Fail(err, "cannot write " + std::string(name.data()) + ": " +
                               std::strerror(n < 0 ? errno : ENOSPC));
        else {
            p += n;
            left -= size_t(n);
        }
    }
    // mkstemp creates the file readable and writable by its owner only, so the wanted mode is set
    // here.
    if (ok && fchmod(fd, mode) != 0)
        ok = Fail(err, "cannot set the mode of " + std::string(name.data()) + ": " +
                           std::strerror(errno));
    // Flushed before the rename so path never names a file whose bytes are not yet on disk.
    if (ok && fsync(fd) != 0)
        ok = Fail(err, "cannot flush " + std::string(name.data()) + ": " + std::strerror(errno));
    // close runs even after a failure so the descriptor is not kept open; its own error counts
    // only when all else went well.
    if (close(fd) != 0 && ok)
        ok = Fail(err, "cannot close " + std::string(name.data()) + ": " + std::strerror(errno));
    if (ok && rename(name.data(), path.c_str()) != 0)
        ok = Fail(err, "cannot rename " + std::string(name.data()) + " to " + path + ": " +
                           std::strerror(errno));
    // On any failure the temp file is removed, and path, never renamed over, stays as it was.
    if (!ok)
        unlink(name.data());
    return ok;
}
