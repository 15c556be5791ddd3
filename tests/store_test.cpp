// The payload store: writer to reader round trips (appended to a program and as
// a file of its own), damaged stores read as absent ones, the resource calls of
// module 0 over a chosen store, and WinLoadString over the string table block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/pm/pm.h"
#include "platform/store.h"
#include "rcformat.h"
#include "support/scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file. A file that cannot be opened yields an empty vector.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file. Write errors are not checked.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Little-endian, into bytes that must already exist: Put32(b, 0, 0x01020304) stores 04 03 02 01.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A string-table block: u32 count, per string u32 length + bytes.
Bytes StringTable(const std::vector<std::string>& strings) {
    // For {"one", "two"}: count 2 at 0, length 3 at 4, "one" at 8, length 3 at 11, "two" at 15, 18
    // bytes in all.
    Bytes b(4);
    Put32(b, 0, uint32_t(strings.size()));
    for (const std::string& s : strings) {
        size_t at = b.size();
        b.resize(at + 4);
        Put32(b, at, uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

// Three blocks, one of them empty: the store most tests start from.
StoreWriter SampleWriter() {
    // Blocks are added in a different order from the sorted directory that the damage cases rely
    // on.
    StoreWriter w;
    EXPECT_TRUE(w.Add(RC_TYPE_RCDATA, RC_NAME_MANIFEST, Text("manifest bytes")));
    EXPECT_TRUE(w.Add(RC_TYPE_UPDATE_BASE + 1, RC_NAME_UPDATE, Text("update one")));
    EXPECT_TRUE(w.Add(RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 1, Bytes{}));
    return w;
}

// Checks the three blocks (one of them empty), an absent name, and a key with type and name
// swapped.
void ExpectSampleBlocks(const StoreReader& r) {
    std::span<const uint8_t> b;
    ASSERT_TRUE(r.Find(RC_TYPE_RCDATA, RC_NAME_MANIFEST, &b));
    EXPECT_EQ(Bytes(b.begin(), b.end()), Text("manifest bytes"));
    ASSERT_TRUE(r.Find(RC_TYPE_UPDATE_BASE + 1, RC_NAME_UPDATE, &b));
    EXPECT_EQ(Bytes(b.begin(), b.end()), Text("update one"));
    ASSERT_TRUE(r.Find(RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 1, &b));
    EXPECT_EQ(b.size(), 0u);
    EXPECT_FALSE(r.Find(RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 2, &b));
    EXPECT_FALSE(r.Find(RC_NAME_MANIFEST, RC_TYPE_RCDATA, &b)); // type and name swapped
}

} // namespace

TEST(Store, AppendedToProgramRoundTripsAndProgramStillRuns) {
    ScratchDir dir;
    std::string out = dir / "true_with_store";
    std::string err;
    // /bin/true serves as the stub, so this test needs that program on the machine.
    ASSERT_TRUE(SampleWriter().WriteAppended("/bin/true", out, &err)) << err;

    Bytes stub = ReadBytes("/bin/true"), whole = ReadBytes(out);
    ASSERT_GT(whole.size(), stub.size());
    // The stub's bytes come through unchanged at the front of the output.
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), whole.begin()));
    // Exit status 0 shows the program still runs with the store after it.
    EXPECT_EQ(std::system((out + " 2>/dev/null").c_str()), 0);

    StoreReader r;
    ASSERT_EQ(r.Open(out), STORE_OK);
    // The store begins right after the stub.
    EXPECT_EQ(r.StoreStart(), stub.size());
    ExpectSampleBlocks(r);

    Bytes inMemory;
    ASSERT_TRUE(SampleWriter().ImageWithStub("/bin/true", &inMemory, &err)) << err;
    // Building the same image in memory gives the same bytes as the file.
    EXPECT_EQ(inMemory, whole);
    // Nothing but the output is left in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(Store, SeparateFileRoundTripsDeterministically) {
    ScratchDir dir;
    std::string a = dir / "a.store", b = dir / "b.store";
    std::string err;
    ASSERT_TRUE(SampleWriter().WriteSeparate(a, &err)) << err;
    ASSERT_TRUE(SampleWriter().WriteSeparate(b, &err)) << err;
    // Two writes of the same blocks are byte-identical, and both equal Image().
    EXPECT_EQ(ReadBytes(a), ReadBytes(b));
    EXPECT_EQ(ReadBytes(a), SampleWriter().Image());

    StoreReader r;
    ASSERT_EQ(r.Open(a), STORE_OK);
    // A store in a file of its own starts at offset 0.
    EXPECT_EQ(r.StoreStart(), 0u);
    ExpectSampleBlocks(r);
    ASSERT_EQ(r.Entries().size(), 3u);
    // Entry 0 is an RCDATA block, as the directory order puts it.
    EXPECT_EQ(r.Entries()[0].type, uint32_t(RC_TYPE_RCDATA)); // sorted by key
}

