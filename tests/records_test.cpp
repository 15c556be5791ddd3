// The bounded record readers: every walk stops at the end of its block, however
// the bytes in it are laid out, and payload file names are kept inside the
// product's directories.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/payload/records.h"

namespace {

using Bytes = std::vector<BYTE>;

// Appends the record's raw in-memory bytes, padding included, in the same layout the readers
// parse.
template <typename T> void Append(Bytes& b, const T& rec) {
    const BYTE* p = (const BYTE*)&rec;
    b.insert(b.end(), p, p + sizeof(T));
}

// Names in the blocks end with a NUL.
void AppendName(Bytes& b, const std::string& name) {
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
}

// A patched item in DIR_DATA for file number k; its other fields are zero.
VERSIONITEM Item(ULONG k) {
    VERSIONITEM vi{};
    vi.dwOperand = OP_PATCHED;
    vi.dwDir = DIR_DATA;
    vi.dwFileEntry = k;
    return vi;
}

// A manifest whose items name file numbers in the given order.
Bytes Manifest(const std::vector<ULONG>& numbers, ULONG dwDeclared) {
    // A VERSIONENTRY header, then for each number an item record directly followed by its name.
    // The declared count is separate from the list, so that cases can make the two disagree.
    Bytes b;
    VERSIONENTRY ve{};
    ve.dwNumFileEntry = dwDeclared;
    Append(b, ve);
    for (ULONG k : numbers) {
        VERSIONITEM vi = Item(k);
        std::string name = "dir\\file" + std::to_string(k) + ".dat";
        vi.dwNameLen = (ULONG)name.size() + 1; // one backslash counted twice
        Append(b, vi);
        AppendName(b, name);
    }
    return b;
}

// A DELTAENTRY whose first field is 7, followed by cbXor filler bytes that stand for its xor data.
Bytes DeltaRecord(ULONG src, ULONG dst, ULONG srcSize, ULONG dstSize, size_t cbXor) {
    Bytes b;
    DELTAENTRY de{7, src, dst, srcSize, dstSize};
    Append(b, de);
    b.resize(b.size() + cbXor, 0xA5);
    return b;
}

} // namespace

// The reader finds each name's end by its NUL. The three items come back in block order, and the
// cursor ends exactly at the end of the block.
TEST(ManifestReader, WalksItemsByNameLengthNotByNameLenField) {
    Bytes b = Manifest({3, 1, 2}, 3);
    VERSIONENTRY ve;
    ASSERT_TRUE(ReadVersionEntry(b.data(), (ULONG)b.size(), &ve));
    EXPECT_EQ(ve.dwNumFileEntry, 3u);
    ULONG dwPos = MANIFEST_FIRST_ITEM;
    std::vector<ULONG> seen;
    for (int i = 0; i < 3; ++i) {
        VERSIONITEM vi;
        const char* name = nullptr;
        ASSERT_TRUE(ReadVersionItem(b.data(), (ULONG)b.size(), &dwPos, &vi, &name));
        EXPECT_EQ(std::string(name), "dir\\file" + std::to_string(vi.dwFileEntry) + ".dat");
        seen.push_back(vi.dwFileEntry);
    }
    EXPECT_EQ(seen, (std::vector<ULONG>{3, 1, 2}));
    EXPECT_EQ(dwPos, b.size());
    // The numbers 3, 1 and 2 are each of 1..3 once, so the whole manifest passes.
    EXPECT_TRUE(CheckManifest(b.data(), (ULONG)b.size(), &ve));
}

TEST(ManifestReader, EveryCutOfTheBlockIsRefusedWithoutMovingTheCursor) {
    Bytes whole = Manifest({1, 2}, 2);
    // Every strict prefix is tried, including the empty one at cb = 0.
    for (size_t cb = 0; cb < whole.size(); ++cb) {
        // A copy of exactly cb bytes, so that ASan sees any read past it.
        Bytes cut(whole.begin(), whole.begin() + cb);
        EXPECT_FALSE(CheckManifest(cut.data(), (ULONG)cb, nullptr)) << "cut at " << cb;
        ULONG dwPos = MANIFEST_FIRST_ITEM;
        VERSIONITEM vi;
        // Reads until the reader refuses.
        while (ReadVersionItem(cut.data(), (ULONG)cb, &dwPos, &vi, nullptr))
            ;
        // The cursor never passes the cut. When the cut is shorter than the header, no read
        // succeeds and the cursor stays at MANIFEST_FIRST_ITEM.
        EXPECT_LE(dwPos, cb > MANIFEST_FIRST_ITEM ? cb : MANIFEST_FIRST_ITEM);
    }
}

