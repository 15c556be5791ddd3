// The differ: every list it makes follows the payload rules and turns the old
// file into the new one and back. The lists are applied here by a small
// applier of our own that follows the delta step's reading rules to the letter
// (end markers, the first record's special case), independent of the
// installer's code; the builder's tests apply them with the installer's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builder/differ/alignment.h"
#include "builder/differ/delta_rules.h"
#include "builder/differ/differ.h"
#include "builder/differ/packed_size.h"
#include "builder/differ/sampled_index.h"
#include "builder/differ/suffix_index.h"
#include "dcl/dcl.h"
#include "rcformat.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rec {
    uint32_t srcOffset, dstOffset, srcSize, dstSize;
    size_t xorAt;
};

// Applies a delta list the way the delta step reads it. upgrade: source is the
// old file, target the new one; otherwise the reverse. Gives up (returns an
// empty vector and sets *failed) rather than loop on a list it cannot follow.
Bytes Apply(const Bytes& source, const DeltaList& list, uint32_t oldSize, uint32_t newSize,
            bool upgrade, bool* failed) {
    *failed = false;
    std::vector<Rec> recs;
    size_t pos = 0;
    for (uint32_t k = 0; k < list.records; ++k) {
        if (list.data.size() - pos < 20) {
            *failed = true;
            return {};
        }
        const uint8_t* p = list.data.data() + pos;
        auto u32 = [&](int at) {
            uint32_t v;
            std::memcpy(&v, p + at, 4);
            return v;
        };
        Rec r{u32(4), u32(8), u32(12), u32(16), pos + 20};
        pos += 20 + std::max(r.srcSize, r.dstSize);
        if (pos > list.data.size()) {
            *failed = true;
            return {};
        }
        recs.push_back(r);
    }
    const uint32_t target = upgrade ? newSize : oldSize;
    Bytes out;
    size_t srcPos = 0;
    uint32_t dstPos = 0;
    auto copyTo = [&](uint32_t x) {
        while (dstPos < x) {
            out.push_back(srcPos < source.size() ? source[srcPos] : 0);
            ++srcPos;
            ++dstPos;
        }
    };
    auto apply = [&](const Rec& r) {
        uint32_t rd = upgrade ? r.srcSize : r.dstSize, wr = upgrade ? r.dstSize : r.srcSize;
        size_t m = std::min(r.srcSize, r.dstSize);
        for (uint32_t j = 0; j < wr; ++j) {
            uint8_t b = list.data[r.xorAt + j];
            if (j < m)
                b ^= srcPos + j < source.size() ? source[srcPos + j] : 0;
            out.push_back(b);
        }
        srcPos += rd;
        dstPos += wr;
    };
    size_t count = 1;
    bool done = false;
    Rec de = recs[0];
    auto upgradeEnd = [](const Rec& r) { return r.dstOffset == 0 && r.dstSize == 0; };
    auto revertEnd = [](const Rec& r) { return r.srcOffset == 0 && r.srcSize == 0; };
    auto fetch = [&]() {
        if (count < recs.size()) {
            de = recs[count++];
            if (upgrade ? upgradeEnd(de) : revertEnd(de)) {
                done = true;
                (upgrade ? de.dstOffset : de.srcOffset) = target;
            }
        } else {
            done = true;
            (upgrade ? de.dstOffset : de.srcOffset) = target;
        }
    };
    for (size_t guard = 0; dstPos < target; ++guard) {
        if (guard > 4 * (recs.size() + 2)) {
            *failed = true;
            return {};
        }
        if (upgrade) {
            bool firstShape = count == 1 && !done && upgradeEnd(de);
            copyTo(firstShape ? de.srcOffset : de.dstOffset);
            if (!done && firstShape && de.srcOffset != 0) {
                done = true;
                de.dstOffset = target;
            } else if (!done && dstPos == de.dstOffset) {
                apply(de);
            }
            if (!done)
                fetch();
        } else {
            copyTo(de.srcOffset);
            if (revertEnd(de)) {
                done = true;
                de.srcOffset = target;
                continue;
            }
            if (dstPos == de.srcOffset && !done) {
                apply(de);
                fetch();
            }
        }
    }
    return out;
}

