// dcl_implode: round trips through explode_sys for every literal coding and
// window, copies of every length and every distance, the edges (empty and
// 1-byte inputs), and the cost rules (never dearer than literals, runs cheap).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dcl/dcl.h"
#include "dcl/dcl_codes.h"
#include "support/dcl_feed.h"

namespace {

struct Setting {
    int coding;
    int dict_bits;
};
const Setting kSettings[] = {{CMP_BINARY, 4}, {CMP_BINARY, 5}, {CMP_BINARY, 6},
                             {CMP_ASCII, 4},  {CMP_ASCII, 5},  {CMP_ASCII, 6}};

DclBytes Implode(const std::string& s, Setting st) {
    return dcl_implode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), st.coding,
                       st.dict_bits);
}

std::string Random(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

std::string Text(size_t size) {
    static const char* const kWords[] = {"the ",   "installer ", "upgrade ", "file ", "of ",
                                         "and ",   "release ",   "data ",    "to ",   "a ",
                                         "delta ", "window ",    "\n",       "copy ", "is "};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < size)
        s += kWords[rng() % std::size(kWords)];
    s.resize(size);
    return s;
}

// Encodes, checks the header and decodes; returns the stream.
DclBytes RoundTrip(const std::string& data, Setting st, const std::string& what) {
    DclBytes stream = Implode(data, st);
    EXPECT_GE(stream.size(), 5u) << what;
    EXPECT_EQ(stream[0], st.coding) << what;
    EXPECT_EQ(stream[1], st.dict_bits) << what;
    ExplodeRun run = ExplodeBytes(stream);
    EXPECT_EQ(run.rc, CMP_NO_ERROR) << what;
    EXPECT_TRUE(run.out == data) << what << ": the expanded bytes differ";
    return stream;
}

std::string Name(Setting st) {
    return "coding " + std::to_string(st.coding) + ", dict " + std::to_string(st.dict_bits);
}

TEST(DclImplode, VariedDataRoundTrips) {
    std::string runs = std::string(5000, 'a') + std::string(1, 'b') + std::string(100000, '\0') +
                       "xy" + std::string(1037, 'z');
    std::string mixed;
    for (int k = 0; k < 20; ++k)
        mixed += Random(300, k) + Text(500) + std::string(k * 50, char(k));
    const struct {
        const char* name;
        std::string data;
    } inputs[] = {{"random", Random(70000, 1)},
                  {"text", Text(200000)},
                  {"runs", runs},
                  {"mixed", mixed},
                  {"all byte values", [] {
                       std::string s;
                       for (int k = 0; k < 256 * 3; ++k)
                           s.push_back(static_cast<char>(k * 7));
                       return s;
                   }()}};
    for (Setting st : kSettings)
        for (const auto& in : inputs)
            RoundTrip(in.data, st, std::string(in.name) + ", " + Name(st));
}

// The stream of an empty input carries one zero byte after its end code: the
// bare 4 bytes (header and end code) are refused by the decoder as too short.
TEST(DclImplode, EmptyAndOneByteInputs) {
    for (Setting st : kSettings) {
        DclBytes empty = RoundTrip("", st, "empty, " + Name(st));
        ASSERT_EQ(empty.size(), 5u);
        EXPECT_EQ(empty[4], 0);
        EXPECT_EQ(ExplodeBytes(DclBytes(empty.begin(), empty.begin() + 4)).rc, CMP_BAD_DATA);
        for (int b : {0, int('A'), int(' '), 0xff})
            RoundTrip(std::string(1, static_cast<char>(b)), st, "1 byte, " + Name(st));
    }
    EXPECT_EQ(Implode("", {CMP_BINARY, 4}), DclBytes({0x00, 0x04, 0x01, 0xff, 0x00}));
}

TEST(DclImplode, KnownStreams) {
    const std::string aia = "AIAIAIAIAIAIA";
    EXPECT_EQ(Implode(aia, {CMP_BINARY, 4}),
              DclBytes({0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f}));
}

// A repeat of each length 2..518 becomes one copy: the stream grows by a few
// bytes at most, whatever the length.
TEST(DclImplode, EveryCopyLength) {
    const std::string prefix = Random(600, 2);
    for (Setting st : kSettings) {
        const size_t base = Implode(prefix, st).size();
        for (size_t len = 2; len <= 518; ++len) {
            std::string data = prefix + prefix.substr(100, len);
            DclBytes stream =
                RoundTrip(data, st, "length " + std::to_string(len) + ", " + Name(st));
            if (len >= 4) {
                EXPECT_LE(stream.size(), base + 4) << "length " << len << ", " << Name(st);
            }
        }
    }
}

