// The delta step: UpgradeFile and RevertFile rebuild the other release's file
// from a delta list (or write a whole file), drive the per-file gauge with
// exactly the positions a byte-by-byte copy would send, refuse a source that
// fails the source check, and end without looping or over-reading on update
// data that breaks the rules of a delta list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "installer/externs.h"
#include "installer/ravlo.h"
#include "installer/resource.h"
#include "platform/pm/pm.h"
#include "support/scratch_dir.h"

namespace {

using Bytes = std::vector<BYTE>;

// ---- Gauge commands as the gauge would receive them
// ----------------------------------------------

struct GaugeCmd {
    USHORT cmd;
    ULONG value;
    bool operator==(const GaugeCmd&) const = default;
};

std::ostream& operator<<(std::ostream& os, const GaugeCmd& g) {
    return os << (g.cmd == GG_SETLIMIT      ? "LIMIT "
                  : g.cmd == GG_SETPOSITION ? "POS "
                                            : "? ")
              << g.value;
}

std::vector<GaugeCmd> gGauge;

MRESULT GaugeRecorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) {
        gGauge.push_back({SHORT1FROMMP(mp1), LONGFROMMP(mp2)});
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

GaugeCmd Limit(ULONG v) {
    return {GG_SETLIMIT, v};
}
GaugeCmd Pos(ULONG v) {
    return {GG_SETPOSITION, v};
}

// ---- Delta lists --------------------------------------------------------------------------------

// One record as written into the update data, with its XOR data, and where its
// parts really lie in the two files.
struct Rec {
    ULONG src, dst, srcSize, dstSize;
    std::string xorData;
    ULONG atSrc, atDst;
};

Bytes Serialize(const std::vector<Rec>& recs) {
    Bytes b;
    for (const Rec& r : recs) {
        DELTAENTRY de{5, r.src, r.dst, r.srcSize, r.dstSize};
        const BYTE* p = (const BYTE*)&de;
        b.insert(b.end(), p, p + sizeof(de));
        b.insert(b.end(), r.xorData.begin(), r.xorData.end());
    }
    return b;
}

// The record that turns oldData[src, src + a) into newData[dst, dst + b); an
// offset at the end of its file is written as 0 when its part is empty.
Rec MakeRec(const std::string& oldData, const std::string& newData, ULONG src, ULONG dst, ULONG a,
            ULONG b) {
    Rec r{src, dst, a, b, std::string(std::max(a, b), '\0'), src, dst};
    for (ULONG j = 0; j < std::max(a, b); ++j) {
        if (j < a && j < b)
            r.xorData[j] = (char)(oldData[src + j] ^ newData[dst + j]);
        else
            r.xorData[j] = j < b ? newData[dst + j] : oldData[src + j];
    }
    if (a == 0 && src == oldData.size())
        r.src = 0;
    if (b == 0 && dst == newData.size())
        r.dst = 0;
    return r;
}

ULONG Crc(const std::string& s) {
    return (ULONG)crc32(0, (const Bytef*)s.data(), (uInt)s.size());
}

FILEENTRY Entry(ULONG dwOperand, const std::string& oldData, const std::string& newData,
                ULONG dwTotalDeltas) {
    FILEENTRY fe{};
    fe.dwOperand = dwOperand;
    fe.dwDir = DIR_PROGRAM;
    fe.dwOldSize = (ULONG)oldData.size();
    fe.dwNewSize = (ULONG)newData.size();
    fe.dwOldCksm = Crc(oldData);
    fe.dwNewCksm = Crc(newData);
    fe.dwTotalDeltas = dwTotalDeltas;
    return fe;
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s)
        c = (char)(rng() & 0xFF);
    return s;
}

// A random pair of releases and the delta list between them, following every
// rule of the payload's delta lists: equal copy gaps, parts of at most 1024
// bytes, increasing offsets, end positions written as 0, tail runs of
// 1024-byte records (right after the last change or after a copy gap), no pure
// insertion at offset 0, no record with both sizes 0, a removal at the very
// start only as the first record.
struct Pair {
    std::string oldData, newData;
    std::vector<Rec> recs;
};

