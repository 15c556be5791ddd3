// Payload access and decompression: blocks found by kind and file number in a
// payload store, update blocks expanded into a block of exactly their declared
// size, and every damaged block refused with the log line, never read past and
// never written past.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zstd.h>

#include "dcl/dcl.h"
#include "installer/externs.h"
#include "installer/payload/zstd_frame.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/store.h"
#include "support/scratch_dir.h"
#include "support/zstd_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kFailLine[] = "Failed to decompress buffer.\n";

Bytes RandomText(unsigned seed, size_t n) {
    // Words from a small vocabulary: compresses well, so the stream has copies.
    static const char* words[] = {"ravlo ", "upgrade ", "delta ", "file ", "\n", "0x1F ", "QVK "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 7];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
        if (rng() % 5 == 0)
            b.push_back((uint8_t)rng());
    }
    b.resize(n);
    return b;
}

// An update block: the declared size, little-endian, then the stream.
Bytes UpdateBlock(ULONG dwDeclared, const Bytes& stream) {
    Bytes b{(uint8_t)dwDeclared, (uint8_t)(dwDeclared >> 8), (uint8_t)(dwDeclared >> 16),
            (uint8_t)(dwDeclared >> 24)};
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

Bytes Implode(const Bytes& data) {
    return dcl_implode(data.data(), data.size(), CMP_BINARY, 6);
}

// A scratch directory, a temporary log that the test can read, and the
// expansions of one test released at its end.
class PayloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gfLogFile = fopen((dir_ / "log").c_str(), "w+");
        ASSERT_NE(gfLogFile, nullptr);
    }
    void TearDown() override {
        for (BYTE* h : outputs_)
            MemFree(h);
        fclose(gfLogFile);
        gfLogFile = nullptr;
        DosSetResourceFile(nullptr);
    }

    std::string Log() {
        fflush(gfLogFile);
        return ReadFile(dir_ / "log");
    }

    // Decompress over an exactly sized copy of `block`; the output block is
    // released at the end of the test.
    BOOL Expand(const Bytes& block, BYTE** phOut, ULONG* pdwSize) {
        std::unique_ptr<BYTE[]> exact(new BYTE[block.size() + 1]);
        std::copy(block.begin(), block.end(), exact.get());
        BOOL b = Decompress(exact.get(), (ULONG)block.size(), phOut, pdwSize);
        if (*phOut != nullptr)
            outputs_.push_back(*phOut);
        return b;
    }

    ScratchDir dir_;
    std::vector<BYTE*> outputs_;
};

} // namespace

TEST_F(PayloadTest, FindAndLoadResByKindAndFileNumber) {
    Bytes manifest(76, 0x11), entry3{'a', 0, 1, 2, 3}, update3{9, 8, 7, 6, 5, 4};
    StoreWriter w;
    ASSERT_TRUE(w.Add(RC_TYPE_RCDATA, RC_NAME_MANIFEST, std::span<const uint8_t>(manifest)));
    ASSERT_TRUE(
        w.Add(RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 3, std::span<const uint8_t>(entry3)));
    ASSERT_TRUE(w.Add(RC_TYPE_UPDATE_BASE + 3, RC_NAME_UPDATE, std::span<const uint8_t>(update3)));
    std::string err;
    ASSERT_TRUE(w.WriteSeparate(dir_ / "store", &err)) << err;
    ASSERT_EQ(DosSetResourceFile((dir_ / "store").c_str()), NO_ERROR);

    ULONG dwSize = 77;
    for (ULONG dwNum : {0u, 1u, 500u}) { // kind 1 ignores the number and reports no size
        dwSize = 77;
        BYTE* p = FindAndLoadRes(dwNum, RES_MANIFEST, &dwSize);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Bytes(p, p + 76), manifest);
        EXPECT_EQ(dwSize, 0u);
        DosFreeResource(p);
    }
    BYTE* p = FindAndLoadRes(3, RES_FILEENTRY, &dwSize);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(dwSize, entry3.size());
    EXPECT_EQ(Bytes(p, p + dwSize), entry3);
    DosFreeResource(p);
    p = FindAndLoadRes(3, RES_UPDATE, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 9);
    DosFreeResource(p);

    struct Missing {
        ULONG dwNum;
        int iType;
    } missing[] = {
        {2, RES_FILEENTRY},
        {2, RES_UPDATE},
        {0, RES_UPDATE},
        {0xFFFFFFFFu - 998, RES_FILEENTRY}, // 1000 + number wraps to 1: the manifest's key
        {0xFFFFFFFFu, RES_UPDATE},
    };
    for (const Missing& m : missing) {
        dwSize = 77;
        EXPECT_EQ(FindAndLoadRes(m.dwNum, m.iType, &dwSize), nullptr) << m.dwNum;
        EXPECT_EQ(dwSize, 77u) << "size left alone";
    }
    EXPECT_EQ(FindAndLoadRes(3, 4, &dwSize), nullptr); // an unknown kind: no call, size 0
    EXPECT_EQ(dwSize, 0u);
}

