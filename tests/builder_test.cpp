// mkupgrade build and inspect: installers built from small synthetic release
// trees reproduce both releases file by file with the installer's own delta
// step; refused inputs are refused with one line; inspect finds each broken
// rule in an installer altered in one place; builds are deterministic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <utime.h>
#include <vector>

#include <zlib.h>
#include <zstd.h>

#include "builder/commands/build.h"
#include "builder/commands/installer_audit.h"
#include "builder/image/file_payload.h"
#include "builder/image/installer_image.h"
#include "builder/image/message_table.h"
#include "builder/image/stream_expand.h"
#include "dcl/dcl.h"
#include "installer/payload/records.h"
#include "installer/ravlo.h"
#include "platform/store.h"
#include "rcformat.h"
#include "support/scratch_dir.h"
#include "support/string_table.h"
#include "support/zstd_frames.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Each character is the low byte of one generator output, so a fixed seed always gives the same
// tree contents.
std::string Random(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// A release tree: relative path ("program/X", "data/Y/Z") -> content; every
// file gets the same modification time, distinct per release.
void MakeTree(const std::string& root, const std::map<std::string, std::string>& files,
              time_t mtime) {
    // The program folder is made even for a file map with no program entries, since a tree without
    // it is refused.
    fs::create_directories(root + "/program");
    for (const auto& [rel, content] : files) {
        fs::path p = fs::path(root) / rel;
        fs::create_directories(p.parent_path());
        WriteFile(p.string(), content);
        // Sets both access and modification time, so the dwOldDate and dwNewDate values in file
        // entries can be compared with fixed numbers.
        struct utimbuf t {
            mtime, mtime
        };
        utime(p.c_str(), &t);
    }
}

// A stand-in installer program: an ELF head and some bytes.
std::string FakeStub() {
    // The literal is split because "\x7fELF" would read the hex escape on into the 'E'. The 200
    // bytes cover offsets 12..15, where the self-check sum is stamped.
    std::string s = "\x7f"
                    "ELF";
    s.resize(200, '\x01');
    return s;
}

// Every store block keyed by (type, name), plus the offset where the store begins behind the stub.
struct Blocks {
    std::map<std::pair<uint32_t, uint32_t>, Bytes> blocks;
    uint64_t storeStart = 0;
};

Blocks ReadBlocks(const std::string& path) {
    Blocks b;
    StoreReader r;
    // EXPECT rather than ASSERT, so a store that fails to open yields an empty block map and the
    // caller's lookups then fail visibly.
    EXPECT_EQ(r.Open(path), STORE_OK);
    for (const StoreEntry& e : r.Entries()) {
        std::span<const uint8_t> s;
        r.Find(e.type, e.name, &s);
        b.blocks[{e.type, e.name}] = Bytes(s.begin(), s.end());
    }
    b.storeStart = r.StoreStart();
    return b;
}

// Expands an update block (declared size, then a DCL stream or a zstd frame,
// this one with zstd's own one-shot call, not the installer's).
Bytes ExpandBlock(const Bytes& block) {
    // The four bytes after the declared size are the zstd frame magic (0xFD2FB528 little-endian).
    // Anything else is taken as a DCL stream.
    if (block.size() > 8 && block[4] == 0x28 && block[5] == 0xB5 && block[6] == 0x2F &&
        block[7] == 0xFD) {
        // The top byte is widened before the shift by 24, so a value of 0x80 or more does not
        // shift into an int's sign bit.
        uint32_t declared = block[0] | block[1] << 8 | block[2] << 16 | uint32_t(block[3]) << 24;
        Bytes out(declared);
        size_t n = ZSTD_decompress(out.data(), out.size(), block.data() + 4, block.size() - 4);
        EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
        EXPECT_EQ(n, declared);
        return out;
    }
    // Shared state for the explode callbacks: rd hands out at most *size bytes per call and
    // returns 0 once the input is used up, and wr appends every chunk it is given to out.
    struct St {
        const uint8_t* p;
        size_t left;
        Bytes out;
    } st{block.data() + 4, block.size() - 4, {}};
    auto rd = [](char* buf, unsigned int* size, void* param) -> unsigned int {
        auto* s = static_cast<St*>(param);
        unsigned int n = std::min<size_t>(*size, s->left);
        std::memcpy(buf, s->p, n);
        s->p += n;
        s->left -= n;
        return n;
    };
    auto wr = [](char* buf, unsigned int* size, void* param) {
        auto* s = static_cast<St*>(param);
        s->out.insert(s->out.end(), buf, buf + *size);
    };
    std::vector<char> work(EXP_BUFFER_SIZE);
    // A result of 0 is what this test takes as success. The output is returned even on failure, so
    // the caller's comparison shows the damage.
    EXPECT_EQ(explode_sys(rd, wr, work.data(), &st), 0u);
    return st.out;
}

// Runs the installer's delta step over one file; the target's bytes.
std::string Step(bool upgrade, const std::string& source, const Bytes& data, FILEENTRY fe) {
    // Both sides are anonymous temporary files. The source is rewound so the step reads it from
    // offset 0, and the target is rewound before it is read back.
    FILE* src = std::tmpfile();
    FILE* tmp = std::tmpfile();
    std::fwrite(source.data(), 1, source.size(), src);
    std::rewind(src);
    // upgrade applies the list old to new, and otherwise the same list is applied new to old. fe
    // is a by-value copy, so the caller's record is not touched.
    BOOL ok = upgrade ? UpgradeFile(src, tmp, data.data(), static_cast<ULONG>(data.size()), &fe)
                      : RevertFile(src, tmp, data.data(), static_cast<ULONG>(data.size()), &fe);
    EXPECT_TRUE(ok);
    std::rewind(tmp);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0)
        out.append(buf, n);
    std::fclose(src);
    std::fclose(tmp);
    return out;
}