// Diffs, checks the rules, applies both ways; reports the first failure.
::testing::AssertionResult RoundTrips(const Bytes& oldFile, const Bytes& newFile,
                                      const DiffOptions& options = {}) {
    DeltaList list;
    if (!MakeDeltaList(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), 7, &list,
                       options))
        return ::testing::AssertionFailure() << "MakeDeltaList failed";
    if (list.records == 0)
        return ::testing::AssertionFailure() << "no record";
    auto broken = CheckDeltaRules(list.data.data(), list.data.size(), list.records,
                                  static_cast<uint32_t>(oldFile.size()),
                                  static_cast<uint32_t>(newFile.size()));
    if (!broken.empty())
        return ::testing::AssertionFailure() << "rule broken: " << broken[0];
    for (size_t pos = 0; pos < list.data.size();) {
        uint32_t num;
        std::memcpy(&num, list.data.data() + pos, 4);
        if (num != 7)
            return ::testing::AssertionFailure() << "dwDeltaNum " << num;
        uint32_t s, d;
        std::memcpy(&s, list.data.data() + pos + 12, 4);
        std::memcpy(&d, list.data.data() + pos + 16, 4);
        pos += 20 + std::max(s, d);
    }
    bool failed;
    Bytes up = Apply(oldFile, list, oldFile.size(), newFile.size(), true, &failed);
    if (failed || up != newFile)
        return ::testing::AssertionFailure() << "upgrade does not give the new file";
    Bytes down = Apply(newFile, list, oldFile.size(), newFile.size(), false, &failed);
    if (failed || down != oldFile)
        return ::testing::AssertionFailure() << "revert does not give the old file";
    return ::testing::AssertionSuccess();
}

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

// Text-like bytes: words from a small vocabulary, so that matches are ambiguous.
Bytes Text(std::mt19937& rng, size_t n) {
    static const char* words[] = {"the ", "file ", "delta ", "record ", "of ", "\n", "a ", "old "};
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 8];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + from, b.begin() + to);
}

} // namespace