TEST_F(PayloadTest, UpdateBlockFromTheStoreExpandsToExactlyItsDeclaredSize) {
    Bytes data = RandomText(1, 300000);
    StoreWriter w;
    ASSERT_TRUE(w.Add(RC_TYPE_UPDATE_BASE + 1, RC_NAME_UPDATE,
                      UpdateBlock((ULONG)data.size(), Implode(data))));
    std::string err;
    ASSERT_TRUE(w.WriteSeparate(dir_ / "store", &err)) << err;
    ASSERT_EQ(DosSetResourceFile((dir_ / "store").c_str()), NO_ERROR);

    ULONG cbBlock = 0;
    BYTE* pBlock = FindAndLoadRes(1, RES_UPDATE, &cbBlock);
    ASSERT_NE(pBlock, nullptr);
    BYTE* hOut = nullptr;
    ULONG dwOut = 0;
    EXPECT_EQ(Decompress(pBlock, cbBlock, &hOut, &dwOut), TRUE);
    DosFreeResource(pBlock); // the output does not refer to the compressed block
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(dwOut, data.size());
    EXPECT_EQ(Bytes(hOut, hOut + dwOut), data);
    MemUnlock(hOut, dwOut);
    MemFree(hOut);
    EXPECT_EQ(Log(), "");
}

TEST_F(PayloadTest, ExpansionWithoutSizeOutAndOfEmptyData) {
    Bytes data = RandomText(2, 5000);
    BYTE* hOut = nullptr;
    EXPECT_EQ(Expand(UpdateBlock((ULONG)data.size(), Implode(data)), &hOut, nullptr), TRUE);
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(Bytes(hOut, hOut + data.size()), data);

    // Declared size 0: a block of its own, nothing in it.
    BYTE* hEmpty = nullptr;
    ULONG dwOut = 77;
    EXPECT_EQ(Expand(UpdateBlock(0, Implode({})), &hEmpty, &dwOut), TRUE);
    EXPECT_NE(hEmpty, nullptr);
    EXPECT_EQ(dwOut, 0u);
    EXPECT_EQ(Log(), "");
}

TEST_F(PayloadTest, DamagedStreamsFailWithTheLogLineAndStillHandBackTheOutput) {
    Bytes good = Implode(RandomText(3, 2000));
    auto withByte = [&](size_t i, uint8_t v) {
        Bytes s = good;
        s[i] = v;
        return s;
    };
    struct Case {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"literal coding 2", withByte(0, 2)},
        {"dictionary code 3", withByte(1, 3)},
        {"dictionary code 7", withByte(1, 7)},
        {"no stream", {}},
        {"one stream byte", {0}},
        {"four stream bytes", {0, 6, 0, 0}},
        {"cut before the end code", Bytes(good.begin(), good.begin() + good.size() / 2)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(fseek(gfLogFile, 0, SEEK_SET), 0);
        ASSERT_EQ(ftruncate(fileno(gfLogFile), 0), 0);
        BYTE* hOut = nullptr;
        ULONG dwOut = 0;
        EXPECT_EQ(Expand(UpdateBlock(2000, c.stream), &hOut, &dwOut), FALSE) << c.what;
        EXPECT_NE(hOut, nullptr) << c.what;
        EXPECT_EQ(dwOut, 2000u) << c.what;
        EXPECT_EQ(Log(), kFailLine) << c.what;
    }
}