// Each test gets its own scratch directory holding the stub, the trees v1 and v2, and the output
// setup. The fixed buildTime makes builds from the same inputs comparable byte for byte.
class BuilderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stub_ = dir_ / "stub";
        WriteFile(stub_, FakeStub());
    }

    BuildOptions Options() {
        BuildOptions o;
        o.oldTree = dir_ / "v1";
        o.newTree = dir_ / "v2";
        o.output = dir_ / "setup";
        o.stub = stub_;
        o.buildTime = 1700000000;
        return o;
    }

    bool Build(const BuildOptions& o, std::string* err) {
        BuildReport report;
        return BuildInstaller(o, &report, err);
    }

    ScratchDir dir_;
    std::string stub_;
};

} // namespace

// Every operand, subdirectories, empty files, 0 -> N and N -> 0 bytes, long
// tails added and removed, a change at offset 0; both directions reproduce the
// trees, and inspect finds the installer sound; with either coder, every
// update block in that coder.
namespace {
class BuilderCoderTest : public BuilderTest, public ::testing::WithParamInterface<Coder> {};
} // namespace
// The name generator gives the instances the readable suffixes Dcl and Zstd.
INSTANTIATE_TEST_SUITE_P(Coders, BuilderCoderTest, ::testing::Values(Coder::kDcl, Coder::kZstd),
                         [](const auto& info) {
                             return std::string(info.param == Coder::kZstd ? "Zstd" : "Dcl");
                         });

