// The payload store read on Windows: a store file (or one appended to a
// program) taken into read-only private memory, so that the file may be
// replaced while its blocks are in use; a damaged store reads as none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/fileops.h"
#include "platform/store.h"
#include "win_support.h"

namespace {

void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

void Put64(std::string& b, size_t at, uint64_t v) {
    Put32(b, at, uint32_t(v));
    Put32(b, at + 4, uint32_t(v >> 32));
}

struct Block {
    uint32_t type, name;
    std::string bytes;
};

// A store laid out by hand from the format's description (platform/store.h),
// after `program` (the bytes of the program it is appended to).
std::string StoreImage(const std::string& program, const std::vector<Block>& blocks) {
    std::string out = program, dir;
    std::vector<uint32_t> offsets;
    for (const Block& b : blocks) {
        offsets.push_back(uint32_t(out.size() - program.size()));
        out += b.bytes;
    }
    uint64_t dirOffset = out.size() - program.size();
    for (size_t i = 0; i < blocks.size(); ++i) { // the caller gives them sorted by key
        std::string e(16, '\0');
        Put32(e, 0, blocks[i].type);
        Put32(e, 4, blocks[i].name);
        Put32(e, 8, offsets[i]);
        Put32(e, 12, uint32_t(blocks[i].bytes.size()));
        out += e;
    }
    std::string footer(32, '\0');
    std::memcpy(footer.data(), "UPRVSTOR", 8);
    Put32(footer, 8, 1);
    Put32(footer, 12, uint32_t(blocks.size()));
    Put64(footer, 16, dirOffset);
    Put64(footer, 24, program.size());
    return out + footer;
}

const std::vector<Block> kBlocks = {{9, 1, "manifest bytes"}, {9, 2, ""}, {100, 7, "update one"}};
const std::string kProgram = "MZ\x90\x00 the program's own bytes";

std::string Block(ULONG type, ULONG name) {
    PVOID p = nullptr;
    ULONG size = 0;
    if (DosGetResource(0, type, name, &p) != NO_ERROR ||
        DosQueryResourceSize(0, type, name, &size) != NO_ERROR)
        return "(none)";
    std::string bytes(static_cast<const char*>(p), size);
    DosFreeResource(p);
    return bytes;
}

} // namespace

// Appended to a program, in a folder with a long name outside ASCII.
TEST(StoreWin32, BlocksComeFromReadOnlyMemoryAndTheFileMayBeReplaced) {
    WinScratch dir;
    std::string folder = dir / (std::string(120, 'f') + " Überprüfung");
    ASSERT_TRUE(MakeFolder(folder));
    folder += "\\" + std::string(120, 'g');
    ASSERT_TRUE(MakeFolder(folder));
    std::string path = folder + "\\upravlo.exe";
    ASSERT_TRUE(WriteWhole(path, StoreImage(kProgram, kBlocks)));

    ASSERT_EQ(DosSetResourceFile(path.c_str()), ULONG(NO_ERROR));
    EXPECT_EQ(Block(9, 1), "manifest bytes");
    EXPECT_EQ(Block(9, 2), "");
    EXPECT_EQ(Block(100, 7), "update one");
    EXPECT_EQ(Block(100, 8), "(none)");
    auto store = DosQueryResourceStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->StoreStart(), kProgram.size());
    EXPECT_EQ(store->File().size(), StoreImage(kProgram, kBlocks).size());

    PVOID p = nullptr;
    ASSERT_EQ(DosGetResource(0, 100, 7, &p), ULONG(NO_ERROR));
    EXPECT_TRUE(IsReadOnlyMemory(p));
    // The file is free: it can be replaced while the block is held, which
    // keeps its bytes.
    ASSERT_TRUE(WriteWhole(folder + "\\next", "another file"));
    ASSERT_EQ(FsRename((folder + "\\next").c_str(), path.c_str()), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(p), 10), "update one");
    EXPECT_EQ(DosFreeResource(p), ULONG(NO_ERROR));
    EXPECT_EQ(DosSetResourceFile(nullptr), ULONG(NO_ERROR));
}

// Every kind of damage reads as no store at all; nothing is handed out.
TEST(StoreWin32, DamagedStoresAreRefused) {
    WinScratch dir;
    const std::string sound = StoreImage(kProgram, kBlocks);
    const size_t footer = sound.size() - 32, entries = footer - 3 * 16;
    struct Damage {
        const char* what;
        std::string bytes;
    };
    auto with = [&](size_t at, uint32_t v) {
        std::string b = sound;
        Put32(b, at, v);
        return b;
    };
    auto with64 = [&](size_t at, uint64_t v) {
        std::string b = sound;
        Put64(b, at, v);
        return b;
    };
    std::string badMagic = sound;
    badMagic[footer] = 'X';
    const Damage damages[] = {
        {"magic", badMagic},
        {"version", with(footer + 8, 2)},
        {"count beyond the directory", with(footer + 12, 4)},
        {"count past the cap", with(footer + 12, 0x7FFFFFFF)},
        {"directory offset", with64(footer + 16, 3)},
        {"store start past the file", with64(footer + 24, sound.size())},
        {"block past the blocks", with(entries + 2 * 16 + 12, 1000)},
        {"block offset past the blocks", with(entries + 2 * 16 + 8, 0xFFFFFFF0)},
        {"overlapping blocks", with(entries + 8, 10)}, // [10, 24) over "update one" at [14, 24)
        {"keys out of order", with(entries + 2 * 16, 1)},
        {"cut short", sound.substr(0, sound.size() - 1)},
        {"footer alone, too short", sound.substr(sound.size() - 31)},
    };
    for (const Damage& d : damages) {
        std::string path = dir / "store.bin";
        ASSERT_TRUE(WriteWhole(path, d.bytes)) << d.what;
        EXPECT_EQ(DosSetResourceFile(path.c_str()), ULONG(ERROR_RESOURCE_NOT_FOUND)) << d.what;
        EXPECT_EQ(Block(9, 1), "(none)") << d.what;
        EXPECT_EQ(DosQueryResourceStore(), nullptr) << d.what;
        StoreReader reader;
        EXPECT_NE(reader.Open(path), STORE_OK) << d.what;
        EXPECT_TRUE(reader.Entries().empty()) << d.what;
    }
    // The sound store itself is taken.
    ASSERT_TRUE(WriteWhole(dir / "store.bin", sound));
    EXPECT_EQ(DosSetResourceFile((dir / "store.bin").c_str()), ULONG(NO_ERROR));
    EXPECT_EQ(Block(9, 1), "manifest bytes");
    EXPECT_EQ(DosSetResourceFile(nullptr), ULONG(NO_ERROR));
}

TEST(StoreWin32, MissingFilesAndFoldersAreNoStore) {
    WinScratch dir;
    EXPECT_EQ(DosSetResourceFile((dir / "none.exe").c_str()), ULONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(DosSetResourceFile(dir.Path().c_str()), ULONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Block(9, 1), "(none)");
    // Module 0 goes back to this program's own file, which carries no store.
    EXPECT_EQ(DosSetResourceFile(nullptr), ULONG(NO_ERROR));
    EXPECT_EQ(DosQueryResourceStore(), nullptr);
    StoreReader reader;
    EXPECT_EQ(reader.Open(ThisProgramPath()), STORE_NO_STORE);
}
