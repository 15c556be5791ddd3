// Test helpers for the upgrade engine (see engine_env.h).
#include "engine_env.h"
#include "process.h"
#include "scratch_dir.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "dcl/dcl.h"
#include "installer/externs.h"
#include "installer/ravlo.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/store.h"

namespace fs = std::filesystem;

namespace {

// Matches only on the bare file name, and case matters. For example, "UPTMP001.TMP" and "A.QVK"
// match, while "UPTMP.DAT" and "uptmp1.tmp" do not.
bool IsEngineFile(const std::string& name) {
    auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
    auto ends = [&](const char* p) {
        size_t n = std::strlen(p);
        return name.size() >= n && name.compare(name.size() - n, n, p) == 0;
    };
    return ((starts("UPTMP") || starts("UPXFR") || starts("UPOLD")) && ends(".TMP")) ||
           ends(".QVK") || name == "UPGRADE.JNL" || name == "UPGRADE.JN~";
}

void ReadDir(const fs::path& dir, const std::string& prefix, Tree* tree,
             std::vector<std::string>* extras) {
    std::error_code ec;
    if (!fs::exists(dir, ec))
        return;
    // The error_code overloads end the walk on an iteration error instead of throwing.
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::string rel = it->path().lexically_relative(dir).generic_string();
        std::string base = it->path().filename().string();
        std::string key = prefix + rel;
        // UPGRADE.LOG and UPGRADE.LCK are not engine files to IsEngineFile, but they are still
        // kept out of the tree. All of these go to extras, if given, under their full key.
        if (IsEngineFile(base) || base == "UPGRADE.LOG" || base == "UPGRADE.LCK") {
            if (extras)
                extras->push_back(key);
            continue;
        }
        struct stat st;
        // Only whole seconds of the modification time are kept, matching what WriteTree sets.
        stat(it->path().c_str(), &st);
        (*tree)[key] = InstalledFile{Slurp(it->path().string()), st.st_mtime};
    }
}

// Appends v least significant byte first: 0x01020304 becomes 04 03 02 01.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

std::string Slurp(const std::string& path) {
    return ReadFile(path);
}

// Both top directories are made even for an empty tree. Each key is joined to root, so its
// subfolders are created as needed.
void WriteTree(const fs::path& root, const Tree& tree) {
    fs::create_directories(root / "program");
    fs::create_directories(root / "data");
    for (const auto& [key, file] : tree) {
        fs::path p = root / key;
        fs::create_directories(p.parent_path());
        // The temporary stream is destroyed at the end of this statement, so the data is flushed
        // and closed before utimensat runs. A write after setting the times would move the
        // modification time again.
        std::ofstream(p, std::ios::binary) << file.content;
        // Access and modification time are both set to file.mtime, with zero nanoseconds.
        struct timespec times[2] = {{file.mtime, 0}, {file.mtime, 0}};
        utimensat(AT_FDCWD, p.c_str(), times, 0);
    }
}

Tree ReadInstallation(const fs::path& programDir, const fs::path& dataDir,
                      std::vector<std::string>* pExtras) {
    Tree tree;
    ReadDir(programDir, "program/", &tree, pExtras);
    ReadDir(dataDir, "data/", &tree, pExtras);
    return tree;
}

// The throwing overloads are used, so a missing source or a copy error raises an exception.
// Directories are recreated empty and filled by the later iterations.
void CopyInstallation(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::end(it); ++it) {
        fs::path target = to / fs::relative(it->path(), from);
        if (it->is_directory()) {
            fs::create_directories(target);
            continue;
        }
        // copy_file gives the target the current time, so the source's times and mode are put back
        // on it below.
        fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
        struct stat st;
        stat(it->path().c_str(), &st);
        // utimensat expects access time first, then modification time, both with nanoseconds.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, target.c_str(), times, 0);
        // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
        // st_mode.
        chmod(target.c_str(), st.st_mode & 07777);
    }
}

// Starts from ReadInstallation's extras and drops any key containing UPGRADE.LOG or UPGRADE.LCK.
// Keys ending in ".QVK" are dropped too unless bWithBackups is set. For example,
// "program/UPTMP1.TMP" is always kept, and "data/a.QVK" only with backups.
std::vector<std::string> EngineLeftovers(const fs::path& programDir, const fs::path& dataDir,
                                         bool bWithBackups) {
    std::vector<std::string> extras, out;
    ReadInstallation(programDir, dataDir, &extras);
    for (const std::string& e : extras)
        if (e.find("UPGRADE.LOG") == std::string::npos &&
            e.find("UPGRADE.LCK") == std::string::npos &&
            (bWithBackups || e.size() < 4 || e.compare(e.size() - 4, 4, ".QVK") != 0))
            out.push_back(e);
    return out;
}