Pair Generate(std::mt19937& rng) {
    auto rnd = [&](ULONG lo, ULONG hi) {
        return std::uniform_int_distribution<ULONG>(lo, hi)(rng);
    };
    struct Raw {
        ULONG src, dst, a, b;
    };
    std::vector<Raw> raw;
    Pair p;
    auto gap = [&](ULONG g) {
        std::string same = RandomBytes(rng, g);
        p.oldData += same;
        p.newData += same;
    };
    auto change = [&](ULONG a, ULONG b) {
        if (a == 0 && b == 0)
            a = 1;
        if (p.oldData.empty() && a == 0)
            a = 1; // a change at the start replaces at least one byte
        if (p.newData.empty() && b == 0 && !raw.empty())
            b = 1; // only the first record may remove at the start
        raw.push_back({(ULONG)p.oldData.size(), (ULONG)p.newData.size(), a, b});
        p.oldData += RandomBytes(rng, a);
        p.newData += RandomBytes(rng, b);
    };
    ULONG nChanges = rnd(0, 6);
    for (ULONG i = 0; i < nChanges; ++i) {
        switch (rnd(0, 3)) {
        case 0:
            break; // no gap: this change follows the last one directly
        case 1:
            gap(rnd(1, 3000));
            break;
        case 2:
            gap(rnd(60000, 200000)); // more than one chunk of the copy
            break;
        default:
            gap(rnd(1, 64));
        }
        ULONG a = rnd(0, 1) ? rnd(0, 1024) : rnd(0, 8);
        ULONG b = rnd(0, 1) ? rnd(0, 1024) : rnd(0, 8);
        change(a, b);
    }
    if (nChanges == 0)
        gap(rnd(1, 5000)); // the tail alone may then be the only change
    switch (rnd(0, 3)) {
    case 0:
        break;
    case 1:
        gap(rnd(1, 5000));
        break;
    case 2: { // appended bytes at the end of the new file
        if (rnd(0, 1))
            gap(rnd(1, 3000)); // the run's first record then ends the revert's list
        ULONG n = rnd(1, 3500);
        for (ULONG done = 0; done < n;) {
            ULONG b = std::min<ULONG>(1024, n - done);
            raw.push_back({(ULONG)p.oldData.size(), (ULONG)p.newData.size(), 0, b});
            p.newData += RandomBytes(rng, b);
            done += b;
        }
        break;
    }
    default: { // removed bytes at the end of the old file
        if (rnd(0, 1))
            gap(rnd(1, 3000)); // the run's first record then ends the upgrade's list
        ULONG n = rnd(1, 3500);
        for (ULONG done = 0; done < n;) {
            ULONG a = std::min<ULONG>(1024, n - done);
            raw.push_back({(ULONG)p.oldData.size(), (ULONG)p.newData.size(), a, 0});
            p.oldData += RandomBytes(rng, a);
            done += a;
        }
    }
    }
    if (raw.empty())
        change(rnd(0, 1024), rnd(0, 1024));
    for (const Raw& r : raw)
        p.recs.push_back(MakeRec(p.oldData, p.newData, r.src, r.dst, r.a, r.b));
    return p;
}

// The gauge commands of a delta-list step over a sound list: the limit, position
// 0, one position for each multiple of 1024 that a copy gap reaches (gaps lie
// between the records' parts in the target), and the limit at the end.
std::vector<GaugeCmd> ExpectedGauge(const Pair& p, bool bUpgrade) {
    const std::string& target = bUpgrade ? p.newData : p.oldData;
    ULONG T = (ULONG)target.size();
    ULONG L = T > 1024 ? T / 1024 : T;
    std::vector<GaugeCmd> out{Limit(L), Pos(0)};
    ULONG cur = 0;
    auto gapTo = [&](ULONG end) {
        for (ULONG k = cur / 1024 + 1; k <= end / 1024; ++k)
            out.push_back(Pos(k));
    };
    for (const Rec& r : p.recs) {
        gapTo(bUpgrade ? r.atDst : r.atSrc);
        cur = bUpgrade ? r.atDst + r.dstSize : r.atSrc + r.srcSize;
    }
    gapTo(T);
    out.push_back(Pos(L));
    return out;
}