TEST_F(PayloadTest, StreamCutShortKeepsTheBytesExpandedBeforeTheBreak) {
    Bytes data = RandomText(4, 100000);
    Bytes stream = Implode(data);
    stream.resize(stream.size() / 2);
    BYTE* hOut = nullptr;
    EXPECT_EQ(Expand(UpdateBlock((ULONG)data.size(), stream), &hOut, nullptr), FALSE);
    ASSERT_NE(hOut, nullptr);
    size_t same = 0;
    while (same < data.size() && hOut[same] == data[same])
        ++same;
    EXPECT_GT(same, 10000u);
    EXPECT_LT(same, data.size());
}

TEST_F(PayloadTest, BlockShorterThanItsSizePrefixIsRefusedUnread) {
    for (size_t cb = 0; cb < 4; ++cb) {
        BYTE* hOut = (BYTE*)&cb; // must be overwritten with null
        ULONG dwOut = 77;
        EXPECT_EQ(Expand(Bytes(cb, 0xFF), &hOut, &dwOut), FALSE) << cb;
        EXPECT_EQ(hOut, nullptr);
        EXPECT_EQ(dwOut, 0u);
    }
    EXPECT_NE(Log().find(kFailLine), std::string::npos);
}

// A declared size that no stream of that length can reach costs no large
// allocation: over 1 MiB it is refused like a block without its size prefix.
TEST_F(PayloadTest, DeclaredSizeTheStreamCannotReachIsRefused) {
    std::mt19937 rng(6);
    Bytes noise(20000);
    for (uint8_t& b : noise)
        b = (uint8_t)rng();
    Bytes stream = Implode(noise);
    const ULONG dwReach = (ULONG)stream.size() * 189; // above 1 MiB
    ASSERT_GT(dwReach, 1u << 20);
    struct Case {
        ULONG dwDeclared;
        bool bRefused;
    } cases[] = {
        {0xFFFFFFFFu, true},
        {dwReach + 1, true},
        {dwReach, false}, // reachable in principle: expanded, the rest stays zero
        {1u << 20, false},
    };
    for (const Case& c : cases) {
        BYTE* hOut = nullptr;
        ULONG dwOut = 77;
        EXPECT_EQ(Expand(UpdateBlock(c.dwDeclared, stream), &hOut, &dwOut), !c.bRefused)
            << c.dwDeclared;
        EXPECT_EQ(hOut == nullptr, c.bRefused) << c.dwDeclared;
        EXPECT_EQ(dwOut, c.bRefused ? 0u : c.dwDeclared);
        if (hOut != nullptr) {
            EXPECT_EQ(Bytes(hOut, hOut + noise.size()), noise);
        }
    }
}

// Zeros with the 1024-byte window give the format's best ratio (about 188 to 1):
// still accepted.
TEST_F(PayloadTest, BestCompressedStreamIsNotTakenForDamage) {
    Bytes zeros(4 << 20, 0);
    Bytes stream = dcl_implode(zeros.data(), zeros.size(), CMP_BINARY, 4);
    BYTE* hOut = nullptr;
    EXPECT_EQ(Expand(UpdateBlock((ULONG)zeros.size(), stream), &hOut, nullptr), TRUE);
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(Bytes(hOut, hOut + zeros.size()), zeros);
}

// More expanded bytes than declared: nothing past the declared size is
// written (the output block is exactly that big), and the expansion fails.
TEST_F(PayloadTest, ExpansionPastTheDeclaredSizeFails) {
    Bytes data = RandomText(5, 50000);
    Bytes stream = Implode(data);
    for (ULONG dwDeclared : {0u, 1u, 4096u, 49999u}) {
        BYTE* hOut = nullptr;
        EXPECT_EQ(Expand(UpdateBlock(dwDeclared, stream), &hOut, nullptr), FALSE) << dwDeclared;
        ASSERT_NE(hOut, nullptr);
        EXPECT_EQ(Bytes(hOut, hOut + dwDeclared), Bytes(data.begin(), data.begin() + dwDeclared));
    }
    EXPECT_NE(Log().find(kFailLine), std::string::npos);
}

// ---- Update data carried as a zstd frame ----------------------------------------------------