TEST(Store, WriterRefusesDuplicateKeys) {
    StoreWriter w;
    EXPECT_TRUE(w.Add(9, 1, Text("x")));
    // A second Add with the same key is refused, and the first block is kept.
    EXPECT_FALSE(w.Add(9, 1, Text("y")));
    EXPECT_EQ(w.Count(), 1u);
    StoreReader r;
    Bytes image = w.Image();
    // Parse reads an image already in memory, with no file involved.
    ASSERT_EQ(r.Parse(image.data(), image.size()), STORE_OK);
    std::span<const uint8_t> b;
    ASSERT_TRUE(r.Find(9, 1, &b));
    EXPECT_EQ(b[0], 'x');
}

TEST(Store, FailedWriteLeavesNothingBehind) {
    ScratchDir dir;
    std::string err;
    // A missing parent directory makes the write fail with an error message.
    EXPECT_FALSE(SampleWriter().WriteSeparate(dir / "missing/sub/x.store", &err));
    EXPECT_FALSE(err.empty());
    // The target is a directory: the rename fails, the temp file goes away.
    std::filesystem::create_directory(dir / "target");
    EXPECT_FALSE(SampleWriter().WriteSeparate(dir / "target", &err));
    // Only the "target" directory is left, so the temporary file was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    // A missing stub produces no output file.
    EXPECT_FALSE(SampleWriter().WriteAppended(dir / "no_stub", dir / "out", &err));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// Each case damages a sound image (a 5-byte stub, then the sample store).
TEST(Store, DamagedStoresReadAsAbsent) {
    const Bytes stub = Text("STUB!");
    Bytes good = stub;
    // Image gets the stub length, so the store's recorded start matches where it lands after the
    // stub.
    Bytes store = SampleWriter().Image(stub.size());
    good.insert(good.end(), store.begin(), store.end());
    // The offsets the cases use show the layout. The footer holds magic at f, version at f+8,
    // count at f+12, directory offset at f+20 and store start at f+24. Each entry holds type,
    // name, offset and size at 0, 4, 8 and 12, with the next entry 16 bytes on.
    const size_t footer = good.size() - kStoreFooterSize;
    const size_t dir = footer - 3 * kStoreEntrySize;
    // Directory entries (sorted): [0] (9,1) "manifest bytes" at 0 (14 bytes),
    // [1] (9,1001) empty at 24, [2] (1001,1026) "update one" at 14 (10 bytes).
    struct Case {
        const char* what;
        void (*damage)(Bytes& b, size_t footer, size_t dir);
        StoreStatus expected;
    };
    const Case cases[] = {
        {"truncated by one byte", [](Bytes& b, size_t, size_t) { b.pop_back(); }, STORE_NO_STORE},
        {"only the footer's tail",
         [](Bytes& b, size_t, size_t) { b.erase(b.begin(), b.end() - 20); }, STORE_NO_STORE},
        {"bad magic", [](Bytes& b, size_t f, size_t) { b[f] ^= 1; }, STORE_NO_STORE},
        {"bad version", [](Bytes& b, size_t f, size_t) { Put32(b, f + 8, 2); }, STORE_DAMAGED},
        {"huge count", [](Bytes& b, size_t f, size_t) { Put32(b, f + 12, 0xFFFFFFFF); },
         STORE_DAMAGED},
        {"count one more", [](Bytes& b, size_t f, size_t) { Put32(b, f + 12, 4); }, STORE_DAMAGED},
        {"store start past the footer",
         [](Bytes& b, size_t f, size_t) { Put32(b, f + 24, 0xFFFFFF00); }, STORE_DAMAGED},
        {"store start moved", [](Bytes& b, size_t f, size_t) { Put32(b, f + 24, 4); },
         STORE_DAMAGED},
        {"directory offset huge", [](Bytes& b, size_t f, size_t) { Put32(b, f + 20, 0xFFFFFFFF); },
         STORE_DAMAGED},
        {"entry past the blocks", [](Bytes& b, size_t, size_t d) { Put32(b, d + 12, 25); },
         STORE_DAMAGED},
        {"last block runs into the directory",
         [](Bytes& b, size_t, size_t d) { Put32(b, d + 16 + 12, 1); }, STORE_DAMAGED},
        {"offset plus size wraps",
         [](Bytes& b, size_t, size_t d) {
             // 0xFFFFFFF0 + 0x20 wraps in 32 bits to 0x10, which would pass a plain end-of-blocks
             // check.
             Put32(b, d + 8, 0xFFFFFFF0);
             Put32(b, d + 12, 0x20);
         },
         STORE_DAMAGED},
        {"overlapping blocks", [](Bytes& b, size_t, size_t d) { Put32(b, d + 32 + 8, 13); },
         STORE_DAMAGED},
        {"duplicate key", [](Bytes& b, size_t, size_t d) { Put32(b, d + 16 + 4, 1); },
         STORE_DAMAGED},
        {"keys out of order", [](Bytes& b, size_t, size_t d) { Put32(b, d, 2000); }, STORE_DAMAGED},
    };
    StoreReader r;
    // One reader serves every case, so each failed Parse must also clear what the sound parse
    // left: Find fails and Entries() is empty.
    ASSERT_EQ(r.Parse(good.data(), good.size()), STORE_OK);
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b, footer, dir);
        EXPECT_EQ(r.Parse(b.data(), b.size()), c.expected) << c.what;
        std::span<const uint8_t> block;
        EXPECT_FALSE(r.Find(RC_TYPE_RCDATA, RC_NAME_MANIFEST, &block)) << c.what;
        EXPECT_TRUE(r.Entries().empty()) << c.what;
    }
    // No bytes reads as no store. A missing file has its own status.
    EXPECT_EQ(r.Parse(nullptr, 0), STORE_NO_STORE);
    EXPECT_EQ(r.Open("/nonexistent/upravlo/store"), STORE_NO_FILE);
}

