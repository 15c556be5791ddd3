// Where a Windows installer's Authenticode signature lies: the two PE header
// fields a signer rewrites and the certificate table at the end, read from
// headers whose offsets may be anything (a table of hostile values, each read
// within the file), and the payload store found before such a table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/pe_layout.h"
#include "platform/store.h"

namespace {

constexpr size_t kPe = 0x40; // e_lfanew of the synthetic file

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PE file's headers (PE32+ or PE32) in `size` bytes, the security entry
// empty: "MZ", e_lfanew, "PE\0\0", the optional header's magic and 16 data
// directory entries.
std::vector<uint8_t> Headers(size_t size, bool plus = true) {
    std::vector<uint8_t> b(size, 0x5A);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPe);
    std::memcpy(&b[kPe], "PE\0\0", 4);
    size_t opt = kPe + 24;
    b[opt] = 0x0B;
    b[opt + 1] = plus ? 0x02 : 0x01;
    Put32(b, opt + 64, 0x12345);                         // CheckSum
    Put32(b, opt + (plus ? 108 : 92), 16);               // NumberOfRvaAndSizes
    std::memset(&b[opt + (plus ? 112 : 96)], 0, 16 * 8); // the data directory
    return b;
}

size_t Security(bool plus = true) {
    return kPe + 24 + (plus ? 144 : 128);
}

} // namespace

TEST(PeLayout, TheCertificateTableCountsOnlyWhereItEndsTheFile) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change; // of a 4096-byte PE32+ file
        size_t covered;
        bool fields; // the two fields are found
    } cases[] = {
        {"unsigned", [](std::vector<uint8_t>&) {}, 4096, true},
        {"a table at the end",
         [](std::vector<uint8_t>& b) {
             Put32(b, Security(), 4000);
             Put32(b, Security() + 4, 96);
         },
         4000, true},
        {"a table past the end",
         [](std::vector<uint8_t>& b) {
             Put32(b, Security(), 4000);
             Put32(b, Security() + 4, 97);
         },
         4096, true},
        {"a table short of the end",
         [](std::vector<uint8_t>& b) {
             Put32(b, Security(), 4000);
             Put32(b, Security() + 4, 95);
         },
         4096, true},
        {"an offset that wraps with its size",
         [](std::vector<uint8_t>& b) {
             Put32(b, Security(), 0xFFFFFFF0);
             Put32(b, Security() + 4, 0x1010);
         },
         4096, true},
        {"a table over the headers themselves",
         [](std::vector<uint8_t>& b) {
             Put32(b, Security(), 16);
             Put32(b, Security() + 4, 4080);
         },
         4096, true},
        {"a data directory of 4 entries: no security entry",
         [](std::vector<uint8_t>& b) {
             Put32(b, kPe + 24 + 108, 4);
             Put32(b, Security(), 4000);
             Put32(b, Security() + 4, 96);
         },
         4096, true},
        {"e_lfanew past the end", [](std::vector<uint8_t>& b) { Put32(b, 0x3C, 0xFFFFFFF0); }, 4096,
         false},
        {"no PE signature", [](std::vector<uint8_t>& b) { b[kPe + 1] = 'X'; }, 4096, false},
        {"an unknown optional header", [](std::vector<uint8_t>& b) { b[kPe + 24] = 0x07; }, 4096,
         false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = Headers(4096);
        c.change(b);
        EXPECT_EQ(PeCoveredSize(b), c.covered) << c.name;
        PeSignedFields f = PeSigningFields(b);
        EXPECT_EQ(f.checksum != 0, c.fields) << c.name;
    }
    // PE32 keeps its data directory 16 bytes earlier.
    std::vector<uint8_t> b = Headers(4096, false);
    Put32(b, Security(false), 4088);
    Put32(b, Security(false) + 4, 8);
    EXPECT_EQ(PeCoveredSize(b), 4088u);
    EXPECT_EQ(PeSigningFields(b).security, Security(false));
    EXPECT_EQ(PeSigningFields(b).checksum, kPe + 24 + 64);
    // Headers cut short anywhere: nothing is read past the end.
    std::vector<uint8_t> full = Headers(4096);
    for (size_t n = 0; n < Security() + 8; ++n) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + n);
        EXPECT_EQ(PeCoveredSize(cut), n);
        EXPECT_EQ(PeSigningFields(cut).security, 0u) << n;
    }
    // Kinds.
    EXPECT_EQ(KindOfExecutable(full), ExecutableKind::kWindows);
    const uint8_t elf[] = {0x7F, 'E', 'L', 'F'};
    EXPECT_EQ(KindOfExecutable(elf), ExecutableKind::kElf);
    EXPECT_EQ(KindOfExecutable(std::span<const uint8_t>(elf, 2)), ExecutableKind::kOther);
}

TEST(PeLayout, TheStoreIsFoundBeforeACertificateTable) {
    StoreWriter w;
    const std::vector<uint8_t> block = {1, 2, 3, 4, 5};
    ASSERT_TRUE(w.Add(9, 1, std::span<const uint8_t>(block)));
    std::vector<uint8_t> file = Headers(1000);
    w.AppendImage(file.size(), &file);
    const size_t unsignedSize = file.size();
    file.resize(file.size() + 64, 0xC7); // the certificate table
    Put32(file, Security(), static_cast<uint32_t>(unsignedSize));
    Put32(file, Security() + 4, 64);
    StoreReader r;
    ASSERT_EQ(r.Parse(file.data(), file.size()), STORE_OK);
    std::span<const uint8_t> found;
    ASSERT_TRUE(r.Find(9, 1, &found));
    EXPECT_EQ(std::vector<uint8_t>(found.begin(), found.end()), block);
    EXPECT_EQ(r.File().size(), file.size()) << "the whole file, its table included";
    // A security entry that does not end the file: the footer is looked for at
    // the file's end, where there is none.
    Put32(file, Security() + 4, 63);
    EXPECT_EQ(r.Parse(file.data(), file.size()), STORE_NO_STORE);
}