TEST_P(BuilderCoderTest, RoundTripCoversEveryOperand) {
    std::mt19937 rng(11);
    std::string base = Random(rng, 6000);
    std::map<std::string, std::string> v1 = {
        {"program/RAVLO.EXE", base},
        {"program/sub/lib.dll", base.substr(0, 3000)},
        {"program/grows.txt", ""},
        {"program/shrinks.txt", base.substr(0, 900)},
        {"program/trunc.bin", base},
        {"program/old-only.txt", "going away"},
        {"program/same.bin", base},
        {"data/cfg/user.ini", "[a]\nx=1\n"},
        {"data/deep/er/file.dat", base.substr(100, 2000)},
    };
    // Expected outcome, traced: patched are RAVLO.EXE, lib.dll, grows, shrinks, trunc and file.dat
    // (6). Whole are user.ini by pattern, plus new empty.txt and new.txt (3). Removed is old-only
    // (1). Unchanged is same.bin (1, not carried). That gives 10 manifest items and 9 update
    // blocks.
    std::map<std::string, std::string> v2 = v1;
    v2["program/RAVLO.EXE"][0] ^= 0x55;                  // change at offset 0
    v2["program/sub/lib.dll"] += Random(rng, 2500);      // tail > 1024 appended
    v2["program/grows.txt"] = Random(rng, 1500);         // 0 -> N
    v2["program/shrinks.txt"] = "";                      // N -> 0
    v2["program/trunc.bin"].resize(3000);                // tail > 1024 removed
    v2.erase("program/old-only.txt");                    // removed
    v2["data/cfg/user.ini"] = "[a]\nx=2\n";              // --whole
    v2["data/deep/er/file.dat"].insert(500, "inserted"); // subdirectories
    v2["data/new/empty.txt"] = "";                       // new, empty
    v2["program/new.txt"] = "brand new";                 // new
    MakeTree(dir_ / "v1", v1, 1600000000);
    MakeTree(dir_ / "v2", v2, 1650000000);

    BuildOptions o = Options();
    o.wholePatterns = {"data/cfg/*.ini"};
    // Several jobs run alongside, and the results must still match the single-job layout checked
    // below.
    o.jobs = 3;
    o.diff.coder = GetParam();
    const bool zstd = GetParam() == Coder::kZstd;
    BuildReport report;
    std::string err;
    ASSERT_TRUE(BuildInstaller(o, &report, &err)) << err;
    EXPECT_EQ(report.patched.files, 6u);
    EXPECT_EQ(report.whole.files, 3u);
    EXPECT_EQ(report.removed.files, 1u);
    EXPECT_EQ(report.unchanged, 1u);

    InspectReport ir;
    InspectInstaller(o.output, &ir);
    EXPECT_TRUE(ir.broken.empty()) << ir.broken[0];
    EXPECT_EQ(ir.oldLabel, "v1");
    EXPECT_EQ(ir.newLabel, "v2");
    EXPECT_EQ(ir.reference, "RAVLO.EXE");
    EXPECT_EQ(ir.zstdBlocks, zstd ? 9u : 0u);
    EXPECT_EQ(ir.dclBlocks, zstd ? 0u : 9u);

    Blocks b = ReadBlocks(o.output);
    // The store starts right behind the 200 stub bytes.
    EXPECT_EQ(b.storeStart, FakeStub().size());
    const Bytes& manifest = b.blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}];
    VERSIONENTRY head;
    ASSERT_TRUE(CheckManifest(manifest.data(), static_cast<ULONG>(manifest.size()), &head));
    ASSERT_EQ(head.dwNumFileEntry, 10u);
    // The label is taken from the tree's folder name: "v1" plus 27 bars fills bytes 0..28, and
    // byte 29 is the NUL, 30 bytes in all.
    EXPECT_EQ(std::string(head.canOldVersion, 30), std::string("v1") + std::string(27, '|') + '\0');
    uint64_t newTotal = 0;
    bool orderDiffers = false;
    // ReadVersionItem advances pos past each item and its name, so items are read strictly in
    // order.
    ULONG pos = MANIFEST_FIRST_ITEM;
    for (uint32_t i = 0; i < head.dwNumFileEntry; ++i) {
        VERSIONITEM vi;
        const char* name;
        ASSERT_TRUE(ReadVersionItem(manifest.data(), static_cast<ULONG>(manifest.size()), &pos, &vi,
                                    &name));
        // Set when an item's file number is not its position. At least one such item must occur,
        // so manifest order and file numbers are independent.
        orderDiffers |= vi.dwFileEntry != i + 1;
        // The directory kind maps back to the tree folder, and the manifest's backslashes become
        // '/' so the key matches the test's maps.
        std::string rel = (vi.dwDir == DIR_DATA ? "data/" : "program/") + std::string(name);
        std::replace(rel.begin(), rel.end(), '\\', '/');
        const Bytes& entry = b.blocks[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + vi.dwFileEntry}];
        FILEENTRY fe;
        ASSERT_TRUE(ReadFileEntry(entry.data(), static_cast<ULONG>(entry.size()), &fe, nullptr));
        // Every built entry has its name, the NUL, 36 bytes of FILEENTRY and the 12-byte
        // FILEMODES, never the 4 bytes of the first format.
        EXPECT_EQ(entry.size(), std::strlen(name) + 1 + sizeof(FILEENTRY) + sizeof(FILEMODES));
        newTotal += fe.dwNewSize;
        auto upd = b.blocks.find({RC_TYPE_UPDATE_BASE + vi.dwFileEntry, RC_NAME_UPDATE});
        // A removed file has no update block at all, and here only old-only.txt is removed.
        if (fe.dwOperand == OP_REMOVED) {
            EXPECT_EQ(upd, b.blocks.end()) << rel;
            EXPECT_EQ(rel, "program/old-only.txt");
            continue;
        }
        ASSERT_NE(upd, b.blocks.end()) << rel;
        // Only the first two magic bytes are checked, and they must appear exactly when the zstd
        // coder was chosen.
        EXPECT_EQ(upd->second[4] == 0x28 && upd->second[5] == 0xB5, zstd) << rel;
        Bytes data = ExpandBlock(upd->second);
        // A whole file's data is the new content itself. The old checksum is CKSM_NONE and the old
        // date is 0, yet the old size is still recorded (user.ini had one).
        if (fe.dwOperand == OP_WHOLE) {
            EXPECT_EQ(std::string(data.begin(), data.end()), v2[rel]) << rel;
            EXPECT_EQ(fe.dwOldCksm, CKSM_NONE) << rel;
            EXPECT_EQ(fe.dwOldDate, 0u) << rel;
            EXPECT_EQ(fe.dwOldSize, v1.count(rel) ? v1[rel].size() : 0u) << rel;
            EXPECT_EQ(fe.dwNewDate, 1650000000u) << rel;
            continue;
        }
        ASSERT_EQ(fe.dwOperand, static_cast<ULONG>(OP_PATCHED)) << rel;
        EXPECT_EQ(fe.dwOldDate, 1600000000u) << rel;
        // Each patched list is applied both ways, so it must rebuild the old file from the new as
        // well as the new from the old.
        EXPECT_EQ(Step(true, v1[rel], data, fe), v2[rel]) << rel;
        EXPECT_EQ(Step(false, v2[rel], data, fe), v1[rel]) << rel;
        if (rel == "program/RAVLO.EXE") {
            EXPECT_EQ(head.dwOldChecksum, fe.dwOldCksm);
            EXPECT_EQ(head.dwNewChecksum, fe.dwNewCksm);
        }
    }
    EXPECT_TRUE(orderDiffers);
    // The head holds the sum of new sizes divided by 1024, computed once over the total.
    EXPECT_EQ(head.dwNeededDiskSpace, newTotal / 1024);
    // The stub's bytes come first, the self-check sum in its ELF padding.
    std::string file = ReadFile(o.output);
    // Bytes 12..15 are skipped because the self-check sum is stamped there, and every other stub
    // byte must survive unchanged.
    EXPECT_EQ(file.compare(0, 12, FakeStub(), 0, 12), 0);
    EXPECT_EQ(file.compare(16, FakeStub().size() - 16, FakeStub(), 16), 0);
}