TEST(DosResource, ModuleZeroReadsTheChosenStore) {
    ScratchDir dir;
    std::string a = dir / "a.store", b = dir / "b.store", junk = dir / "junk";
    std::string err;
    ASSERT_TRUE(SampleWriter().WriteSeparate(a, &err)) << err;
    StoreWriter other;
    ASSERT_TRUE(other.Add(RC_TYPE_RCDATA, RC_NAME_MANIFEST, Text("other")));
    ASSERT_TRUE(other.WriteSeparate(b, &err)) << err;
    WriteBytes(junk, Text("no store in here at all, just some text that is long enough"));

    // The test program itself carries no store.
    PVOID p = nullptr;
    // Preset to 77 to show that a failed size query leaves the output alone.
    ULONG size = 77;
    EXPECT_EQ(DosGetResource(0, RC_TYPE_RCDATA, RC_NAME_MANIFEST, &p),
              ULONG(ERROR_RESOURCE_NOT_FOUND));
    EXPECT_NE(DosQueryResourceSize(0, RC_TYPE_RCDATA, RC_NAME_MANIFEST, &size), ULONG(NO_ERROR));
    EXPECT_EQ(size, 77u);

    ASSERT_EQ(DosSetResourceFile(a.c_str()), ULONG(NO_ERROR));
    ASSERT_EQ(DosGetResource(0, RC_TYPE_RCDATA, RC_NAME_MANIFEST, &p), ULONG(NO_ERROR));
    ASSERT_EQ(DosQueryResourceSize(0, RC_TYPE_RCDATA, RC_NAME_MANIFEST, &size), ULONG(NO_ERROR));
    EXPECT_EQ(std::string(static_cast<const char*>(p), size), "manifest bytes");
    PVOID q = nullptr;
    EXPECT_EQ(DosGetResource(0, RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 9, &q),
              ULONG(ERROR_RESOURCE_NOT_FOUND));
    // Only module 0 has resources.
    EXPECT_EQ(DosGetResource(1, RC_TYPE_RCDATA, RC_NAME_MANIFEST, &q), ULONG(ERROR_INVALID_HANDLE));

    // Switching stores keeps a block handed out before valid until it is freed.
    ASSERT_EQ(DosSetResourceFile(b.c_str()), ULONG(NO_ERROR));
    // The block from the first store is still readable after switching to the second.
    EXPECT_EQ(std::string(static_cast<const char*>(p), size), "manifest bytes");
    ASSERT_EQ(DosGetResource(0, RC_TYPE_RCDATA, RC_NAME_MANIFEST, &q), ULONG(NO_ERROR));
    EXPECT_EQ(std::memcmp(q, "other", 5), 0);
    EXPECT_EQ(DosFreeResource(p), ULONG(NO_ERROR));
    EXPECT_EQ(DosFreeResource(q), ULONG(NO_ERROR));
    // Freeing q a second time is an error, while freeing null is accepted.
    EXPECT_NE(DosFreeResource(q), ULONG(NO_ERROR)); // freed twice
    EXPECT_EQ(DosFreeResource(nullptr), ULONG(NO_ERROR));

    // A rejected file does not leave the earlier store in place: lookups fail afterwards.
    EXPECT_NE(DosSetResourceFile(junk.c_str()), ULONG(NO_ERROR));
    EXPECT_EQ(DosGetResource(0, RC_TYPE_RCDATA, RC_NAME_MANIFEST, &p),
              ULONG(ERROR_RESOURCE_NOT_FOUND));
    // No store stays chosen for later tests.
    EXPECT_EQ(DosSetResourceFile(nullptr), ULONG(NO_ERROR));
}

