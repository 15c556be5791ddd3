// explode_sys: hand-checked streams, the result code of each kind of bad
// stream, and the callback contract (input in any pieces, output in runs,
// nothing read after the input's end, the work area's content ignored).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dcl/dcl.h"
#include "support/dcl_feed.h"

namespace {

// The hand-checked plain-literal stream (its bits are taken apart in the
// comment at the top of dcl/explode.cpp).
const DclBytes kPlainVector = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};

// A hand-made stream with Huffman-coded literals and a 1024-byte window that
// expands to "e e e e": 'e', ' ', a copy of 2 from distance 2, a copy of 3 from
// distance 4, the end code. The codes, worked out from the code lengths:
// - literals: ' ' is the only 4-bit code, 0000, sent inverted: 1111. The 5-bit
//   codes start at (0000 + 1) << 1 = 00010 in symbol order: 'E' 00010,
//   'a' 00011, 'e' 00100, sent 11011.
// - lengths: symbol 0 (length 3) is 00, sent 11; symbols 1..3 are the 3-bit
//   codes from 010: symbol 1 (length 2) is 010, sent 101. Symbol 15 (with 8
//   extra bits 255: the end code) is the last code, 1111111, sent 0000000.
// - distances: symbol 0 is 00, sent 11. A 2-byte copy has 2 low bits, so
//   distance 2 is symbol 0 and low bits 1 ("10", lowest bit first); a longer
//   copy has 4 low bits here, so distance 4 is symbol 0 and low bits 3 ("1100").
const char kHuffmanBits[] = "0 11011"             // literal 'e'
                            "0 1111"              // literal ' '
                            "1 101 11 10"         // copy 2, distance 2
                            "1 11 11 1100"        // copy 3, distance 4
                            "1 0000000 11111111"; // end code
const DclBytes kHuffmanVector = {0x01, 0x04, 0xb6, 0xdf, 0xfb, 0x13, 0xf0, 0x0f};

// The end code alone, as plain bits.
const char kEndBits[] = "1 0000000 11111111";

DclBytes Header(int coding, int dict_bits) {
    return {static_cast<uint8_t>(coding), static_cast<uint8_t>(dict_bits)};
}

// Data with repeats at many distances and lengths, and some noise.
std::string MixedData(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        if (s.size() > 16 && rng() % 3 != 0) {
            size_t dist = 1 + rng() % std::min<size_t>(s.size(), 4096);
            size_t len = 2 + rng() % 40;
            for (size_t k = 0; k < len; ++k)
                s.push_back(s[s.size() - dist]);
        } else {
            s.push_back(static_cast<char>(rng()));
        }
    }
    s.resize(size);
    return s;
}

DclBytes Implode(const std::string& s, int coding = CMP_BINARY, int dict_bits = 6) {
    return dcl_implode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), coding, dict_bits);
}

TEST(DclExplode, HandCheckedStreamsExpand) {
    ASSERT_EQ(Concat(Header(CMP_ASCII, 4), PackBits(kHuffmanBits)), kHuffmanVector);
    struct Case {
        const char* name;
        DclBytes stream;
        std::string out;
    } cases[] = {
        {"plain literals", kPlainVector, "AIAIAIAIAIAIA"},
        {"Huffman literals", kHuffmanVector, "e e e e"},
        {"copy of the last byte",
         Concat(Header(0, 4), PackBits("0 10000010 1 11 11 0000" + std::string(kEndBits))), "AAAA"},
    };
    for (const Case& c : cases) {
        ExplodeRun run = ExplodeBytes(c.stream);
        EXPECT_EQ(run.rc, CMP_NO_ERROR) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
    }
}

TEST(DclExplode, BadStreamsGiveTheirResultAndKeepWhatCameBefore) {
    const DclBytes v = kPlainVector;
    auto cut = [&](size_t n) { return DclBytes(v.begin(), v.begin() + n); };
    struct Case {
        const char* name;
        DclBytes stream;
        unsigned rc;
        std::string out; // what was written before the error
    } cases[] = {
        {"no input at all", {}, CMP_BAD_DATA, ""},
        {"header only", Header(0, 6), CMP_BAD_DATA, ""},
        // the stream of an empty input is 4 bytes, too short to be taken
        {"4 bytes: header and end code", Concat(Header(0, 6), PackBits(kEndBits)), CMP_BAD_DATA,
         ""},
        {"vector cut to 4 bytes", cut(4), CMP_BAD_DATA, ""},
        {"dictionary byte 3",
         {0x00, 0x03, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f},
         CMP_INVALID_DICTSIZE,
         ""},
        {"dictionary byte 7",
         {0x00, 0x07, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f},
         CMP_INVALID_DICTSIZE,
         ""},
        {"both header bytes bad: dictionary first",
         {0x02, 0x07, 0, 0, 0},
         CMP_INVALID_DICTSIZE,
         ""},
        {"literal coding byte 2",
         {0x02, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f},
         CMP_INVALID_MODE,
         ""},
        {"literal coding byte 255", {0xff, 0x06, 0, 0, 0}, CMP_INVALID_MODE, ""},
        {"cut inside the copy", cut(5), CMP_ABORT, "AI"},
        {"cut inside the end code", cut(7), CMP_ABORT, "AIAIAIAIAIAIA"},
        {"literals and no end code",
         {0x00, 0x06, 0x00, 0x00, 0x00},
         CMP_ABORT,
         std::string(2, '\0')},
        // four ' ', then a flag and 3 of the 5 bits of 'e'
        {"cut inside a Huffman literal",
         Concat(Header(1, 4), PackBits("0 1111 0 1111 0 1111 0 1111 0 110")), CMP_ABORT, "    "},
        {"copy before any output",
         Concat(Header(0, 4), PackBits("1 00100 1 11 1000" + std::string(kEndBits))),
         CMP_BAD_STREAM, ""},
        {"copy one byte too far back",
         Concat(Header(0, 4), PackBits("0 10000010 1 00100 1 11 1000" + std::string(kEndBits))),
         CMP_BAD_STREAM, "A"},
    };
    for (const Case& c : cases) {
        for (unsigned piece : {0u, 1u}) {
            ExplodeRun run = ExplodeBytes(c.stream, piece);
            EXPECT_EQ(run.rc, c.rc) << c.name << ", pieces of " << piece;
            EXPECT_EQ(run.out, c.out) << c.name << ", pieces of " << piece;
            EXPECT_EQ(run.reads_after_end, 0u) << c.name;
        }
    }
}