// ---- The fixture: a scratch directory and a gauge that records its commands ---------------------

class DeltaStepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(WinRegisterClass(hab_, "DELTAGAUGEREC", GaugeRecorderProc, 0, 0));
        ghProgress1 = WinCreateWindow(HWND_OBJECT, "DELTAGAUGEREC", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                      HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(ghProgress1, NULLHANDLE);
        gGauge.clear();
    }
    void TearDown() override {
        WinDestroyWindow(ghProgress1);
        ghProgress1 = NULLHANDLE;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    // Runs one direction with `source` as the installed file (none: no source
    // stream) over an exactly sized copy of `data`; the temp file's content.
    std::string Run(bool bUpgrade, const std::optional<std::string>& source, const Bytes& data,
                    FILEENTRY fe, BOOL* pbResult = nullptr) {
        FILE* fSrc = nullptr;
        if (source) {
            WriteFile(dir_ / "src", *source);
            fSrc = fopen((dir_ / "src").c_str(), "rb");
        }
        FILE* fTmp = fopen((dir_ / "tmp").c_str(), "w+b");
        std::unique_ptr<BYTE[]> exact(new BYTE[std::max<size_t>(data.size(), 1)]);
        std::copy(data.begin(), data.end(), exact.get());
        BOOL b = bUpgrade ? UpgradeFile(fSrc, fTmp, exact.get(), (ULONG)data.size(), &fe)
                          : RevertFile(fSrc, fTmp, exact.get(), (ULONG)data.size(), &fe);
        if (pbResult != nullptr)
            *pbResult = b;
        if (fSrc != nullptr)
            fclose(fSrc);
        fclose(fTmp);
        return ReadFile(dir_ / "tmp");
    }

    ScratchDir dir_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
};

} // namespace

// Old file 10 bytes, new file 12: one record {4, 4, 2, 4} in the middle.
TEST_F(DeltaStepTest, WorkedExampleBothDirections) {
    std::string oldData = "0123ABxyzw", newData = "0123PQRSxyzw";
    std::vector<Rec> recs{MakeRec(oldData, newData, 4, 4, 2, 4)};
    Bytes data = Serialize(recs);
    EXPECT_EQ(data.size(), 24u);
    FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, 1);

    BOOL b = FALSE;
    EXPECT_EQ(Run(true, oldData, data, fe, &b), newData);
    EXPECT_EQ(b, TRUE);
    EXPECT_EQ(gGauge, (std::vector<GaugeCmd>{Limit(12), Pos(0), Pos(12)}));

    gGauge.clear();
    EXPECT_EQ(Run(false, newData, data, fe, &b), oldData);
    EXPECT_EQ(b, TRUE);
    EXPECT_EQ(gGauge, (std::vector<GaugeCmd>{Limit(10), Pos(0), Pos(10)}));
}

TEST_F(DeltaStepTest, SourceFailingTheCheckIsLeftAloneWithoutGaugeCommand) {
    std::string oldData(3000, 'o'), newData = oldData;
    newData[10] = 'n';
    Bytes data = Serialize({MakeRec(oldData, newData, 10, 10, 1, 1)});
    FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, 1);
    for (bool bUpgrade : {true, false}) {
        const std::string& src = bUpgrade ? oldData : newData;
        FILEENTRY otherSize = fe; // right checksum, other size
        (bUpgrade ? otherSize.dwOldSize : otherSize.dwNewSize) += 1;
        std::string otherCrc = src; // right size, other checksum
        otherCrc[1500] ^= 1;
        BOOL b = FALSE;
        EXPECT_EQ(Run(bUpgrade, src, data, otherSize, &b), "");
        EXPECT_EQ(b, TRUE);
        EXPECT_EQ(Run(bUpgrade, otherCrc, data, fe, &b), "");
        EXPECT_EQ(b, TRUE);
        EXPECT_TRUE(gGauge.empty()) << (bUpgrade ? "upgrade" : "revert");
    }
}