// The builder's check of a delta list applies it in both directions: a list
// whose XOR data is wrong only in the part that one direction writes (bytes that
// only the old or only the new file has) is refused, whichever direction it is.
TEST(BuilderSelfCheck, DeltaListMustRebuildBothFiles) {
    struct Case {
        const char* name;
        std::string oldFile, newFile;
        DELTAENTRY de;
        int damaged; // XOR byte changed, or -1
        bool expect;
    } cases[] = {
        {"sound, shrinking", "0123ABCDxyz", "0123PQxyz", {1, 4, 4, 4, 2}, -1, true},
        {"sound, growing", "0123PQxyz", "0123ABCDxyz", {1, 4, 4, 2, 4}, -1, true},
        {"removed bytes wrong: only the revert fails",
         "0123ABCDxyz",
         "0123PQxyz",
         {1, 4, 4, 4, 2},
         3,
         false},
        {"added bytes wrong: only the upgrade fails",
         "0123PQxyz",
         "0123ABCDxyz",
         {1, 4, 4, 2, 4},
         3,
         false},
    };
    for (const Case& c : cases) {
        const DELTAENTRY& de = c.de;
        DeltaList list;
        list.records = 1;
        list.data.resize(sizeof de);
        std::memcpy(list.data.data(), &de, sizeof de);
        // Past either side's size that side contributes 0, so those XOR bytes are just the other
        // file's bytes.
        for (uint32_t j = 0; j < std::max(de.dwSrcSize, de.dwDstSize); ++j) {
            uint8_t o = j < de.dwSrcSize ? c.oldFile[de.dwSrcOffset + j] : 0;
            uint8_t n = j < de.dwDstSize ? c.newFile[de.dwDstOffset + j] : 0;
            list.data.push_back(o ^ n);
        }
        if (c.damaged >= 0)
            list.data[sizeof de + c.damaged] ^= 0x20;
        Bytes oldFile(c.oldFile.begin(), c.oldFile.end()),
            newFile(c.newFile.begin(), c.newFile.end());
        FILEENTRY fe{};
        fe.dwOperand = OP_PATCHED;
        fe.dwOldSize = static_cast<uint32_t>(oldFile.size());
        fe.dwNewSize = static_cast<uint32_t>(newFile.size());
        // zlib's crc32 seeded with 0, the CRC-32 the entry fields hold.
        fe.dwOldCksm = static_cast<uint32_t>(crc32(0, oldFile.data(), oldFile.size()));
        fe.dwNewCksm = static_cast<uint32_t>(crc32(0, newFile.data(), newFile.size()));
        fe.dwTotalDeltas = 1;
        EXPECT_EQ(DeltaListReproduces(oldFile, newFile, list, fe), c.expect) << c.name;
    }
}