TEST(DclExplode, BytesAfterTheEndCodeAreIgnored) {
    DclBytes stream = Concat(kPlainVector, ToBytes("trailing garbage \xff\x00\x01"));
    ExplodeRun run = ExplodeBytes(stream);
    EXPECT_EQ(run.rc, CMP_NO_ERROR);
    EXPECT_EQ(run.out, "AIAIAIAIAIAIA");

    std::string data = MixedData(50000, 1);
    run = ExplodeBytes(Concat(Implode(data), DclBytes(10000, 0xa5)));
    EXPECT_EQ(run.rc, CMP_NO_ERROR);
    EXPECT_EQ(run.out, data);
}

TEST(DclExplode, InputInPiecesOfAnySize) {
    std::string data = MixedData(30000, 2);
    for (int coding : {CMP_BINARY, CMP_ASCII}) {
        DclBytes stream = Implode(data, coding);
        for (unsigned piece : {1u, 2u, 3u, 5u, 7u, 9u, 4095u}) {
            ExplodeRun run = ExplodeBytes(stream, piece);
            EXPECT_EQ(run.rc, CMP_NO_ERROR) << "pieces of " << piece;
            EXPECT_EQ(run.out, data) << "pieces of " << piece;
        }
    }
    for (const DclBytes& v : {kPlainVector, kHuffmanVector})
        EXPECT_EQ(ExplodeBytes(v, 1).rc, CMP_NO_ERROR);
}

TEST(DclExplode, OutputComesInRunsInOrder) {
    std::string data = MixedData(300000, 3);
    ExplodeRun run = ExplodeBytes(Implode(data));
    ASSERT_EQ(run.rc, CMP_NO_ERROR);
    EXPECT_EQ(run.out, data);
    EXPECT_EQ(run.empty_writes, 0u);
    EXPECT_LE(run.writes, data.size() / 2048 + 1); // runs of kilobytes, not bytes
    EXPECT_EQ(run.reads_after_end, 0u);
}

// Every copy reaches back the whole 4096-byte window, also across the points
// where the decoder hands over a run and slides its window.
TEST(DclExplode, FullWindowCopiesAcrossRuns) {
    std::string block = MixedData(4096, 4);
    std::string data;
    for (int k = 0; k < 40; ++k)
        data += block;
    DclBytes stream = Implode(data);
    EXPECT_LT(stream.size(), 4096 + 4096u); // the repeats went into copies
    ExplodeRun run = ExplodeBytes(stream, 1000);
    EXPECT_EQ(run.rc, CMP_NO_ERROR);
    EXPECT_EQ(run.out, data);
}

TEST(DclExplode, WorkAreaContentIsIgnoredAndNoneIsNeeded) {
    std::string data = MixedData(20000, 5);
    DclBytes stream = Implode(data);
    std::vector<char> dirty(EXP_BUFFER_SIZE, '\xa5');
    ExplodeRun run = ExplodeBytes(stream, 0, dirty.data());
    EXPECT_EQ(run.rc, CMP_NO_ERROR);
    EXPECT_EQ(run.out, data);

    // without a work area the decoder keeps its state on the stack
    struct Src {
        const DclBytes* in;
        size_t off;
        std::string out;
    } src{&stream, 0, {}};
    auto read = [](char* buf, unsigned* size, void* p) -> unsigned {
        Src* s = static_cast<Src*>(p);
        size_t n = std::min<size_t>(*size, s->in->size() - s->off);
        std::memcpy(buf, s->in->data() + s->off, n);
        s->off += n;
        return static_cast<unsigned>(n);
    };
    auto write = [](char* buf, unsigned* size, void* p) {
        static_cast<Src*>(p)->out.append(buf, *size);
    };
    EXPECT_EQ(explode_sys(read, write, nullptr, &src), CMP_NO_ERROR);
    EXPECT_EQ(src.out, data);
}

} // namespace