// The bytes a reader hands out are the bytes it read when it opened the file:
// a file changed in place afterwards (as a file server may change a file under
// its readers) changes no block, and no byte of File() that checks rely on.
TEST(Store, BlocksAreTheBytesReadAtOpenWhateverTheFileBecomesAfterwards) {
    ScratchDir dir;
    std::string path = dir / "installer";
    std::string err;
    StoreWriter w = SampleWriter();
    ASSERT_TRUE(w.WriteSeparate(path, &err)) << err;
    const Bytes before = ReadBytes(path);
    StoreReader r;
    ASSERT_EQ(r.Open(path), STORE_OK);
    ASSERT_EQ(DosSetResourceFile(path.c_str()), ULONG(NO_ERROR));

    // The same file (same inode) gets other bytes of the same length.
    Bytes changed = before;
    // Every byte except the last 32 is XORed with 0x5a, so the length stays the same.
    for (size_t i = 0; i + 32 < changed.size(); ++i)
        changed[i] = uint8_t(changed[i] ^ 0x5a);
    {
        // The "r+b" mode overwrites the bytes in place without truncating the file or making a new
        // one.
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(changed.data(), 1, changed.size(), f), changed.size());
        std::fclose(f);
    }
    ASSERT_EQ(ReadBytes(path), changed);

    ExpectSampleBlocks(r);
    // File() still returns the bytes read at Open, not what is now on disk.
    EXPECT_EQ(Bytes(r.File().begin(), r.File().end()), before);
    // The module's reader is shared, and this reference is dropped before the store is cleared.
    std::shared_ptr<const StoreReader> module = DosQueryResourceStore();
    ASSERT_NE(module, nullptr);
    ExpectSampleBlocks(*module);
    EXPECT_EQ(Bytes(module->File().begin(), module->File().end()), before);
    module.reset();
    EXPECT_EQ(DosSetResourceFile(nullptr), ULONG(NO_ERROR));
}