TEST(Differ, WorkedExampleShapesRoundTrip) {
    std::mt19937 rng(1);
    Bytes base = Random(rng, 5000);
    Bytes big = Random(rng, 3000);
    struct Case {
        const char* name;
        Bytes oldFile, newFile;
    } cases[] = {
        {"one byte changed in the middle", base,
         [&] {
             Bytes b = base;
             b[2500] ^= 1;
             return b;
         }()},
        {"first byte changed", base,
         [&] {
             Bytes b = base;
             b[0] ^= 0xFF;
             return b;
         }()},
        {"last byte changed", base,
         [&] {
             Bytes b = base;
             b.back() ^= 0xFF;
             return b;
         }()},
        {"insertion at offset 0", base, Cat({Slice(big, 0, 10), base})},
        {"long insertion at offset 0", base, Cat({big, base})},
        {"removal at offset 0", base, Slice(base, 10, 5000)},
        {"long removal at offset 0", base, Slice(base, 2600, 5000)},
        {"tail appended, longer than 1024", base, Cat({base, big})},
        {"tail removed, longer than 1024", base, Slice(base, 0, 2000)},
        {"tail of 1 byte appended", base, Cat({base, Slice(big, 0, 1)})},
        {"tail of 1 byte removed", base, Slice(base, 0, 4999)},
        {"0 to N bytes", {}, big},
        {"N to 0 bytes", big, {}},
        {"0 to 1 byte", {}, Slice(big, 0, 1)},
        {"1 byte to 0", Slice(big, 0, 1), {}},
        {"1 byte to another", Slice(big, 0, 1), Slice(big, 1, 2)},
        {"unrelated files", base, big},
        {"insertion in the middle", base, Cat({Slice(base, 0, 100), big, Slice(base, 100, 5000)})},
        {"removal in the middle", base, Cat({Slice(base, 0, 100), Slice(base, 3000, 5000)})},
        {"swapped halves", base, Cat({Slice(base, 2500, 5000), Slice(base, 0, 2500)})},
        {"head and tail replaced", base, Cat({Slice(big, 0, 1500), Slice(base, 1000, 4000), big})},
        {"everything but the first byte removed", base, Slice(base, 0, 1)},
        {"everything but the last byte removed", base, Slice(base, 4999, 5000)},
        {"only one byte kept in the middle", base, Slice(base, 2000, 2001)},
        {"equal files", base, base},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(RoundTrips(c.oldFile, c.newFile)) << c.name;
}

TEST(Differ, RandomEditsRoundTripWithEveryGapSetting) {
    std::mt19937 rng(42);
    for (int iter = 0; iter < 300; ++iter) {
        size_t n = rng() % 6000;
        Bytes oldFile = (iter % 2) ? Text(rng, n) : Random(rng, n);
        Bytes newFile = oldFile;
        int edits = 1 + rng() % 6;
        for (int e = 0; e < edits; ++e) {
            size_t at = newFile.empty() ? 0 : rng() % (newFile.size() + 1);
            size_t len = rng() % (rng() % 4 == 0 ? 3000 : 40);
            switch (rng() % 5) {
            case 0: { // insertion
                Bytes ins = Random(rng, len);
                newFile.insert(newFile.begin() + at, ins.begin(), ins.end());
                break;
            }
            case 1: // removal
                newFile.erase(newFile.begin() + at,
                              newFile.begin() + std::min(newFile.size(), at + len));
                break;
            case 2: // scattered mutations
                for (size_t j = 0; j < len && !newFile.empty(); ++j)
                    newFile[rng() % newFile.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
                break;
            case 3: // append
                newFile.insert(newFile.end(), len, static_cast<uint8_t>(rng()));
                break;
            default: // truncate
                newFile.resize(newFile.size() - std::min(newFile.size(), len));
                break;
            }
        }
        if (oldFile.empty() && newFile.empty())
            continue;
        DiffOptions options;
        options.minCopyGap = 1 + rng() % 600;
        ASSERT_TRUE(RoundTrips(oldFile, newFile, options))
            << "iteration " << iter << ", sizes " << oldFile.size() << " -> " << newFile.size();
    }
}

// Shifted code: the same instructions moved, with the addresses in them
// changed; the alignment must find the shifted stretch, so the XOR is mostly 0.
TEST(Differ, ShiftedCodeGivesMostlyZeroXor) {
    std::mt19937 rng(3);
    Bytes oldFile;
    for (int i = 0; i < 20000; ++i) { // 5-byte "call rel32" and filler
        oldFile.push_back(0xE8);
        uint32_t target = rng() % 100000;
        for (int b = 0; b < 4; ++b)
            oldFile.push_back(static_cast<uint8_t>(target >> (8 * b)));
        Bytes fill = Random(rng, 7);
        oldFile.insert(oldFile.end(), fill.begin(), fill.end());
    }
    Bytes newFile = Cat({Random(rng, 333), oldFile});
    for (size_t i = 0; i + 5 < newFile.size(); i += 97)
        newFile[i + 1] += 3; // relocated addresses
    DeltaList list;
    ASSERT_TRUE(
        MakeDeltaList(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), 1, &list));
    size_t nonzero = 0; // nonzero XOR bytes: the changed and the inserted ones
    for (size_t pos = 0; pos < list.data.size();) {
        uint32_t s, d;
        std::memcpy(&s, list.data.data() + pos + 12, 4);
        std::memcpy(&d, list.data.data() + pos + 16, 4);
        for (size_t j = 0; j < std::max(s, d); ++j)
            nonzero += list.data[pos + 20 + j] != 0;
        pos += 20 + std::max(s, d);
    }
    EXPECT_LT(nonzero, 333 + newFile.size() / 97 + 100);
    EXPECT_TRUE(RoundTrips(oldFile, newFile));
}

TEST(Differ, MovedBlockCostsItsBytesTwiceAtMost) {
    std::mt19937 rng(5);
    Bytes a = Random(rng, 40000), b = Random(rng, 3000), c = Random(rng, 40000);
    Bytes oldFile = Cat({a, b, c}), newFile = Cat({a, c, b});
    DeltaList list;
    ASSERT_TRUE(
        MakeDeltaList(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), 1, &list));
    // The moved block is removed (its bytes kept for the revert) and inserted.
    EXPECT_LT(list.data.size(), 2 * b.size() + 400);
    EXPECT_TRUE(RoundTrips(oldFile, newFile));
}

TEST(Differ, RepetitiveLargeInputStaysCorrect) {
    Bytes oldFile(300000, 0), newFile(310000, 0);
    for (size_t i = 0; i < oldFile.size(); i += 4096)
        oldFile[i] = 1;
    for (size_t i = 0; i < newFile.size(); i += 4000)
        newFile[i] = 1;
    EXPECT_TRUE(RoundTrips(oldFile, newFile));
}