std::string BuildInstaller(const fs::path& oldRoot, const fs::path& newRoot, const std::string& out,
                           const std::vector<std::string>& extra) {
    std::vector<std::string> args = {UPRAVLO_BIN_DIR "/mkupgrade",
                                     "build",
                                     "--old",
                                     oldRoot.string(),
                                     "--new",
                                     newRoot.string(),
                                     "-o",
                                     out,
                                     "--quiet"};
    // Extra arguments come after "--quiet", for example the fixtures' "--old-label 1.0 --new-label
    // 2.0 --whole README.TXT".
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult r = RunProcess(args, ".", {}, false);
    if (r.exitCode == 0)
        return "";
    // A non-zero exit is reported with the tool's standard output and error run together. The
    // empty string is the only success value.
    return "mkupgrade build failed (exit code " + std::to_string(r.exitCode) + "): " + r.out +
           r.err;
}

// *blocks is cleared only after the store opens, so a failed open leaves it as it was. A failed
// Find returns with it partly filled.
bool ReadStoreBlocks(const std::string& path, StoreBlocks* blocks) {
    StoreReader reader;
    if (reader.Open(path) != STORE_OK)
        return false;
    blocks->clear();
    for (const StoreEntry& e : reader.Entries()) {
        std::span<const uint8_t> b;
        if (!reader.Find(e.type, e.name, &b))
            return false;
        (*blocks)[{e.type, e.name}] = std::vector<uint8_t>(b.begin(), b.end());
    }
    return true;
}

// Stops at the first block the writer refuses. The writer's error text is not passed on.
bool WriteStoreBlocks(const StoreBlocks& blocks, const std::string& path) {
    StoreWriter writer;
    for (const auto& [key, bytes] : blocks)
        if (!writer.Add(key.first, key.second, std::span<const uint8_t>(bytes)))
            return false;
    std::string err;
    return writer.WriteSeparate(path, &err);
}

// Linear search. With duplicate numbers, the first item wins.
ManifestEntry* Manifest::ByNumber(uint32_t k) {
    for (ManifestEntry& it : items)
        if (it.vi.dwFileEntry == k)
            return &it;
    return nullptr;
}

ManifestEntry* Manifest::ByName(const std::string& name) {
    for (ManifestEntry& it : items)
        if (it.name == name)
            return &it;
    return nullptr;
}

// The layout is a raw VERSIONENTRY, then dwNumFileEntry items, each a raw VERSIONITEM followed by
// a NUL-terminated name. Two items "A" and "BC" take sizeof(VERSIONENTRY) + 2*sizeof(VERSIONITEM)
// + 2 + 3 bytes. Bytes after the last item are ignored.
bool ParseManifest(const std::vector<uint8_t>& block, Manifest* m) {
    if (block.size() < sizeof(VERSIONENTRY))
        return false;
    std::memcpy(&m->ve, block.data(), sizeof(VERSIONENTRY));
    m->items.clear();
    size_t pos = sizeof(VERSIONENTRY);
    for (uint32_t i = 0; i < m->ve.dwNumFileEntry; ++i) {
        ManifestEntry it;
        if (pos + sizeof(VERSIONITEM) > block.size())
            return false;
        std::memcpy(&it.vi, block.data() + pos, sizeof(VERSIONITEM));
        pos += sizeof(VERSIONITEM);
        // A name whose NUL is not inside the block fails the parse instead of reading past the
        // end.
        const void* nul = std::memchr(block.data() + pos, 0, block.size() - pos);
        if (!nul)
            return false;
        size_t len = static_cast<const uint8_t*>(nul) - (block.data() + pos);
        it.name.assign(reinterpret_cast<const char*>(block.data() + pos), len);
        pos += len + 1;
        m->items.push_back(it);
    }
    return true;
}

// operator[] inserts an empty block when the store has no manifest. That block is smaller than a
// VERSIONENTRY, so ParseManifest returns false.
bool ReadManifest(const std::string& path, Manifest* m) {
    StoreBlocks blocks;
    return ReadStoreBlocks(path, &blocks) &&
           ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], m);
}

// The count in ve is written as stored, not recomputed from items. An edit that adds or removes
// items must update dwNumFileEntry itself, or ParseManifest will read a different number of items
// back.
std::vector<uint8_t> SerializeManifest(const Manifest& m) {
    std::vector<uint8_t> out(sizeof(VERSIONENTRY));
    std::memcpy(out.data(), &m.ve, sizeof(VERSIONENTRY));
    for (const ManifestEntry& it : m.items) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&it.vi);
        out.insert(out.end(), p, p + sizeof(VERSIONITEM));
        out.insert(out.end(), it.name.begin(), it.name.end());
        out.push_back(0);
    }
    return out;
}

// The layout is the NUL-terminated name, then a raw FILEENTRY. Any bytes after it are ignored.
bool ParseFileEntry(const std::vector<uint8_t>& block, FileEntryBlock* e) {
    const void* nul = std::memchr(block.data(), 0, block.size());
    if (!nul)
        return false;
    size_t len = static_cast<const uint8_t*>(nul) - block.data();
    // The name's NUL and a whole FILEENTRY must both fit in the block.
    if (len + 1 + sizeof(FILEENTRY) > block.size())
        return false;
    e->name.assign(reinterpret_cast<const char*>(block.data()), len);
    std::memcpy(&e->fe, block.data() + len + 1, sizeof(FILEENTRY));
    return true;
}