// A repeat from each distance 1..window is found and coded right, up to the
// farthest byte of the window; one byte farther is out of reach.
TEST(DclImplode, EveryCopyDistance) {
    const std::string noise = Random(4096 + 16, 3);
    for (int dict_bits : {4, 5, 6}) {
        const size_t window = size_t(64) << dict_bits;
        const Setting st{dict_bits == 5 ? CMP_ASCII : CMP_BINARY, dict_bits};
        for (size_t dist = 1; dist <= window + 1; ++dist) {
            std::string data = noise.substr(0, dist);
            const size_t base = Implode(data, st).size();
            for (int k = 0; k < 16; ++k)
                data.push_back(data[data.size() - dist]);
            DclBytes stream = RoundTrip(data, st, "distance " + std::to_string(dist));
            if (dist <= window) {
                EXPECT_LE(stream.size(), base + 4) << "distance " << dist << ", " << Name(st);
            }
        }
    }
}

// Data where every third byte is new and the other two repeat the pair from
// `dist` bytes back: 2-byte copies pay off up to 256 bytes back; beyond, the
// format has no 2-byte copy, and the round trip shows that none was written.
TEST(DclImplode, TwoByteCopiesOnlyWithin256Bytes) {
    std::mt19937 rng(6);
    for (size_t dist : {2, 3, 100, 255, 256, 257, 300, 1000}) {
        std::string data = Random(dist, 8);
        for (size_t i = dist; i < 30000; ++i)
            data.push_back(i % 3 == 2 ? static_cast<char>(rng()) : data[i - dist]);
        for (Setting st : {Setting{CMP_BINARY, 4}, Setting{CMP_BINARY, 6}}) {
            DclBytes stream = RoundTrip(data, st, "distance " + std::to_string(dist));
            const size_t literal_size = 2 + (data.size() * 9 + 16 + 7) / 8;
            if (dist <= 256) {
                EXPECT_LT(stream.size(), literal_size * 9 / 10) << "distance " << dist;
            }
        }
    }
}

// The long match is found behind many nearer candidates that match 3 bytes.
TEST(DclImplode, TheLongestMatchIsFoundBehindShortOnes) {
    const std::string target = Random(300, 9);
    std::string data = target;
    for (int k = 0; k < 60; ++k)
        data += target.substr(0, 3) + Random(5, 100 + k);
    const size_t base = Implode(data, {CMP_BINARY, 4}).size();
    data += target;
    EXPECT_LE(RoundTrip(data, {CMP_BINARY, 4}, "far long match").size(), base + 4);
}

// Never dearer than the same bytes as literals; long runs go into long copies.
TEST(DclImplode, CostRules) {
    for (Setting st : kSettings) {
        std::string data = Random(20000, 4);
        size_t literal_bits = 16; // the end code
        for (char c : data)
            literal_bits +=
                1 + (st.coding == CMP_BINARY ? 8 : dcl::kLiteralCode.len[static_cast<uint8_t>(c)]);
        EXPECT_LE(Implode(data, st).size(), 2 + (literal_bits + 7) / 8) << Name(st);

        // 1 MiB of one byte: one copy of 518 bytes per 518 bytes, each under 4 bytes
        std::string run(1 << 20, 'q');
        DclBytes stream = RoundTrip(run, st, "run, " + Name(st));
        EXPECT_LE(stream.size(), (run.size() / 518 + 2) * 4) << Name(st);
    }
    // text in Huffman coding beats plain coding
    std::string text = Text(50000);
    EXPECT_LT(Implode(text, {CMP_ASCII, 6}).size(), Implode(text, {CMP_BINARY, 6}).size());
}

TEST(DclImplode, OutputIsDeterministic) {
    std::string data = Text(30000) + Random(3000, 5) + Text(10000);
    for (Setting st : kSettings)
        EXPECT_EQ(Implode(data, st), Implode(data, st)) << Name(st);
}

TEST(DclImplode, BadSettingsGiveNoStream) {
    const uint8_t b = 'x';
    EXPECT_TRUE(dcl_implode(&b, 1, 2, 6).empty());
    EXPECT_TRUE(dcl_implode(&b, 1, CMP_BINARY, 3).empty());
    EXPECT_TRUE(dcl_implode(&b, 1, CMP_ASCII, 7).empty());
}

} // namespace

// ---- Matches in runs of one byte value ----