Bytes ZstdCompress(const Bytes& data, int level = 19) {
    Bytes out(ZSTD_compressBound(data.size()));
    size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

// A zstd frame in place of the DCL stream is told apart by its magic and
// expands to exactly its declared size, an empty one too.
TEST_F(PayloadTest, ZstdFrameExpandsToItsDeclaredSize) {
    for (size_t n : {size_t(0), size_t(1), size_t(5000), size_t(300000)}) {
        Bytes data = RandomText(7, n);
        BYTE* hOut = nullptr;
        ULONG dwOut = 77;
        EXPECT_EQ(Expand(UpdateBlock((ULONG)n, ZstdCompress(data)), &hOut, &dwOut), TRUE) << n;
        ASSERT_NE(hOut, nullptr);
        EXPECT_EQ(dwOut, n);
        EXPECT_EQ(Bytes(hOut, hOut + n), data);
    }
    // A frame laid out by hand: a window of 1 KiB, raw blocks of 1000 bytes.
    Bytes data = RandomText(8, 3000);
    BYTE* hOut = nullptr;
    EXPECT_EQ(
        Expand(UpdateBlock(3000, MakeRawFrame({data, 0, true, UINT64_MAX, 1000})), &hOut, nullptr),
        TRUE);
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(Bytes(hOut, hOut + 3000), data);
    EXPECT_EQ(Log(), "");
}

// A frame that is not what the builder writes is refused before any output
// block is taken: the log line, a null output, size 0.
TEST_F(PayloadTest, ZstdFrameOutsideTheLimitsIsRefusedUnexpanded) {
    const Bytes data = RandomText(9, 2000);
    const Bytes good = ZstdCompress(data);
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Bytes reserved = MakeRawFrame({data});
    reserved[9] |= 6; // the first block's type: 3, reserved
    struct Case {
        const char* what;
        ULONG dwDeclared;
        Bytes stream;
    } cases[] = {
        {"no content size", 2000, MakeRawFrame({data, 0, false, UINT64_MAX, 1000})},
        {"content size not the declared size", 2001, good},
        {"content size field not the declared size", 2000, MakeRawFrame({data, -1, true, 1999})},
        {"window larger than the block", 2000, MakeRawFrame({data, 10})},
        {"window larger than 128 MiB", 300u << 20, MakeRawFrame({data, 18, true, 300u << 20})},
        {"blocks cannot reach the declared size", 1u << 24,
         MakeRawFrame({data, -1, true, 1u << 24})},
        {"a dictionary", 2000, MakeRawFrame({data, -1, true, UINT64_MAX, 1 << 17, false, true})},
        {"two frames", 2000, cat(good, good)},
        {"a byte after the frame", 2000, cat(good, {0})},
        {"cut short", 2000, Bytes(good.begin(), good.end() - 1)},
        {"cut in the header", 2000, Bytes(good.begin(), good.begin() + 5)},
        {"magic alone", 2000, Bytes(good.begin(), good.begin() + 4)},
        {"a reserved block", 2000, reserved},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(fseek(gfLogFile, 0, SEEK_SET), 0);
        ASSERT_EQ(ftruncate(fileno(gfLogFile), 0), 0);
        ASSERT_NE(CheckZstdFrame(c.stream.data(), c.stream.size(), c.dwDeclared), nullptr)
            << c.what;
        BYTE* hOut = (BYTE*)this;
        ULONG dwOut = 77;
        EXPECT_EQ(Expand(UpdateBlock(c.dwDeclared, c.stream), &hOut, &dwOut), FALSE) << c.what;
        EXPECT_EQ(hOut, nullptr) << c.what;
        EXPECT_EQ(dwOut, 0u) << c.what;
        EXPECT_EQ(Log(), kFailLine) << c.what;
    }
}

// A frame within the limits whose data is damaged fails like a damaged DCL
// stream: the log line, FALSE, and the output block handed back.
TEST_F(PayloadTest, DamagedZstdDataFailsAndStillHandsBackTheOutput) {
    const Bytes data = RandomText(10, 2000);
    Bytes garbage = MakeRawFrame({Bytes(200, 0)});
    garbage[9] |= 4; // the block is a compressed one: 200 bytes of zeros are no valid block
    struct Case {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"wrong checksum", MakeRawFrame({data, -1, true, UINT64_MAX, 1 << 17, true})},
        {"compressed block of zeros", garbage},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(fseek(gfLogFile, 0, SEEK_SET), 0);
        ASSERT_EQ(ftruncate(fileno(gfLogFile), 0), 0);
        const ULONG dwDeclared = c.stream == garbage ? 200 : 2000;
        ASSERT_EQ(CheckZstdFrame(c.stream.data(), c.stream.size(), dwDeclared), nullptr) << c.what;
        BYTE* hOut = nullptr;
        ULONG dwOut = 0;
        EXPECT_EQ(Expand(UpdateBlock(dwDeclared, c.stream), &hOut, &dwOut), FALSE) << c.what;
        EXPECT_NE(hOut, nullptr) << c.what;
        EXPECT_EQ(dwOut, dwDeclared) << c.what;
        EXPECT_EQ(Log(), kFailLine) << c.what;
    }
}