// The builder compares its compressed stream with the data as it expands,
// keeping no copy: every way the two can part must be seen.
TEST(BuilderSelfCheck, StreamIsComparedAsItExpands) {
    // Only four letters are used, so the data compresses well, and 300000 bytes give a long stream
    // whose late part still has to be compared.
    std::mt19937 rng(5);
    Bytes data(300000);
    for (auto& c : data)
        c = static_cast<uint8_t>("abcd"[rng() % 4]);
    const Bytes stream = dcl_implode(data.data(), data.size(), CMP_BINARY, 6);
    // Three wrong targets: one bit flipped late at 250000, one byte short and one byte extra. Each
    // must be detected as the stream expands.
    Bytes changed = data, cut(data.begin(), data.end() - 1), longer = data;
    changed[250000] ^= 1;
    longer.push_back('a');
    struct Case {
        const char* name;
        Bytes stream;
        const Bytes* want;
        bool expect;
    } cases[] = {
        {"same", stream, &data, true},
        {"a byte differs late", stream, &changed, false},
        {"the data ends a byte early", stream, &cut, false},
        {"the data goes on a byte", stream, &longer, false},
        {"the stream is cut", Bytes(stream.begin(), stream.end() - 8), &data, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StreamExpandsTo(c.stream.data(), c.stream.size(), c.want->data(), c.want->size()),
                  c.expect)
            << c.name;
}

// Twelve files, each with one byte flipped at offset 7 * i, give enough separate deltas for four
// jobs to interleave. The output must not depend on job order.
TEST_F(BuilderTest, SameInputsGiveTheSameBytesWhateverTheJobs) {
    std::mt19937 rng(2);
    std::map<std::string, std::string> v1, v2;
    for (int i = 0; i < 12; ++i) {
        std::string name = "program/f" + std::to_string(i);
        v1[name] = Random(rng, 3000 + 500 * i);
        v2[name] = v1[name];
        v2[name][i * 7] ^= 1;
    }
    // The reference file must differ between the releases, or the build is refused.
    v1["program/RAVLO.EXE"] = "one";
    v2["program/RAVLO.EXE"] = "two";
    MakeTree(dir_ / "v1", v1, 1600000000);
    MakeTree(dir_ / "v2", v2, 1650000000);
    std::string err;
    BuildOptions o = Options();
    o.jobs = 1;
    ASSERT_TRUE(Build(o, &err)) << err;
    std::string first = ReadFile(o.output);
    o.jobs = 4;
    ASSERT_TRUE(Build(o, &err)) << err;
    EXPECT_EQ(ReadFile(o.output), first);
}

TEST_F(BuilderTest, RefusedInputsNameTheFileAndLeaveNothing) {
    // RAVLO.EXE is the same in both trees, so every case except the first also hits "same in both
    // releases". Each passes only if its own error is the one reported.
    std::map<std::string, std::string> v1 = {{"program/RAVLO.EXE", "same"}, {"program/a", "1"}};
    std::map<std::string, std::string> v2 = {{"program/RAVLO.EXE", "same"}, {"program/a", "2"}};
    MakeTree(dir_ / "v1", v1, 1600000000);
    MakeTree(dir_ / "v2", v2, 1650000000);
    struct Case {
        const char* name;
        std::function<void(BuildOptions*)> change;
        const char* expect;
    } cases[] = {
        {"reference unchanged", [](BuildOptions*) {}, "same in both releases"},
        {"reference missing", [](BuildOptions* o) { o->reference = "NOPE.EXE"; }, "not in both"},
        {"label with a bar", [](BuildOptions* o) { o->oldLabel = "1|2"; }, "'|'"},
        {"label too long", [](BuildOptions* o) { o->newLabel = std::string(29, 'x'); },
         "longer than 28"},
        {"no program directory", [](BuildOptions* o) { o->oldTree += "/nothing"; }, "program"},
        {"stub missing", [](BuildOptions* o) { o->stub += ".none"; }, "stub"},
        {"reference made whole",
         [](BuildOptions* o) {
             // File a does change (1 to 2), so it can be the reference, but the whole pattern then
             // conflicts with the rule that the reference is patched.
             o->reference = "a";
             o->wholePatterns = {"program/a"};
         },
         "must be patched"},
    };
    for (const Case& c : cases) {
        BuildOptions o = Options();
        c.change(&o);
        std::string err;
        EXPECT_FALSE(Build(o, &err)) << c.name;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << c.name;
        EXPECT_FALSE(fs::exists(o.output)) << c.name;
    }
    // Only the stub, v1 and v2 remain in the scratch directory, so no refused build left an output
    // or a partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 3);
}

TEST_F(BuilderTest, MoreThan511FilesAreCarried) {
    std::map<std::string, std::string> v1, v2;
    // 600 new files plus the changed reference give 601 items, past the 511 files that the first
    // format carried.
    for (int i = 0; i < 600; ++i)
        v2["program/n" + std::to_string(i)] = "x";
    v1["program/RAVLO.EXE"] = "one";
    v2["program/RAVLO.EXE"] = "two";
    MakeTree(dir_ / "v1", v1, 1600000000);
    MakeTree(dir_ / "v2", v2, 1650000000);
    std::string err;
    BuildOptions o = Options();
    ASSERT_TRUE(Build(o, &err)) << err;
    InspectReport r;
    InspectInstaller(o.output, &r);
    EXPECT_TRUE(r.broken.empty()) << r.broken[0];
    EXPECT_EQ(r.files, 601u);
}

// Each broken rule, in an installer that is otherwise sound (its self-check
// sum stamped again), is found and named by inspect.
TEST_F(BuilderTest, InspectNamesEachBrokenRule) {
    std::mt19937 rng(4);
    std::string base = Random(rng, 5000);
    std::map<std::string, std::string> v1 = {
        {"program/RAVLO.EXE", base}, {"program/gone", "bye"}, {"data/sub/w.txt", "whole"}};
    std::map<std::string, std::string> v2 = {{"program/RAVLO.EXE", base + "tail"},
                                             {"data/sub/w.txt", "whole2"}};
    MakeTree(dir_ / "v1", v1, 1600000000);
    MakeTree(dir_ / "v2", v2, 1650000000);
    BuildOptions o = Options();
    o.wholePatterns = {"*.txt"};
    std::string err;
    ASSERT_TRUE(Build(o, &err)) << err;
    // Each case below changes one block of this installer and expects inspect to name that rule.
    Blocks good = ReadBlocks(o.output);
    // File numbers: 1 RAVLO.EXE (patched), 2 w.txt (whole), 3 gone (removed).
    using Map = std::map<std::pair<uint32_t, uint32_t>, Bytes>;
    auto patchU32 = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    auto manifestItem = [](Map& m, uint32_t index) -> size_t { // offset of item `index`
        Bytes& b = m[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}];
        ULONG pos = MANIFEST_FIRST_ITEM;
        VERSIONITEM vi;
        for (uint32_t i = 0; i < index; ++i)
            ReadVersionItem(b.data(), static_cast<ULONG>(b.size()), &pos, &vi, nullptr);
        return pos;
    };
    auto recompress = [](Bytes data) {
        Bytes block(4);
        uint32_t n = static_cast<uint32_t>(data.size());
        std::memcpy(block.data(), &n, 4);
        Bytes s = dcl_implode(data.data(), data.size(), CMP_BINARY, 6);
        block.insert(block.end(), s.begin(), s.end());
        return block;
    };
    struct Case {
        const char* name;
        std::function<void(Map&)> change;
        const char* expect;
    } cases[] = {
        {"string 7 with one blank",
         [](Map& m) {
             std::vector<std::string> s;
             s.push_back("v1 -> v2");
             s.push_back("RAVLO.EXE");
             for (int n = 2; n < MESSAGE_STRINGS; ++n)
                 s.push_back(FixedMessageString(n));
             s[7].replace(s[7].find("  "), 2, " ");
             m[{RC_TYPE_STRING, RC_NAME_STRINGS}] = StringTableBlock(s);
         },
         "message string 7"},
        {"only 40 strings",
         [](Map& m) {
             std::vector<std::string> s = {"v1 -> v2", "RAVLO.EXE"};
             for (int n = 2; n < MESSAGE_STRINGS - 1; ++n)
                 s.push_back(FixedMessageString(n));
             m[{RC_TYPE_STRING, RC_NAME_STRINGS}] = StringTableBlock(s);
         },
         "only 40 of 41"},
        {"string 0 not the labels",
         [](Map& m) {
             m[{RC_TYPE_STRING, RC_NAME_STRINGS}] = MessageTableBlock("v1", "v3", "RAVLO.EXE");
         },
         "message string 0"},
        {"file numbers not 1..N",
         [&](Map& m) {
             // Offset 20 of a VERSIONITEM is dwFileEntry, so item 1 is given the file number 2.
             patchU32(m[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], manifestItem(m, 1) + 20, 2);
         },
         "exactly 1 to N"},
        {"one file past the limit",
         [&](Map& m) {
             // Offset 68 of the manifest is dwNumFileEntry (30 + 30 + 4 + 4). 64536 is one past
             // RC_MAX_FILES.
             patchU32(m[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], 68, 64536);
         },
         "more than 64535"},
        {"dwNameLen",
         [&](Map& m) {
             // Offset 0 of the first item is its dwNameLen, which no longer matches the name.
             patchU32(m[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], manifestItem(m, 0), 99);
         },
         "dwNameLen"},
        {"label without bars",
         [](Map& m) {
             // A NUL at byte 5 of the old label cuts the bar fill that must reach byte 28.
             m[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}][5] = '\0';
         },
         "old release label"},
        {"entry disagrees",
         [&](Map& m) {
             Bytes& e = m[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 1}];
             // sizeof("RAVLO.EXE") is 10: the name and its NUL. Offset 20 within FILEENTRY is
             // dwNewCksm, whose low bit is flipped so the entry no longer matches the manifest
             // item.
             e[sizeof("RAVLO.EXE") + 20] ^= 1; // dwNewCksm
         },
         "does not agree"},
        {"mode with more than the permission bits",
         [&](Map& m) {
             Bytes& e = m[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 1}];
             // dwNewMode sits 8 bytes into FILEMODES. 04755 carries the bit 04000, which lies
             // outside FILEMODE_BITS.
             patchU32(e, sizeof("RAVLO.EXE") + sizeof(FILEENTRY) + 8, 04755); // dwNewMode
         },
         "not permission bits"},
        {"modes cut short",
         [&](Map& m) {
             Bytes& e = m[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 1}];
             // One byte short, the block no longer holds the whole FILEMODES record.
             e.resize(e.size() - 1);
         },
         "cut short"},
        {"removed file with a new mode",
         [&](Map& m) {
             Bytes& e = m[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 3}];
             // File 3 (gone) must have FILEMODE_NONE as its new mode, and 0644 breaks that.
             patchU32(e, sizeof("gone") + sizeof(FILEENTRY) + 8, 0644);
         },
         "removed file has a new mode"},
        {"stream cut short",
         [](Map& m) {
             Bytes& u = m[{RC_TYPE_UPDATE_BASE + 1, RC_NAME_UPDATE}];
             u.resize(u.size() / 2);
         },
         "damaged"},
        {"declared size too large",
         [&](Map& m) {
             Bytes& u = m[{RC_TYPE_UPDATE_BASE + 1, RC_NAME_UPDATE}];
             uint32_t n;
             std::memcpy(&n, u.data(), 4);
             // The stream still expands to its true length, which is now one less than the
             // declared size.
             patchU32(u, 0, n + 1);
         },
         "less than its declared size"},
        {"delta list with both sizes 0",
         [&](Map& m) {
             Bytes& u = m[{RC_TYPE_UPDATE_BASE + 1, RC_NAME_UPDATE}];
             Bytes data = ExpandBlock(u);
             // In the first DELTAENTRY, offsets 12 and 16 are dwSrcSize and dwDstSize. With both
             // at 0 the record carries max(0, 0) = 0 XOR bytes, so the list is cut to its 20-byte
             // head.
             patchU32(data, 12, 0);
             patchU32(data, 16, 0);
             data.resize(20);
             u = recompress(data);
         },
         "both sizes are 0"},
        {"whole file of the wrong size",
         [&](Map& m) {
             // The new w.txt is "whole2", 6 bytes, so 5 bytes of data disagree with dwNewSize.
             m[{RC_TYPE_UPDATE_BASE + 2, RC_NAME_UPDATE}] =
                 recompress(Bytes{'w', 'h', 'o', 'l', 'e'});
         },
         "not dwNewSize"},
        {"removed file with update data",
         [&](Map& m) {
             m[{RC_TYPE_UPDATE_BASE + 3, RC_NAME_UPDATE}] = recompress(Bytes{'x'});
         },
         "removed file carries"},
        {"stray block",
         [&](Map& m) {
             // File number 9 in an installer of three files: a block no manifest item owns.
             m[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + 9}] = Bytes{'x', 0};
         },
         "file number 9"},
        {"disk space",
         [&](Map& m) {
             // Offset 72 is dwNeededDiskSpace. The new files total far less than 1024 bytes, so
             // the right value is 0, not 77.
             patchU32(m[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], 72, 77);
         },
         "disk-space"},
        {"reference checksums",
         [&](Map& m) {
             // Offset 60 is the low byte of the head's dwOldChecksum, which must equal the
             // reference file's old checksum.
             m[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}][60] ^= 1;
         },
         "reference file's"},
        {"one file's update data in the other coder",
         [&](Map& m) {
             // File 1 stays DCL and file 2 becomes zstd, while removed file 3 has no block, hence
             // the counts 1 and 1 in the message.
             Bytes block;
             ASSERT_TRUE(
                 CompressUpdateData(Bytes{'w', 'h', 'o', 'l', 'e', '2'}, &block, Coder::kZstd));
             m[{RC_TYPE_UPDATE_BASE + 2, RC_NAME_UPDATE}] = block;
         },
         "mixes the coders: 1 DCL implode streams, 1 zstd frames"},
        {"zstd frame with a window larger than the block",
         [&](Map& m) {
             // The leading 6, 0, 0, 0 is the declared size of "whole2" as a little-endian u32.
             Bytes block = {6, 0, 0, 0};
             Bytes frame = MakeRawFrame({Bytes{'w', 'h', 'o', 'l', 'e', '2'}, 10});
             block.insert(block.end(), frame.begin(), frame.end());
             m[{RC_TYPE_UPDATE_BASE + 2, RC_NAME_UPDATE}] = block;
         },
         "window larger than the block"},
        {"zstd frame cut short",
         [&](Map& m) {
             Bytes block;
             ASSERT_TRUE(
                 CompressUpdateData(Bytes{'w', 'h', 'o', 'l', 'e', '2'}, &block, Coder::kZstd));
             // Dropping the last byte leaves the frame incomplete inside its block.
             block.pop_back();
             m[{RC_TYPE_UPDATE_BASE + 2, RC_NAME_UPDATE}] = block;
         },
         "zstd frame is damaged or does not fill the block"},
        {"name with ..",
         [&](Map& m) {
             Bytes& b = m[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}];
             // The name starts 24 bytes into the item, right behind the VERSIONITEM. Its first
             // three bytes become "..\", and every name here is at least that long.
             size_t at = manifestItem(m, 0) + 24;
             b[at] = '.';
             b[at + 1] = '.';
             b[at + 2] = '\\';
         },
         "\"..\""},
    };
    for (const Case& c : cases) {
        // Each case starts from the good blocks and stamps the self-check sum again, so the
        // changed block is the only broken rule.
        Map m = good.blocks;
        c.change(m);
        StoreWriter w;
        for (auto& [key, bytes] : m)
            ASSERT_TRUE(w.Add(key.first, key.second, std::span<const uint8_t>(bytes)));
        Bytes image;
        ASSERT_TRUE(w.ImageWithStub(stub_, &image, &err)) << err;
        ASSERT_TRUE(StampSelfCheck(&image));
        std::string bad = dir_ / "bad";
        WriteFile(bad, std::string(image.begin(), image.end()));
        InspectReport r;
        InspectInstaller(bad, &r);
        ASSERT_FALSE(r.broken.empty()) << c.name;
        bool found = false;
        for (const std::string& why : r.broken)
            found |= why.find(c.expect) != std::string::npos;
        EXPECT_TRUE(found) << c.name << ": first broken rule: " << r.broken[0];
    }

    // A changed byte anywhere breaks the self-check sum; a cut store is damage.
    std::string file = ReadFile(o.output);
    std::string bad = dir_ / "bad";
    // Byte 100 lies inside the stub, outside every block, so only the self-check sum can notice
    // it, and it is reported first.
    file[100] ^= 1;
    WriteFile(bad, file);
    InspectReport r;
    InspectInstaller(bad, &r);
    ASSERT_FALSE(r.broken.empty());
    EXPECT_NE(r.broken[0].find("self-check"), std::string::npos) << r.broken[0];
    // Cutting the last 10 bytes damages the store itself, and that damage is reported last.
    WriteFile(bad, file.substr(0, file.size() - 10));
    InspectInstaller(bad, &r);
    ASSERT_FALSE(r.broken.empty());
    EXPECT_NE(r.broken.back().find("payload store"), std::string::npos) << r.broken.back();
}