namespace {

// XOR data of shifted code: runs of zeros with small islands, the islands
// drawn from a few shapes, so most of them repeat one within the window.
std::string ZeroRunsWithIslands(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> islands;
    for (int k = 0; k < 24; ++k)
        islands.push_back(Random(2 + rng() % 5, 50 + k));
    std::string s;
    while (s.size() < size)
        s += std::string(8 + rng() % 400, '\0') + islands[rng() % islands.size()];
    s.resize(size);
    return s;
}

// A run of 40 zeros and "QZ", a longer run of zeros and "WW", and the first
// run again, placed so that a copy of it from its first place spans `distance`
// bytes.
std::string HiddenRunRepeat(size_t distance) {
    const std::string noise = Random(5000, 36);
    std::string s = noise.substr(0, 1) + std::string(40, '\0') + "QZ";
    s += noise.substr(1, 1000) + std::string(90, '\0') + "WW";
    s += noise.substr(1001, 1 + distance - s.size());
    return s + std::string(40, '\0') + "QZ" + noise.substr(0, 20);
}

// Sparse data whose islands are single bytes of two values after zero runs of
// 40 to 80 bytes: the hash chains of each island hold dozens of places that
// all match at least the run after them, so only the runs' chains find the one
// that goes on matching.
std::string OneByteIslands(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size)
        s += std::string(40 + rng() % 41, '\0') + static_cast<char>(1 + rng() % 2);
    s.resize(size);
    return s;
}

} // namespace

// Runs at the edges: at the input's start and end, reaching exactly to the
// window's far edge and one byte past it, longer than the longest copy, and
// runs of one value next to runs of another. Every stream expands back whole
// (never a copy before the output's start, CMP_BAD_STREAM).
TEST(DclImplodeRuns, RunShapesRoundTrip) {
    const std::string noise = Random(5000, 31);
    const struct {
        const char* name;
        std::string data;
    } inputs[] = {
        {"run at the start", std::string(700, '\0') + noise.substr(0, 100)},
        {"run at the end", noise.substr(0, 100) + std::string(700, 'x')},
        {"run of exactly the longest copy + 1", "a" + std::string(519, 'b') + "c"},
        {"run of twice the longest copy + 2", std::string(1038, 'b') + "c"},
        {"runs longer than the longest copy, repeated",
         std::string(1200, '\0') + "ab" + std::string(1300, '\0') + "ab" + std::string(900, '\0')},
        {"repeat of a run at the window's far edge (4096)",
         std::string(40, '\0') + "QZ" + noise.substr(0, 4096 - 42) + std::string(40, '\0') + "QZ"},
        {"repeat of a run one byte past the window",
         std::string(40, '\0') + "QZ" + noise.substr(0, 4096 - 41) + std::string(40, '\0') + "QZ"},
        {"shorter runs before a longer one",
         std::string(5, 'r') + "1" + std::string(50, 'r') + "2" + std::string(500, 'r') + "1"},
        {"alternating values",
         [] {
             std::string s;
             for (int k = 0; k < 300; ++k)
                 s += std::string(3 + k % 17, static_cast<char>(k % 3)) + "\x7f";
             return s;
         }()},
        {"zero runs with islands", ZeroRunsWithIslands(60000, 32)},
        // A run hidden from the nearest-longer-run match by a longer run with
        // another byte after it; its copy starts exactly at the window's far
        // edge, or one byte past it (which must not be taken).
        {"hidden run at the window's far edge", HiddenRunRepeat(4096)},
        {"hidden run one byte past the window", HiddenRunRepeat(4097)},
    };
    for (Setting st : kSettings)
        for (const auto& in : inputs)
            RoundTrip(in.data, st, std::string(in.name) + ", " + Name(st));
}

// A run followed by the same island as an earlier run of at least its length:
// the copy takes the rest of the run and the island in one. The streams of
// XOR-like data stay small where positions inside runs would otherwise hide
// the earlier islands from the match finder.
TEST(DclImplodeRuns, IslandsAfterRunsAreFound) {
    const std::string island = Random(40, 33);
    std::string data = std::string(300, '\0') + island + Random(200, 34);
    const size_t base = Implode(data, {CMP_BINARY, 6}).size();
    data += std::string(300, '\0') + island;
    EXPECT_LE(RoundTrip(data, {CMP_BINARY, 6}, "run and island").size(), base + 6);

    const std::string xorLike = ZeroRunsWithIslands(200000, 35);
    EXPECT_LT(RoundTrip(xorLike, {CMP_BINARY, 6}, "zero runs with islands").size(),
              xorLike.size() / 36); // 5752 bytes when runs fill the chains
}

// A stretch of sparse data repeated within the window is carried by a few
// longest copies, although every place inside its runs has a nearer run of at
// least its length that is followed by the other island value.
TEST(DclImplodeRuns, RepeatedSparseStretchIsCopiedWhole) {
    const std::string a = OneByteIslands(2800, 37), b = OneByteIslands(1000, 38);
    const size_t base = Implode(a + b, {CMP_BINARY, 6}).size();
    // 35 bytes more (2800 bytes are at least 6 longest copies of about 3
    // bytes); 62 when runs are matched only by the nearest longer run
    EXPECT_LE(RoundTrip(a + b + a, {CMP_BINARY, 6}, "repeated stretch").size(), base + 45);
}