TEST(SuffixIndex, FindsTheLongestMatch) {
    const char* text = "abracadabra, abracadabrax";
    SuffixIndex index(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    ASSERT_TRUE(index.Ok());
    struct {
        const char* query;
        size_t len;
        size_t pos;
    } cases[] = {{"abracadabrax!", 12, 13},
                 {"cad", 3, 4},
                 {"zz", 0, 0},
                 {"a,", 2, 10},
                 {"x", 0, 0},
                 {"rax", 3, 22}};
    for (const auto& c : cases) {
        size_t pos = 99;
        size_t len = index.LongestMatch(reinterpret_cast<const uint8_t*>(c.query),
                                        std::strlen(c.query), &pos);
        EXPECT_EQ(len, c.len) << c.query;
        if (c.len > 0) {
            EXPECT_EQ(pos, c.pos) << c.query;
        }
    }
}

// With either index (the suffix array, or the sampled one that large files get).
TEST(Alignment, RunsAreOrderedAndDisjoint) {
    std::mt19937 rng(9);
    Bytes a = Random(rng, 20000);
    Bytes b =
        Cat({Slice(a, 5000, 9000), Slice(a, 0, 3000), Random(rng, 500), Slice(a, 12000, 20000)});
    for (size_t suffixIndexMax : {kSuffixIndexMax, size_t(0)}) {
        std::vector<AlignedRun> runs;
        ASSERT_TRUE(AlignFiles(a.data(), a.size(), b.data(), b.size(), &runs, suffixIndexMax));
        size_t n = 0, o = 0, covered = 0;
        for (const AlignedRun& r : runs) {
            EXPECT_GE(r.newPos, n);
            EXPECT_GE(r.oldPos, o);
            EXPECT_GT(r.len, 0u);
            n = r.newPos + r.len;
            o = r.oldPos + r.len;
            covered += r.len;
        }
        EXPECT_LE(n, b.size());
        EXPECT_LE(o, a.size());
        // the two longest in-order pieces at least
        EXPECT_GE(covered, 12000u) << "suffix index up to " << suffixIndexMax;
    }
}

// Any match of kGram + kStride - 1 bytes covers an indexed gram, so a lookup at
// one of its first kStride places finds it, wherever it lies in the old file.
TEST(SampledIndex, FindsEveryLongEnoughMatchWithinOneStride) {
    std::mt19937 rng(23);
    Bytes data = Random(rng, 100000);
    SampledIndex index(data.data(), data.size());
    ASSERT_TRUE(index.Ok());
    const size_t minLen = SampledIndex::kGram + SampledIndex::kStride - 1;
    for (int q = 0; q < 200; ++q) {
        size_t len = minLen + rng() % 40, at = rng() % (data.size() - len);
        Bytes query = Cat({Slice(data, at, at + len), Random(rng, 8)});
        size_t found = 0;
        for (size_t j = 0; j < SampledIndex::kStride && found == 0; ++j) {
            size_t pos;
            size_t got = index.LongestMatch(query.data() + j, query.size() - j, &pos);
            if (got == 0)
                continue;
            ASSERT_EQ(Slice(data, pos, pos + got), Slice(query, j, j + got)) << "query " << q;
            ASSERT_TRUE(index.MayMatch(query.data() + j, query.size() - j));
            found = got + j;
        }
        // The match may run on by chance into the random tail.
        EXPECT_GE(found, len) << "query " << q << " at " << at;
    }
    Bytes unrelated = Random(rng, 64);
    size_t pos;
    EXPECT_EQ(index.LongestMatch(unrelated.data(), unrelated.size(), &pos), 0u);
}

TEST(SampledIndex, Edges) {
    const size_t gram = SampledIndex::kGram;
    std::mt19937 rng(29);
    Bytes head = Random(rng, gram);
    // The same gram twice, indexed both times; the second goes on longer.
    Bytes twice = Cat({head, Bytes(gram, 'a'), head, Bytes(2 * gram, 'b')});
    Bytes zeros(3 * SampledIndex::kMaxMatch, 0);
    struct Case {
        const char* name;
        Bytes data;
        Bytes query;
        size_t len; // expected
        size_t pos; // expected where len > 0
    } cases[] = {
        {"empty data", {}, Bytes(gram, 0), 0, 0},
        {"data shorter than a gram", Bytes(gram - 1, 0), Bytes(gram, 0), 0, 0},
        {"query shorter than a gram", Bytes(4 * gram, 0), Bytes(gram - 1, 0), 0, 0},
        {"match cut by the data's end", Cat({Bytes(gram, 1), head}), Cat({head, head}), gram, gram},
        {"longest of a repeated gram", twice, Cat({head, Bytes(2 * gram, 'b')}), 3 * gram,
         2 * gram},
        {"zeros stop at the longest match reported", zeros, zeros, SampledIndex::kMaxMatch, 0},
    };
    for (const Case& c : cases) {
        SampledIndex index(c.data.data(), c.data.size());
        ASSERT_TRUE(index.Ok()) << c.name;
        size_t pos = 99;
        EXPECT_EQ(index.LongestMatch(c.query.data(), c.query.size(), &pos), c.len) << c.name;
        if (c.len > 0) {
            EXPECT_EQ(pos, c.pos) << c.name;
        }
        EXPECT_EQ(index.MayMatch(c.query.data(), c.query.size()), c.len > 0) << c.name;
    }
}

TEST(DeltaRules, BrokenListsAreNamed) {
    auto rec = [](uint32_t so, uint32_t dof, uint32_t ss, uint32_t ds) {
        Bytes b(20 + std::max(ss, ds), 0);
        uint32_t f[5] = {1, so, dof, ss, ds};
        std::memcpy(b.data(), f, 20);
        return b;
    };
    struct Case {
        const char* name;
        Bytes data;
        uint32_t records, oldSize, newSize;
        const char* expect;
    } cases[] = {
        {"sound", rec(4, 4, 2, 4), 1, 10, 12, nullptr},
        {"no record", {}, 0, 10, 12, "no record"},
        {"both sizes 0", rec(4, 4, 0, 0), 1, 10, 10, "both sizes"},
        {"part longer than 1024 is sound", rec(0, 0, 1025, 1025), 1, 2000, 2000, nullptr},
        {"copy gaps differ", rec(4, 5, 2, 2), 1, 10, 10, "copy gap"},
        {"last gap differs", rec(4, 4, 2, 2), 1, 10, 11, "last copy gap"},
        {"last gap longer in the old file", rec(4, 4, 2, 2), 1, 11, 10, "last copy gap"},
        {"pure insertion at 0", rec(0, 0, 0, 3), 1, 10, 13, "pure insertion"},
        {"end not written as 0", rec(10, 10, 0, 3), 1, 10, 13, "not written as 0"},
        {"runs past the data", Slice(rec(4, 4, 2, 4), 0, 22), 1, 10, 12, "past the end"},
        {"trailing bytes", Cat({rec(4, 4, 2, 4), Bytes(3)}), 1, 10, 12, "goes on"},
        {"second removal at 0", Cat({rec(0, 0, 1, 0), rec(1, 0, 1, 0)}), 2, 12, 10,
         "removal at offset 0"},
        {"out of order", Cat({rec(6, 6, 1, 1), rec(2, 2, 1, 1)}), 2, 10, 10, "out of order"},
        {"short tail record before the last", Cat({rec(0, 10, 0, 5), rec(0, 15, 0, 5)}), 2, 10, 20,
         "tail run"},
        {"run past the old file", rec(8, 8, 5, 5), 1, 10, 10, "past the end of the old"},
    };
    for (const Case& c : cases) {
        auto broken =
            CheckDeltaRules(c.data.data(), c.data.size(), c.records, c.oldSize, c.newSize);
        if (!c.expect) {
            EXPECT_TRUE(broken.empty()) << c.name << ": " << (broken.empty() ? "" : broken[0]);
            continue;
        }
        ASSERT_FALSE(broken.empty()) << c.name;
        EXPECT_NE(broken[0].find(c.expect), std::string::npos) << c.name << ": " << broken[0];
    }
}

// ---- Records of any size, deletion+insertion pairs, re-alignment in depth ----

namespace {

struct ListShape {
    size_t records = 0, longestPart = 0, deletions = 0, insertions = 0;
};

ListShape ShapeOf(const DeltaList& list) {
    ListShape shape;
    for (size_t pos = 0; pos + 20 <= list.data.size();) {
        uint32_t s, d;
        std::memcpy(&s, list.data.data() + pos + 12, 4);
        std::memcpy(&d, list.data.data() + pos + 16, 4);
        ++shape.records;
        shape.longestPart = std::max<size_t>(shape.longestPart, std::max(s, d));
        shape.deletions += s > 0 && d == 0;
        shape.insertions += s == 0 && d > 0;
        pos += 20 + std::max(s, d);
    }
    return shape;
}

DeltaList Diff(const Bytes& oldFile, const Bytes& newFile, const DiffOptions& options = {}) {
    DeltaList list;
    EXPECT_TRUE(MakeDeltaList(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), 1,
                              &list, options));
    return list;
}

size_t Packed(const DeltaList& list) {
    return dcl_implode(list.data.data(), list.data.size(), CMP_BINARY, 6).size();
}

// Declaration-file-like text: many lines that differ in a word or a number, so
// that every 10-byte piece occurs in many places.
Bytes Declarations(size_t n) {
    static const char* const kTypes[] = {"string", "number", "boolean", "Node", "Symbol"};
    static const char* const kNames[] = {"name", "kind", "flags", "parent", "text", "pos"};
    Bytes b;
    std::mt19937 rng(11);
    for (int k = 0; b.size() < n; ++k) {
        std::string line = "    readonly " + std::string(kNames[rng() % 6]) +
                           std::to_string(k % 37) + ": " + kTypes[rng() % 5] + ";\n";
        if (k % 9 == 0)
            line = "interface Decl" + std::to_string(k) + " extends Node {\n";
        b.insert(b.end(), line.begin(), line.end());
    }
    b.resize(n);
    return b;
}

} // namespace

