// File checksums: the standard CRC-32 of the whole file whatever the stream's
// position, the stream back at its start afterwards, 0 for what cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include <zlib.h>

#include "installer/utils.h"
#include "support/scratch_dir.h"

namespace {

std::string RandomBytes(unsigned seed, size_t n) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = (char)(rng() & 0xFF);
    return s;
}

ULONG ZlibCrc(const std::string& s) {
    return (ULONG)crc32(0, (const Bytef*)s.data(), (uInt)s.size());
}

} // namespace

TEST(FileChecksum, MatchesZlibForEverySizeAroundTheBufferAndAnyStartPosition) {
    ScratchDir dir;
    for (size_t n : {1, 1023, 1024, 1025, 2048, 5000}) {
        std::string content = RandomBytes((unsigned)n, n);
        std::string path = dir / ("f" + std::to_string(n));
        WriteFile(path, content);
        for (const char* mode : {"rb", "r+b"}) {
            FILE* f = fopen(path.c_str(), mode);
            ASSERT_NE(f, nullptr);
            fseek(f, (long)(n / 2), SEEK_SET);
            fgetc(f);
            EXPECT_EQ(GetFileChecksum(f), ZlibCrc(content)) << n << " bytes, " << mode;
            EXPECT_EQ(ftell(f), 0);
            EXPECT_EQ(fgetc(f), (unsigned char)content[0]); // readable from the start
            // A stream at its end, with the end-of-file indicator set, still gives the whole file.
            fseek(f, 0, SEEK_END);
            fgetc(f);
            EXPECT_EQ(GetFileChecksum(f), ZlibCrc(content));
            fclose(f);
        }
        EXPECT_EQ(GetFileChecksum2(path.c_str()), ZlibCrc(content));
    }
}

TEST(FileChecksum, EmptyMissingAndNullGiveZero) {
    ScratchDir dir;
    WriteFile(dir / "empty", "");
    FILE* f = fopen((dir / "empty").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetFileChecksum(f), 0u);
    fclose(f);
    EXPECT_EQ(GetFileChecksum(nullptr), 0u);
    EXPECT_EQ(GetFileChecksum2((dir / "empty").c_str()), 0u);
    EXPECT_EQ(GetFileChecksum2((dir / "missing").c_str()), 0u);
}

// The standard check value of CRC-32.
TEST(FileChecksum, CheckValueOf123456789) {
    ScratchDir dir;
    WriteFile(dir / "digits", "123456789");
    EXPECT_EQ(GetFileChecksum2((dir / "digits").c_str()), 0xCBF43926u);
}

TEST(FileChecksum, ByNameLeavesNoStreamOpen) {
    ScratchDir dir;
    std::string path = dir / "moved";
    WriteFile(path, "content");
    int before = dup(0);
    close(before);
    EXPECT_NE(GetFileChecksum2(path.c_str()), 0u);
    int after = dup(0); // the lowest free descriptor is the same again
    close(after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(rename(path.c_str(), (dir / "other").c_str()), 0);
}