TEST(ManifestReader, NameWithoutNulInsideTheBlockIsRefused) {
    Bytes b = Manifest({1}, 1);
    // The block's last byte is the only item's NUL, so removing it leaves the name running to the
    // end of the block.
    b.pop_back(); // the name's NUL
    ULONG dwPos = MANIFEST_FIRST_ITEM;
    VERSIONITEM vi;
    EXPECT_FALSE(ReadVersionItem(b.data(), (ULONG)b.size(), &dwPos, &vi, nullptr));
    // A refused read leaves the cursor where it was.
    EXPECT_EQ(dwPos, MANIFEST_FIRST_ITEM);
}

TEST(ManifestReader, FileNumbersMustBeExactlyOneToN) {
    struct Case {
        const char* what;
        std::vector<ULONG> numbers;
        ULONG declared;
        bool ok;
    } cases[] = {
        {"in any order", {2, 3, 1}, 3, true},
        {"no files", {}, 0, true},
        {"a number twice", {1, 1}, 2, false},
        {"number 0", {0, 1}, 2, false},
        {"number above N", {1, 3}, 2, false},
        {"N above the file table", {}, RC_MAX_FILES + 1, false},
        {"N larger than the items", {1}, 2, false},
    };
    for (const Case& c : cases) {
        Bytes b = Manifest(c.numbers, c.declared);
        EXPECT_EQ(CheckManifest(b.data(), (ULONG)b.size(), nullptr), c.ok) << c.what;
    }
}

// Here the name and its NUL come first and the record follows them; the 4 bytes after the record
// are ignored.
TEST(FileEntryReader, RecordBehindTheNameAndTrailingBytesIgnored) {
    Bytes b;
    AppendName(b, "data\\sub\\x.db");
    FILEENTRY fe{};
    fe.dwNewSize = 1234;
    fe.dwTotalDeltas = 9;
    Append(b, fe);
    b.insert(b.end(), {1, 2, 3, 4});
    FILEENTRY got;
    const char* name = nullptr;
    ASSERT_TRUE(ReadFileEntry(b.data(), (ULONG)b.size(), &got, &name));
    EXPECT_STREQ(name, "data\\sub\\x.db");
    EXPECT_EQ(got.dwNewSize, 1234u);
    EXPECT_EQ(got.dwTotalDeltas, 9u);

    // Every cut that ends inside the name or the record is refused; only the trailing 4 bytes may
    // go.
    for (size_t cb = 0; cb < b.size() - 4; ++cb) {
        Bytes cut(b.begin(), b.begin() + cb);
        EXPECT_FALSE(ReadFileEntry(cut.data(), (ULONG)cb, &got, &name)) << "cut at " << cb;
    }
    // 40 bytes with no NUL: the name never ends inside the block.
    Bytes noNul(40, 'a');
    EXPECT_FALSE(ReadFileEntry(noNul.data(), (ULONG)noNul.size(), &got, &name));
    EXPECT_FALSE(ReadFileEntry(nullptr, 0, &got, &name));
}