// The command line: a sound build, inspect's exit codes, a refusal's one line.
TEST_F(BuilderTest, CommandLineExitCodes) {
    std::map<std::string, std::string> v1 = {{"program/RAVLO.EXE", "one"}};
    std::map<std::string, std::string> v2 = {{"program/RAVLO.EXE", "two"}};
    MakeTree(dir_ / "v1", v1, 1600000000);
    MakeTree(dir_ / "v2", v2, 1650000000);
    std::string bin = UPRAVLO_BIN_DIR;
    std::string out = dir_ / "setup";
    auto run = [&](const std::string& args) {
        // SOURCE_DATE_EPOCH pins the build time, so two builds from the same trees can be compared
        // byte for byte.
        std::string cmd = "SOURCE_DATE_EPOCH=1700000000 " + bin + "/mkupgrade " + args + " > " +
                          (dir_ / "out.txt") + " 2> " + (dir_ / "err.txt");
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    EXPECT_EQ(
        run("build --old " + (dir_ / "v1") + " --new " + (dir_ / "v2") + " -o " + out + " --quiet"),
        0)
        << ReadFile(dir_ / "err.txt");
    // With --quiet a sound build writes nothing to standard output.
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "");
    EXPECT_EQ(run("inspect " + out), 0) << ReadFile(dir_ / "out.txt");
    EXPECT_NE(ReadFile(dir_ / "out.txt").find("sound"), std::string::npos);
    EXPECT_NE(ReadFile(dir_ / "out.txt").find("  coder:     DCL implode\n"), std::string::npos);
    // --coder: dcl is the default, byte for byte; zstd shows in inspect; no other.
    const std::string trees = "build --old " + (dir_ / "v1") + " --new " + (dir_ / "v2");
    EXPECT_EQ(run(trees + " -o " + (dir_ / "dcl") + " --quiet --coder dcl"), 0);
    // The explicit dcl coder must give the same file as the default build.
    EXPECT_EQ(ReadFile(dir_ / "dcl"), ReadFile(out));
    EXPECT_EQ(run(trees + " -o " + (dir_ / "zstd") + " --quiet --coder zstd"), 0);
    EXPECT_EQ(run("inspect " + (dir_ / "zstd")), 0) << ReadFile(dir_ / "out.txt");
    EXPECT_NE(ReadFile(dir_ / "out.txt").find("  coder:     zstd\n"), std::string::npos);
    // An unknown coder and a missing value both exit with 2 and print usage.
    for (const char* bad : {"--coder lzma", "--coder"}) {
        EXPECT_EQ(run(trees + " -o " + (dir_ / "x") + " " + bad), 2) << bad;
        EXPECT_NE(ReadFile(dir_ / "err.txt").find("usage"), std::string::npos) << bad;
    }
    // The default stub is the upravlo beside mkupgrade.
    std::string file = ReadFile(out), stub = ReadFile(bin + "/upravlo");
    // The comparison starts at offset 16, past the stamped sum at 12..15, and covers 100 bytes of
    // the stub.
    EXPECT_EQ(file.compare(16, 100, stub, 16, 100), 0);

    file[file.size() / 2] ^= 1;
    WriteFile(dir_ / "bad", file);
    // Inspect exits 1 for a broken installer and 2 for a file that is not there.
    EXPECT_EQ(run("inspect " + (dir_ / "bad")), 1);
    EXPECT_EQ(run("inspect " + (dir_ / "none")), 2);
    // Building v1 against itself leaves the reference unchanged, so the build is refused with one
    // line naming RAVLO.EXE.
    EXPECT_EQ(
        run("build --old " + (dir_ / "v1") + " --new " + (dir_ / "v1") + " -o " + (dir_ / "x")), 2);
    std::string err = ReadFile(dir_ / "err.txt");
    EXPECT_NE(err.find("RAVLO.EXE"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // An option left without its value is a usage error.
    EXPECT_EQ(run("build --old"), 2);
}