std::vector<uint8_t> SerializeFileEntry(const FileEntryBlock& e) {
    std::vector<uint8_t> out(e.name.begin(), e.name.end());
    out.push_back(0);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&e.fe);
    out.insert(out.end(), p, p + sizeof(FILEENTRY));
    // Four zero bytes follow the FILEENTRY.
    PutLe32(out, 0);
    return out;
}

bool SwapFileNumbers(StoreBlocks& blocks, uint32_t a, uint32_t b) {
    Manifest m;
    auto& manifest = blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}];
    if (!ParseManifest(manifest, &m) || !m.ByNumber(a) || !m.ByNumber(b))
        return false;
    ManifestEntry* pa = m.ByNumber(a);
    ManifestEntry* pb = m.ByNumber(b);
    std::swap(pa->vi.dwFileEntry, pb->vi.dwFileEntry);
    manifest = SerializeManifest(m);
    // Each present value moves to the other key, and a value missing on one side stays missing on
    // the other. For example, if only file 3 has an update block, swapping 3 and 5 leaves it under
    // 5 and nothing under 3.
    auto swapKey = [&](std::pair<uint32_t, uint32_t> ka, std::pair<uint32_t, uint32_t> kb) {
        auto ia = blocks.find(ka), ib = blocks.find(kb);
        std::vector<uint8_t> va, vb;
        bool ha = ia != blocks.end(), hb = ib != blocks.end();
        if (ha) {
            va = std::move(ia->second);
            blocks.erase(ia);
        }
        if (hb) {
            vb = std::move(blocks[kb]);
            blocks.erase(kb);
        }
        if (ha)
            blocks[kb] = std::move(va);
        if (hb)
            blocks[ka] = std::move(vb);
    };
    swapKey({RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + a},
            {RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + b});
    swapKey({RC_TYPE_UPDATE_BASE + a, RC_NAME_UPDATE}, {RC_TYPE_UPDATE_BASE + b, RC_NAME_UPDATE});
    return true;
}

// Decompress takes a non-const buffer, so it works on a copy. *out is filled only when a buffer
// came back, and the result of Decompress is returned either way.
bool ExpandUpdateBlock(const std::vector<uint8_t>& block, std::vector<uint8_t>* out) {
    BYTE* h = nullptr;
    ULONG cb = 0;
    std::vector<uint8_t> copy = block;
    BOOL ok = Decompress(copy.data(), static_cast<ULONG>(copy.size()), &h, &cb);
    if (h)
        out->assign(h, h + cb);
    MemUnlock(h, cb);
    MemFree(h);
    return ok;
}

// The expanded size comes first as four little-endian bytes, then the imploded stream. For 10000
// bytes the header is 10 27 00 00.
std::vector<uint8_t> MakeUpdateBlock(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    PutLe32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> stream = dcl_implode(data.data(), data.size(), CMP_BINARY, 6);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Each failing step returns early and leaves ok_ false. The globals set before it stay set until
// the destructor runs.
EngineSession::EngineSession(const std::string& store, const fs::path& programDir,
                             const fs::path& dataDir, const std::string& logPath) {
    savedCwd_ = fs::current_path();
    // Paths longer than 256 characters are cut short to fit the 257-byte buffers.
    std::snprintf(program_, sizeof program_, "%s", programDir.c_str());
    std::snprintf(data_, sizeof data_, "%s", dataDir.c_str());
    // The globals point into this object's buffers, so they are valid only while it lives. The
    // destructor sets them back to null.
    gpRavloProgram = program_;
    gpRavloData = data_;
    giMode = MODE_UPGRADE;
    if (DosSetResourceFile(store.c_str()) != NO_ERROR)
        return;
    if (!LoadResourceStrings())
        return;
    gfLogFile = std::fopen(logPath.c_str(), "a+");
    if (!gfLogFile)
        return;
    std::error_code ec;
    // The directory is changed last, so a session that failed earlier has not moved the current
    // directory. The destructor restores savedCwd_ in every case.
    fs::current_path(programDir, ec);
    ok_ = !ec;
}

EngineSession::~EngineSession() {
    std::error_code ec;
    fs::current_path(savedCwd_, ec);
    if (gfLogFile)
        std::fclose(gfLogFile);
    gfLogFile = nullptr;
    FreeResourceStrings();
    DosSetResourceFile(nullptr);
    gpRavloProgram = gpRavloData = nullptr;
}

int EngineSession::Identify() {
    // The engine writes its results into src and dst.
    return IdentifyRavloVersion(src, dst);
}

int EngineSession::Verify() {
    return VerifyRavloVersion();
}

int EngineSession::Upgrade() {
    return UpgradeRavloVersion();
}

bool EngineSession::RunAll() {
    int id = Identify();
    // The steps are chained so that Verify runs only after an identification of 2 or 3, and
    // Upgrade only after Verify returns 2. The run passes only when Upgrade returns 1.
    return (id == 2 || id == 3) && Verify() == 2 && Upgrade() == 1;
}