// Appended bytes at the end run as records of source size 0 and offset 0: the
// upgrade applies them all, the revert ends at the first one.
TEST_F(DeltaStepTest, AppendedTailRun) {
    std::string oldData = std::string(100, 'a') + "XY", newData = std::string(100, 'a') + "QY";
    std::mt19937 rng(1);
    newData += RandomBytes(rng, 2500);
    std::vector<Rec> recs{MakeRec(oldData, newData, 100, 100, 1, 1)};
    for (ULONG at = 102; at < newData.size(); at += 1024)
        recs.push_back(MakeRec(oldData, newData, 102, at, 0,
                               std::min<ULONG>(1024, (ULONG)newData.size() - at)));
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[1].src, 0u);
    FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, (ULONG)recs.size());
    Bytes data = Serialize(recs);
    EXPECT_EQ(Run(true, oldData, data, fe), newData);
    EXPECT_EQ(Run(false, newData, data, fe), oldData);
}

// Bytes appended and nothing else: the first record is the revert's end marker,
// so the revert copies the source up to the old size and applies nothing.
TEST_F(DeltaStepTest, AppendedBytesOnly) {
    std::mt19937 rng(8);
    std::string oldData = RandomBytes(rng, 1500), newData = oldData + RandomBytes(rng, 1100);
    std::vector<Rec> recs{MakeRec(oldData, newData, 1500, 1500, 0, 1024),
                          MakeRec(oldData, newData, 1500, 2524, 0, 76)};
    EXPECT_EQ(recs[0].src, 0u);
    FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, 2);
    Bytes data = Serialize(recs);
    EXPECT_EQ(Run(true, oldData, data, fe), newData);
    gGauge.clear();
    EXPECT_EQ(Run(false, newData, data, fe), oldData);
    EXPECT_EQ(gGauge, (std::vector<GaugeCmd>{Limit(1), Pos(0), Pos(1), Pos(1)}));
}

// Removed bytes at the end run as records of target size 0 and offset 0: the
// revert applies them all (their XOR data is the removed bytes), the upgrade
// ends at the first one.
TEST_F(DeltaStepTest, RemovedTailRun) {
    std::mt19937 rng(2);
    std::string head = RandomBytes(rng, 3000);
    std::string oldData = head + "M" + RandomBytes(rng, 2100), newData = head + "N";
    std::vector<Rec> recs{MakeRec(oldData, newData, 3000, 3000, 1, 1)};
    for (ULONG at = 3001; at < oldData.size(); at += 1024)
        recs.push_back(MakeRec(oldData, newData, at, 3001,
                               std::min<ULONG>(1024, (ULONG)oldData.size() - at), 0));
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[1].dst, 0u);
    FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, (ULONG)recs.size());
    Bytes data = Serialize(recs);
    EXPECT_EQ(Run(true, oldData, data, fe), newData);
    EXPECT_EQ(gGauge.back(), Pos(2));
    EXPECT_EQ(Run(false, newData, data, fe), oldData);
}

// A file whose only change is the removal of its last bytes: one record in the
// end-marker shape with source offset = new size.
TEST_F(DeltaStepTest, RemovalOfOnlyTheLastBytes) {
    std::mt19937 rng(3);
    std::string newData = RandomBytes(rng, 2000), oldData = newData + "tail";
    std::vector<Rec> recs{MakeRec(oldData, newData, 2000, 2000, 4, 0)};
    EXPECT_EQ(recs[0].dst, 0u);
    EXPECT_EQ(recs[0].src, 2000u);
    FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, 1);
    Bytes data = Serialize(recs);
    EXPECT_EQ(Run(true, oldData, data, fe), newData);
    EXPECT_EQ(gGauge, (std::vector<GaugeCmd>{Limit(1), Pos(0), Pos(1), Pos(1)}));
    EXPECT_EQ(Run(false, newData, data, fe), oldData);
}