// New shapes of list, each through the rules and both directions of the small
// applier, with the shape that shows the case was reached.
TEST(DifferV2, NewListShapesRoundTrip) {
    std::mt19937 rng(15);
    Bytes text = Text(rng, 20000), other = Text(rng, 6000), noise = Random(rng, 30000);
    for (uint8_t& c : other) // compressible, and without a match in `text`
        c = static_cast<uint8_t>(std::toupper(c));
    Bytes spaced = noise; // a change every 200 bytes: equal runs of 199 bytes between
    for (size_t i = 100; i < spaced.size(); i += 200)
        spaced[i] ^= 0x5A;
    struct Case {
        const char* name;
        Bytes oldFile, newFile;
        size_t minLongestPart, minDeletions, minInsertions, maxRecords;
    } cases[] = {
        {"unrelated text replaced in mid-file: a deletion and an insertion", text,
         Cat({Slice(text, 0, 7000), other, Slice(text, 12000, 20000)}), 0, 1, 1, 4},
        {"one changed region of 30000 bytes: one record", noise,
         Cat({Slice(noise, 0, 100), Random(rng, 29800), Slice(noise, 29900, 30000)}), 29800, 0, 0,
         1},
        {"tail of 30000 bytes appended: one record", text, Cat({text, noise}), 30000, 0, 1, 1},
        {"tail of 15000 bytes removed: one record", text, Slice(text, 0, 5000), 15000, 1, 0, 1},
        {"equal runs shorter than the gap setting folded", noise, spaced, 29000, 0, 0, 1},
        {"removal at the start, then an insertion", text,
         Cat({Random(rng, 3000), Slice(text, 9000, 20000)}), 0, 0, 0, 4},
    };
    for (const Case& c : cases) {
        DeltaList list = Diff(c.oldFile, c.newFile);
        ListShape shape = ShapeOf(list);
        EXPECT_GE(shape.longestPart, c.minLongestPart) << c.name;
        EXPECT_GE(shape.deletions, c.minDeletions) << c.name;
        EXPECT_GE(shape.insertions, c.minInsertions) << c.name;
        EXPECT_LE(shape.records, c.maxRecords) << c.name;
        EXPECT_TRUE(RoundTrips(c.oldFile, c.newFile)) << c.name;
    }
}