TEST(ZstdFrame, WindowFitsTheBlockWithinZstdsLeastAnd128MiB) {
    struct Case {
        uint64_t declared;
        unsigned log;
    } cases[] = {{0, 10},          {1024, 10},       {1025, 11},
                 {3u << 20, 22},   {128u << 20, 27}, {(128u << 20) + 1, 27},
                 {0xFFFFFFFFu, 27}};
    for (const Case& c : cases)
        EXPECT_EQ(ZstdWindowLogFor(c.declared), c.log) << c.declared;
}

TEST_F(PayloadTest, NullInputTouchesNothing) {
    BYTE* hOut = (BYTE*)this;
    ULONG dwOut = 77;
    EXPECT_EQ(Decompress(nullptr, 100, &hOut, &dwOut), FALSE);
    EXPECT_EQ(hOut, (BYTE*)this);
    EXPECT_EQ(dwOut, 77u);
    EXPECT_EQ(Log(), "");
}

TEST(PayloadCallbacks, ReadDataHandsOverTheInputOnceThenZeroEveryTime) {
    BYTE src[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPPARAM ep{src, nullptr, 0, 0, 10, 0, FALSE};
    char buf[16];
    unsigned n = 4;
    EXPECT_EQ(ReadData(buf, &n, &ep), 4u);
    n = 16;
    EXPECT_EQ(ReadData(buf, &n, &ep), 6u);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(ep.dwSrcOffset, 10u);
    for (int i = 0; i < 3; ++i) {
        n = 16;
        EXPECT_EQ(ReadData(buf, &n, &ep), 0u);
        EXPECT_EQ(n, 16u);
    }
}

TEST(PayloadCallbacks, WriteDataAppendsAndDropsWhatDoesNotFit) {
    BYTE dst[6] = {};
    EXPPARAM ep{nullptr, dst, 0, 0, 100, sizeof(dst), FALSE};
    char run[4] = {'a', 'b', 'c', 'd'};
    unsigned n = 4;
    WriteData(run, &n, &ep);
    EXPECT_EQ(ep.bOverflow, FALSE);
    WriteData(run, &n, &ep);
    EXPECT_EQ(ep.dwDstOffset, 6u);
    EXPECT_EQ(ep.bOverflow, TRUE);
    EXPECT_EQ(ep.dwCompressedSize, 0u); // no more input: the expansion ends
    EXPECT_EQ(std::string((char*)dst, 6), "abcdab");
    WriteData(run, &n, &ep);
    EXPECT_EQ(ep.dwDstOffset, 6u);
}

// The byte copier copies forward one byte after the other, so a copy onto its
// own range one byte further on repeats the first byte; apart ranges are copied
// as they are, and a count of 0 or less copies nothing.
TEST(Memcopy, CopiesForwardByteAfterByte) {
    struct Case {
        const char* name;
        int dst, src, size; // offsets into "abcdefgh" and the count
        const char* want;
    } cases[] = {
        {"apart", 4, 0, 4, "abcdabcd"},
        {"onto itself one further", 1, 0, 7, "aaaaaaaa"},
        {"onto itself one back", 0, 1, 7, "bcdefghh"},
        {"same range", 2, 2, 3, "abcdefgh"},
        {"count 0", 0, 4, 0, "abcdefgh"},
        {"count below 0", 0, 4, -3, "abcdefgh"},
    };
    for (const Case& c : cases) {
        char buf[9] = "abcdefgh";
        Memcopy(buf + c.dst, buf + c.src, c.size);
        EXPECT_STREQ(buf, c.want) << c.name;
    }
}