// The modes behind the FILEENTRY count only as a whole record with its marker
// and permission bits; anything else reads as an entry of the first format.
TEST(FileEntryReader, ModesOnlyWithMarkerWholeRecordAndPermissionBits) {
    struct Case {
        const char* what;
        uint32_t marker, oldMode, newMode;
        size_t cut; // bytes taken off the end
        bool carried;
    } cases[] = {
        {"modes", FILEMODES_MARKER, 0644, 0755, 0, true},
        {"added file", FILEMODES_MARKER, FILEMODE_NONE, 0755, 0, true},
        {"removed file", FILEMODES_MARKER, 0600, FILEMODE_NONE, 0, true},
        {"first format's bytes", 0, 0644, 0755, 8, false},
        {"other marker", FILEMODES_MARKER ^ 1, 0644, 0755, 0, false},
        {"set-user-id bit", FILEMODES_MARKER, 04755, 0755, 0, false},
        {"file type bits", FILEMODES_MARKER, 0644, 0100755, 0, false},
        {"cut short", FILEMODES_MARKER, 0644, 0755, 1, false},
    };
    for (const Case& c : cases) {
        Bytes b;
        AppendName(b, "tool.sh");
        Append(b, FILEENTRY{});
        Append(b, FILEMODES{c.marker, c.oldMode, c.newMode});
        b.resize(b.size() - c.cut);
        // Pre-filled with 7s, so a refusal that writes anything shows up.
        FILEMODES got{7, 7, 7};
        EXPECT_EQ(ReadFileModes(b.data(), (ULONG)b.size(), &got), c.carried ? TRUE : FALSE)
            << c.what;
        if (c.carried) {
            EXPECT_EQ(got.dwOldMode, c.oldMode) << c.what;
            EXPECT_EQ(got.dwNewMode, c.newMode) << c.what;
        } else {
            EXPECT_EQ(got.dwMarker, 7u) << c.what << ": changed on a refusal";
        }
    }
    // No data and no output are refused as well.
    EXPECT_FALSE(ReadFileModes(nullptr, 0, nullptr));
}

TEST(DeltaListReader, RecordsAndXorDataMustFitTheData) {
    struct Case {
        const char* what;
        Bytes data;
        ULONG total;
        bool ok;
    } cases[] = {
        {"one record", DeltaRecord(4, 4, 2, 4, 4), 1, true},
        {"source part the longer", DeltaRecord(4, 4, 9, 1, 9), 1, true},
        {"xor data one byte short", DeltaRecord(4, 4, 2, 4, 3), 1, false},
        {"header cut", Bytes(19, 0), 1, false},
        {"empty data", Bytes(), 1, false},
        {"no records", DeltaRecord(4, 4, 2, 4, 4), 0, false},
        {"more records than data", DeltaRecord(4, 4, 2, 4, 4), 2, false},
        {"size near 2^32", DeltaRecord(0, 0, 0xFFFFFFF0u, 1, 4), 1, false},
        {"size 2^32 - 1", DeltaRecord(0, 0, 1, 0xFFFFFFFFu, 4), 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckDeltaList(c.data.data(), (ULONG)c.data.size(), c.total), c.ok) << c.what;
}

TEST(DeltaListReader, CursorMovesPastXorDataOfTheLongerPart) {
    // The record header is 20 bytes, so the first record's xor data starts at 20. Its larger size
    // is 3, which puts the cursor at 23. The second record ends at 23 + 20 + 2 = 45, the size of
    // the block.
    Bytes b = DeltaRecord(10, 12, 3, 1, 3);
    Bytes second = DeltaRecord(20, 20, 0, 2, 2);
    b.insert(b.end(), second.begin(), second.end());
    ULONG dwPos = 0;
    DELTAENTRY de;
    const BYTE* pXor = nullptr;
    ASSERT_TRUE(ReadDeltaEntry(b.data(), (ULONG)b.size(), &dwPos, &de, &pXor));
    EXPECT_EQ(pXor, b.data() + 20);
    EXPECT_EQ(dwPos, 23u);
    ASSERT_TRUE(ReadDeltaEntry(b.data(), (ULONG)b.size(), &dwPos, &de, &pXor));
    EXPECT_EQ(de.dwDstSize, 2u);
    EXPECT_EQ(dwPos, b.size());
    // A read at the end is refused and does not move the cursor.
    EXPECT_FALSE(ReadDeltaEntry(b.data(), (ULONG)b.size(), &dwPos, &de, &pXor));
    EXPECT_EQ(dwPos, b.size());
}

TEST(PayloadName, OnlyRelativeNamesInsideTheDirectoryPass) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"RAVLO.EXE", true},
        {"data\\sub\\deep\\x.db", true},
        {"data/sub/x.db", true},
        {"..x\\a..b\\c..", true},
        {"", false},
        {"\\etc\\passwd", false},
        {"/etc/passwd", false},
        {"C:\\x", false},
        {"c:x", false},
        {"..", false},
        {"..\\x", false},
        {"a\\..\\..\\x", false},
        {"a/../x", false},
        {"a\\..", false},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidPayloadName(c.name.c_str()), c.ok) << "'" << c.name << "'";
    EXPECT_FALSE(IsValidPayloadName(nullptr));
}