// A removal at the very start looks like the upgrade's end marker but is the
// first record: it is applied, and the list goes on.
TEST_F(DeltaStepTest, RemovalAtTheStartIsAppliedAsFirstRecord) {
    std::string oldData = "abcdefghij-0123456789", newData = "fghij-01234567Z9";
    std::vector<Rec> recs{MakeRec(oldData, newData, 0, 0, 5, 0),
                          MakeRec(oldData, newData, 19, 14, 1, 1)};
    EXPECT_EQ(recs[0].src, 0u);
    EXPECT_EQ(recs[0].dst, 0u);
    FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, 2);
    Bytes data = Serialize(recs);
    EXPECT_EQ(Run(true, oldData, data, fe), newData);
    EXPECT_EQ(Run(false, newData, data, fe), oldData);
}

// Target size 0 in the middle: the record's source bytes are skipped.
TEST_F(DeltaStepTest, RecordWithTargetSizeZeroInTheMiddle) {
    std::string oldData = "keep-DROPME-keep", newData = "keep--keep";
    std::vector<Rec> recs{MakeRec(oldData, newData, 5, 5, 6, 0)};
    EXPECT_EQ(recs[0].dst, 5u);
    FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, 1);
    Bytes data = Serialize(recs);
    EXPECT_EQ(Run(true, oldData, data, fe), newData);
    EXPECT_EQ(Run(false, newData, data, fe), oldData);
}

TEST_F(DeltaStepTest, WholeFileGaugePositions) {
    struct Case {
        size_t size;
        std::vector<GaugeCmd> gauge;
    } cases[] = {
        {1025, {Limit(1), Pos(0), Pos(0), Pos(1)}},
        {1024, {Limit(1024), Pos(0), Pos(0)}},
        {0, {Limit(0), Pos(0)}},
        {200000, {}},
    };
    std::mt19937 rng(4);
    for (Case& c : cases) {
        std::string content = RandomBytes(rng, c.size);
        if (c.gauge.empty()) { // 200000 bytes: positions 0 .. 195, after bytes 0, 1024, ...
            c.gauge = {Limit(195), Pos(0)};
            for (ULONG p = 0; p < c.size; p += 1024)
                c.gauge.push_back(Pos(p / 1024));
        }
        FILEENTRY fe = Entry(OP_WHOLE, "", content, 0);
        fe.dwOldCksm = CKSM_NONE;
        gGauge.clear();
        BOOL b = FALSE;
        EXPECT_EQ(Run(true, std::nullopt, Bytes(content.begin(), content.end()), fe, &b), content);
        EXPECT_EQ(b, TRUE);
        EXPECT_EQ(gGauge, c.gauge) << c.size << " bytes";
    }
}

TEST_F(DeltaStepTest, WholeFileShorterUpdateDataWritesWhatThereIsAndFails) {
    std::string content(3000, 'w');
    FILEENTRY fe = Entry(OP_WHOLE, "", content, 0);
    BOOL b = TRUE;
    EXPECT_EQ(Run(true, std::nullopt, Bytes(content.begin(), content.begin() + 2000), fe, &b),
              content.substr(0, 2000));
    EXPECT_EQ(b, FALSE);
}