// Without a gap setting, equal runs between changes are folded into the
// records up to a length that follows the file's bytes: up to 1023 bytes in
// code (plain literals pack it smaller), up to 255 in text.
TEST(DifferV2, CopyGapLengthFollowsTheFilesBytes) {
    std::mt19937 rng(17);
    const Bytes text = Text(rng, 24000), code = Random(rng, 24000);
    struct Case {
        const char* name;
        const Bytes& oldFile;
        size_t every; // a byte changed every this many bytes
        size_t minRecords, maxRecords;
    } cases[] = {
        {"text, changes 200 bytes apart: folded", text, 200, 1, 1},
        {"text, changes 300 bytes apart: copy gaps", text, 300, 75, 80},
        {"code, changes 300 bytes apart: folded", code, 300, 1, 1},
        {"code, changes 1100 bytes apart: copy gaps", code, 1100, 20, 22},
    };
    for (const Case& c : cases) {
        Bytes newFile = c.oldFile;
        for (size_t i = c.every / 2; i < newFile.size(); i += c.every)
            newFile[i] = newFile[i] == 'e' ? 'E' : static_cast<uint8_t>(newFile[i] ^ 0x20);
        ListShape shape = ShapeOf(Diff(c.oldFile, newFile));
        EXPECT_GE(shape.records, c.minRecords) << c.name;
        EXPECT_LE(shape.records, c.maxRecords) << c.name;
        EXPECT_TRUE(RoundTrips(c.oldFile, newFile)) << c.name;
    }
}