TEST(WinLoadString, CopiesCutsAndReportsMissingStrings) {
    ScratchDir dir;
    std::string path = dir / "strings.store", err;
    StoreWriter w;
    ASSERT_TRUE(w.Add(RC_TYPE_STRING, RC_NAME_STRINGS,
                      StringTable({"Incremental Installer", "", std::string(300, 'x'),
                                   std::string("nul\0inside", 10)})));
    ASSERT_TRUE(w.WriteSeparate(path, &err)) << err;
    ASSERT_EQ(DosSetResourceFile(path.c_str()), ULONG(NO_ERROR));

    char buf[256];
    // The return value is the number of characters copied, without the terminator.
    EXPECT_EQ(WinLoadString(0, 0, 0, sizeof buf, buf), 21);
    EXPECT_STREQ(buf, "Incremental Installer");
    // With cchMax 8, seven characters fit before the terminator.
    EXPECT_EQ(WinLoadString(0, 0, 0, 8, buf), 7); // cut to cchMax - 1
    EXPECT_STREQ(buf, "Increme");
    // The 300-character string is cut to 255 to fit the 256-byte buffer.
    EXPECT_EQ(WinLoadString(0, 0, 2, sizeof buf, buf), 255);
    EXPECT_EQ(std::strlen(buf), 255u);
    // The count stops at the embedded NUL: 3, not the stored 10.
    EXPECT_EQ(WinLoadString(0, 0, 3, sizeof buf, buf), 3);
    EXPECT_STREQ(buf, "nul");
    // The preset 'z' shows that an empty result still writes the terminator.
    buf[0] = 'z';
    EXPECT_EQ(WinLoadString(0, 0, 1, sizeof buf, buf), 0); // empty
    EXPECT_STREQ(buf, "");
    buf[0] = 'z';
    EXPECT_EQ(WinLoadString(0, 0, 4, sizeof buf, buf), 0); // missing
    EXPECT_STREQ(buf, "");
    // cchMax 1 leaves room only for the terminator.
    EXPECT_EQ(WinLoadString(0, 0, 0, 1, buf), 0);
    EXPECT_STREQ(buf, "");
    buf[0] = 'z';
    EXPECT_EQ(WinLoadString(0, 0, 0, 0, buf), 0); // no room: nothing written
    EXPECT_EQ(buf[0], 'z');

    // A length running past the block spoils the whole table.
    Bytes bad = StringTable({"one", "two"});
    // Offset 4 + 4 + 3 = 11 is the length field of "two". Setting it to 1000 runs the string past
    // the 18-byte block.
    Put32(bad, 4 + 4 + 3, 1000);
    StoreWriter w2;
    ASSERT_TRUE(w2.Add(RC_TYPE_STRING, RC_NAME_STRINGS, std::move(bad)));
    ASSERT_TRUE(w2.WriteSeparate(path, &err)) << err;
    ASSERT_EQ(DosSetResourceFile(path.c_str()), ULONG(NO_ERROR));
    // Even the sound first string comes back empty, since the whole table is refused.
    EXPECT_EQ(WinLoadString(0, 0, 0, sizeof buf, buf), 0);
    EXPECT_EQ(WinLoadString(0, 0, 1, sizeof buf, buf), 0);
    DosSetResourceFile(nullptr);
}