// A patched file of 3000 bytes: limit 2; positions 1 and 2 only where the byte
// counts 1024 and 2048 are reached inside copy gaps; 2 at the end.
TEST_F(DeltaStepTest, PatchedFileGaugePositions) {
    std::mt19937 rng(5);
    std::string oldData = RandomBytes(rng, 3000);
    struct Case {
        ULONG at, len; // the one changed stretch
        std::vector<GaugeCmd> gauge;
    } cases[] = {
        {100, 10, {Limit(2), Pos(0), Pos(1), Pos(2), Pos(2)}},
        {1000, 100, {Limit(2), Pos(0), Pos(2), Pos(2)}},  // 1024 inside the record
        {2000, 100, {Limit(2), Pos(0), Pos(1), Pos(2)}},  // 2048 inside the record
        {1024, 1024, {Limit(2), Pos(0), Pos(1), Pos(2)}}, // gap ends at 1024 exactly
        {0, 1024, {Limit(2), Pos(0), Pos(2), Pos(2)}},    // gap from 1024 reaches 2048
    };
    for (const Case& c : cases) {
        std::string newData = oldData;
        for (ULONG j = 0; j < c.len; ++j)
            newData[c.at + j] ^= 0x5A;
        FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, 1);
        gGauge.clear();
        EXPECT_EQ(Run(true, oldData,
                      Serialize({MakeRec(oldData, newData, c.at, c.at, c.len, c.len)}), fe),
                  newData);
        EXPECT_EQ(gGauge, c.gauge) << "change at " << c.at;
    }
}

// A system file has no source: the records' bytes come straight from the XOR data.
TEST_F(DeltaStepTest, SystemFileWithoutSource) {
    std::mt19937 rng(6);
    std::string newData = RandomBytes(rng, 2500), none(2500, '\0');
    std::vector<Rec> recs;
    for (ULONG at = 0; at < newData.size(); at += 1024) {
        ULONG n = std::min<ULONG>(1024, (ULONG)newData.size() - at);
        recs.push_back(MakeRec(none, newData, at, at, n, n));
    }
    FILEENTRY fe = Entry(OP_SYSTEM, "", newData, (ULONG)recs.size());
    BOOL b = FALSE;
    EXPECT_EQ(Run(true, std::nullopt, Serialize(recs), fe, &b), newData);
    EXPECT_EQ(b, TRUE);
    EXPECT_EQ(gGauge, (std::vector<GaugeCmd>{Limit(2), Pos(0), Pos(2)}));

    // A copy gap with no source to copy from ends the step.
    std::vector<Rec> gapped{MakeRec(none, newData, 10, 10, 5, 5)};
    std::string out =
        Run(true, std::nullopt, Serialize(gapped), Entry(OP_SYSTEM, "", newData, 1), &b);
    EXPECT_EQ(b, FALSE);
    EXPECT_LT(out.size(), newData.size());
}

TEST_F(DeltaStepTest, RandomListsRebuildBothReleasesExactly) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        Pair p = Generate(rng);
        FILEENTRY fe = Entry(OP_PATCHED, p.oldData, p.newData, (ULONG)p.recs.size());
        Bytes data = Serialize(p.recs);
        BOOL b = FALSE;
        gGauge.clear();
        ASSERT_EQ(Run(true, p.oldData, data, fe, &b), p.newData) << "seed " << seed;
        EXPECT_EQ(b, TRUE);
        EXPECT_EQ(gGauge, ExpectedGauge(p, true)) << "seed " << seed;
        gGauge.clear();
        ASSERT_EQ(Run(false, p.newData, data, fe, &b), p.oldData) << "seed " << seed;
        EXPECT_EQ(b, TRUE);
        EXPECT_EQ(gGauge, ExpectedGauge(p, false)) << "seed " << seed;
    }
}