// The differ's choices follow the coder: zstd folds longer runs of equal code
// bytes into records (a run of zeros costs it a few bytes), and its estimates
// see a repeat 8 KiB back, which DCL's 4 KiB window cannot.
TEST(DifferV2, ChoicesAndEstimatesFollowTheCoder) {
    std::mt19937 rng(23);
    const Bytes code = Random(rng, 24000);
    Bytes newFile = code;
    for (size_t i = 1000; i < newFile.size(); i += 2000)
        newFile[i] ^= 0x20;
    struct Case {
        Coder coder;
        size_t minRecords, maxRecords;
    } cases[] = {{Coder::kDcl, 12, 12}, {Coder::kZstd, 1, 1}};
    for (const Case& c : cases) {
        DiffOptions options;
        options.coder = c.coder;
        ListShape shape = ShapeOf(Diff(code, newFile, options));
        EXPECT_GE(shape.records, c.minRecords) << static_cast<int>(c.coder);
        EXPECT_LE(shape.records, c.maxRecords) << static_cast<int>(c.coder);
        EXPECT_TRUE(RoundTrips(code, newFile)) << static_cast<int>(c.coder);
    }

    Bytes twice(code.begin(), code.begin() + 8192);
    twice.insert(twice.end(), code.begin(), code.begin() + 8192);
    const size_t dcl = EstimatePackedSize(twice.data(), twice.size(), twice.size(), CMP_BINARY);
    const size_t zstd =
        EstimatePackedSize(twice.data(), twice.size(), twice.size(), CMP_BINARY, Coder::kZstd);
    EXPECT_GT(dcl, 15000u);
    EXPECT_LT(zstd, 8400u);
}

// The depth of re-alignment changes the list, never its soundness.
TEST(DifferV2, EveryRealignDepthRoundTrips) {
    std::mt19937 rng(16);
    for (int iter = 0; iter < 40; ++iter) {
        Bytes oldFile = iter % 2 ? Declarations(3000 + rng() % 9000) : Text(rng, rng() % 9000);
        Bytes newFile = oldFile;
        for (int e = 0; e < 1 + int(rng() % 5); ++e) {
            size_t at = rng() % (newFile.size() + 1);
            Bytes ins = iter % 3 ? Text(rng, rng() % 300) : Random(rng, rng() % 300);
            newFile.insert(newFile.begin() + at, ins.begin(), ins.end());
            size_t cut = std::min<size_t>(rng() % 200, newFile.size() - at);
            newFile.erase(newFile.begin() + at, newFile.begin() + at + cut);
        }
        if (oldFile.empty() && newFile.empty())
            continue;
        for (int depth : {0, 1, 2, 64}) {
            DiffOptions options;
            options.realign.maxDepth = depth;
            options.realign.minStretch = 1 + rng() % 64;
            ASSERT_TRUE(RoundTrips(oldFile, newFile, options))
                << "iteration " << iter << ", depth " << depth;
        }
    }
}

// Two small insertions (15 and 97 bytes) in the second of two equal lists of
// declarations: the text after the first insertion has its longest match in
// the first list, so the top-level chain (depth 0) leaves most of the second
// list unaligned and carries it XORed against unrelated bytes (about 2 KB);
// aligned again in depth the list costs the inserted bytes and its heads.
TEST(DifferV2, SmallInsertionsInRepeatedListsStaySmall) {
    std::string names;
    for (int k = 0; k < 240; ++k) {
        std::string name = "Event" + std::to_string(k * 7919 % 100000);
        names += "    createEvent(eventInterface: \"" + name + "\"): " + name + ";\n";
    }
    const std::string text =
        "interface Document {\n" + names + "}\ninterface XMLDocument {\n" + names + "}\n";
    const std::string
        a = "    foo(x): y;\n",
        b = "    createEvent(eventInterface: \"ContentVisibilityAutoStateChangeEvent\"): "
            "ContentVisibilityAuto;\n";
    const Bytes oldFile(text.begin(), text.end());
    for (auto [p1, p2] : {std::pair<size_t, size_t>{15856, 21550}, {15737, 21551}}) {
        const Bytes newFile =
            Cat({Slice(oldFile, 0, p1), Bytes(a.begin(), a.end()), Slice(oldFile, p1, p2),
                 Bytes(b.begin(), b.end()), Slice(oldFile, p2, oldFile.size())});
        DiffOptions flat;
        flat.realign.maxDepth = 0;
        EXPECT_GT(Packed(Diff(oldFile, newFile, flat)), 1500u)
            << p1 << ": the fixture lost its case";
        EXPECT_LT(Packed(Diff(oldFile, newFile)), 200u) << p1;
        EXPECT_TRUE(RoundTrips(oldFile, newFile)) << p1;
    }
}

// Small indexes search all suffixes, large ones narrow the search by the first
// two bytes: both give the longest match that a scan of every place finds.
TEST(SuffixIndex, LongestMatchAgreesWithAScanOnEitherSideOfTheBucketTable) {
    std::mt19937 rng(17);
    for (size_t size : {size_t(300), size_t(5000), size_t(70000)}) {
        Bytes data(size);
        for (auto& c : data)
            c = static_cast<uint8_t>('a' + rng() % 4);
        SuffixIndex index(data.data(), data.size());
        ASSERT_TRUE(index.Ok());
        for (int q = 0; q < 60; ++q) {
            size_t at = rng() % size, n = 2 + rng() % 30;
            Bytes query = Slice(data, at, std::min(size, at + n));
            query.push_back(static_cast<uint8_t>('a' + rng() % 5)); // may end the match
            size_t best = 0;
            for (size_t i = 0; i < size; ++i) {
                size_t k = 0;
                while (k < query.size() && i + k < size && data[i + k] == query[k])
                    ++k;
                best = std::max(best, k);
            }
            size_t pos;
            size_t len = index.LongestMatch(query.data(), query.size(), &pos);
            ASSERT_EQ(len, best) << "size " << size << ", query " << q;
            ASSERT_EQ(Slice(data, pos, pos + len), Slice(query, 0, len)) << "size " << size;
        }
    }
}

// An old file over the suffix array's limit is aligned with the sampled index
// at the top and with suffix arrays below: edits spread over it cost about
// their own bytes, and the list is sound both ways.
TEST(Differ, FileOverTheSuffixIndexLimitRoundTripsSmall) {
    std::mt19937 rng(31);
    Bytes oldFile = Random(rng, kSuffixIndexMax + (1 << 20));
    Bytes newFile;
    size_t at = 0, edited = 0;
    for (size_t cut = 700000; cut < oldFile.size(); cut += 900000) {
        newFile.insert(newFile.end(), oldFile.begin() + at, oldFile.begin() + cut);
        Bytes inserted = Random(rng, 1 + rng() % 300);
        newFile.insert(newFile.end(), inserted.begin(), inserted.end());
        edited += inserted.size() + 100;
        at = cut + 100; // and 100 bytes removed
    }
    newFile.insert(newFile.end(), oldFile.begin() + at, oldFile.end());
    EXPECT_TRUE(RoundTrips(oldFile, newFile));
    EXPECT_LT(Packed(Diff(oldFile, newFile)), 2 * edited + 4096);
}