// Records of any size: parts far longer than 1024 bytes and than the step's
// 64 KiB chunk, of equal and unequal sizes, and a deletion followed by an
// insertion in mid-file, are applied in both directions.
TEST_F(DeltaStepTest, LongRecordsAndDeletionInsertionPairs) {
    std::mt19937 rng(21);
    const std::string head = RandomBytes(rng, 700), mid = RandomBytes(rng, 300);
    const std::string oldBody = RandomBytes(rng, 150000), newBody = RandomBytes(rng, 140001);
    const std::string oldData = head + oldBody + mid, newData = head + newBody + mid;
    const std::string sameSize = head + RandomBytes(rng, 150000) + mid;
    const ULONG at = (ULONG)head.size(), a = (ULONG)oldBody.size(), b = (ULONG)newBody.size();
    const ULONG oldTail = (ULONG)oldData.size(), newTail = (ULONG)newData.size();
    struct Case {
        const char* name;
        const std::string& newData;
        std::vector<Rec> recs;
    } cases[] = {
        {"one record, unequal parts", newData, {MakeRec(oldData, newData, at, at, a, b)}},
        {"equal parts longer than the chunk", sameSize, {MakeRec(oldData, sameSize, at, at, a, a)}},
        {"deletion, then insertion",
         newData,
         {MakeRec(oldData, newData, at, at, a, 0), MakeRec(oldData, newData, at + a, at, 0, b)}},
        {"record whose old part runs on, then insertion",
         newData,
         {MakeRec(oldData, newData, 10, 10, at - 10 + a, at - 10),
          MakeRec(oldData, newData, at + a, at, 0, b)}},
        {"whole files as deletion and insertion",
         newData,
         {MakeRec(oldData, newData, 0, 0, oldTail, 0),
          MakeRec(oldData, newData, oldTail, 0, 0, newTail)}},
    };
    for (const Case& c : cases) {
        FILEENTRY fe = Entry(OP_PATCHED, oldData, c.newData, (ULONG)c.recs.size());
        Bytes data = Serialize(c.recs);
        EXPECT_TRUE(Run(true, oldData, data, fe) == c.newData) << c.name << ": upgrade";
        EXPECT_TRUE(Run(false, c.newData, data, fe) == oldData) << c.name << ": revert";
    }
}

// Update data that breaks the list rules: the step returns FALSE at once, never
// reads past the data, and the temp file is not the target.
TEST_F(DeltaStepTest, MalformedListsEndTheStep) {
    std::mt19937 rng(7);
    std::string oldData = RandomBytes(rng, 4000), newData = oldData;
    newData[100] ^= 1;
    newData[3000] ^= 1;
    Rec r1 = MakeRec(oldData, newData, 100, 100, 1, 1),
        r2 = MakeRec(oldData, newData, 3000, 3000, 1, 1);
    Rec behind = MakeRec(oldData, newData, 50, 50, 1, 1);
    Rec tooLong = r2;
    tooLong.srcSize = tooLong.dstSize = 5000; // XOR data missing
    Rec pastEnd = MakeRec(oldData, newData, 3000, 3000, 1, 1);
    pastEnd.dst = pastEnd.src = 4500; // past both files
    struct Case {
        const char* what;
        Bytes data;
        ULONG total;
    } cases[] = {
        {"record behind the output position", Serialize({r1, behind, r2}), 3},
        {"sizes past the data", Serialize({r1, tooLong}), 2},
        {"truncated record",
         [&] {
             Bytes d = Serialize({r1, r2});
             d.resize(d.size() - 10);
             return d;
         }(),
         2},
        {"more records than data", Serialize({r1, r2}), 3},
        {"record past the end of the file", Serialize({r1, pastEnd}), 2},
        {"empty data", Bytes(), 1},
        {"first record cut", Bytes(12, 0), 1},
    };
    for (const Case& c : cases) {
        FILEENTRY fe = Entry(OP_PATCHED, oldData, newData, c.total);
        for (bool bUpgrade : {true, false}) {
            BOOL b = TRUE;
            std::string out = Run(bUpgrade, bUpgrade ? oldData : newData, c.data, fe, &b);
            EXPECT_EQ(b, FALSE) << c.what << (bUpgrade ? " (upgrade)" : " (revert)");
            EXPECT_NE(Crc(out), Crc(bUpgrade ? newData : oldData)) << c.what;
            EXPECT_LT(out.size(), oldData.size()) << c.what;
        }
    }
}
