// Release identification and verification on installers built by mkupgrade:
// the mode from the reference file, the labels, the free-space test, and the
// checks of every item before any file changes.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zlib.h>

#include "support/engine_fixture.h"
#include "support/string_table.h"

#include "installer/ravlo.h"
#include "installer/strings.h"
#include "installer/utils.h"
#include "platform/dos.h"

namespace {

// Compared exactly, both as each message box's text and as each log line, when the manifest block
// is missing or too short.
const char kNoResources[] =
    "There are no version resources in this executable. It is either corrupt or built wrong.";

// zlib's crc32 seeded with 0 over the whole string: the figure the engine logs after "Found" and
// compares with the manifest's checksums.
uint32_t Crc(const std::string& s) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The # flag gives a 0x prefix in lower case, except for zero, which prints as a bare "0". That is
// the "Found 0" the engine logs for a reference file it could not read.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%#lx", static_cast<unsigned long>(v));
    return buf;
}

// Builds one installer per test from the sample pair. Each test installs a tree first, then opens
// sessions on this store or on rewritten copies of it.
class Identify : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        installer_ = Build(SampleOld(), SampleNew());
    }
    std::string installer_;
};

// giMode is preset to the other mode, so the check proves that Identify set it rather than left
// it.
TEST_F(Identify, OldReleaseInstalledGivesUpgradeAndBothLabels) {
    Install(SampleOld());
    auto s = Session(installer_);
    giMode = MODE_REVERT;
    EXPECT_EQ(s->Identify(), 2);
    EXPECT_EQ(giMode, MODE_UPGRADE);
    EXPECT_STREQ(s->src, "1.0");
    EXPECT_STREQ(s->dst, "2.0");
    EXPECT_EQ(Log(), "");
}

// The labels keep their store order (old, new) even though the installed tree is the new release.
TEST_F(Identify, NewReleaseInstalledGivesRevertWithLabelsInTheSameOrder) {
    Install(SampleNew());
    auto s = Session(installer_);
    EXPECT_EQ(s->Identify(), 3);
    EXPECT_EQ(giMode, MODE_REVERT);
    EXPECT_STREQ(s->src, "1.0");
    EXPECT_STREQ(s->dst, "2.0");
}

// The expected figure in the log is the manifest's old-release checksum. The log is removed on
// each pass, so the exact comparison sees only that pass's lines.
TEST_F(Identify, ReferenceFileAbsentOrForeignGivesModeThreeAndTheFoundFigure) {
    const uint32_t dwOld = ManifestOf(installer_).ve.dwOldChecksum;
    const std::string foreign = "not a release";
    for (bool bPresent : {false, true}) {
        SCOPED_TRACE(bPresent);
        Tree t = SampleOld();
        if (bPresent)
            t["program/RAVLO.EXE"].content = foreign;
        else
            t.erase("program/RAVLO.EXE");
        Install(t);
        std::remove(LogPath().c_str());
        auto s = Session(installer_);
        EXPECT_EQ(s->Identify(), 1);
        EXPECT_EQ(giMode, MODE_UNKNOWN);
        EXPECT_STREQ(s->src, "1.0");
        EXPECT_STREQ(s->dst, "2.0");
        // The CRC of what was read when the file exists, or "0" when it could not be read.
        std::string found = bPresent ? Hex(Crc(foreign)) : "0";
        // A reference file that cannot be opened says why, under the same line.
        std::string cause = bPresent ? "" : "\tCause: No such file or directory\n";
        EXPECT_EQ(Log(), "File RAVLO.EXE failed checksum. (Found " + found + ", Expected " +
                             Hex(dwOld) + ")\n" + cause);
    }
}

// The reference file's name is a payload name: its backslashes are separators.
TEST_F(Identify, ReferenceFileInASubfolder) {
    // The subfolder file exists only in this tree. The store is rewritten so that it is the
    // reference and its CRC is the new release's checksum, so this otherwise old tree identifies
    // as the new release (3).
    const std::string content = "the reference in a subfolder";
    Tree t = SampleOld();
    t["program/BIN/REF.BIN"] = {content, kOldTime};
    Install(t);
    // Every string becomes the placeholder "string" except the reference name, which uses a
    // backslash as its separator.
    std::string store = Rewrite(installer_, [&](StoreBlocks& blocks) {
        std::vector<std::string> strings;
        for (int i = 0; i < IDS_COUNT; ++i)
            strings.push_back(i == IDS_REFERENCE_FILE ? "BIN\\REF.BIN" : "string");
        blocks[{RC_TYPE_STRING, RC_NAME_STRINGS}] = StringTableBlock(strings);
        Manifest m;
        ASSERT_TRUE(ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], &m));
        m.ve.dwNewChecksum = Crc(content);
        blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}] = SerializeManifest(m);
    });
    auto s = Session(store);
    EXPECT_EQ(s->Identify(), 3);
    // Identify runs again on the same session. With the file gone, it falls to mode 1, and the log
    // names the path with a forward slash.
    std::filesystem::remove(ProgramDir() / "BIN/REF.BIN");
    EXPECT_EQ(s->Identify(), 1);
    EXPECT_EQ(Log().rfind("File BIN/REF.BIN failed checksum. (Found 0, Expected ", 0), 0u) << Log();
}

TEST_F(Identify, LabelsAreCutAtTheirFirstBarOrHandedBackWhole) {
    struct Case {
        std::string field; // 30 bytes are taken from it, NUL-filled
        const char* label;
    } cases[] = {
        {"3.1" + std::string(26, '|'), "3.1"},
        {"plain", "plain"},
        {std::string(29, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {std::string(30, 'y'), "yyyyyyyyyyyyyyyyyyyyyyyyyyyyy"}, // no NUL: 29 taken
        {"a|b", "a"},
    };
    Install(SampleOld());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The memset comes first, so a short field leaves NUL padding behind it rather than bytes
        // of the builder's label.
        std::string store = RewriteManifest(installer_, [&](Manifest& m) {
            std::memset(m.ve.canNewVersion, 0, sizeof m.ve.canNewVersion);
            std::memcpy(m.ve.canNewVersion, c.field.data(),
                        std::min(c.field.size(), sizeof m.ve.canNewVersion));
        });
        auto s = Session(store);
        EXPECT_EQ(s->Identify(), 2);
        EXPECT_STREQ(s->dst, c.label);
    }
}

// The free space changes while other tests write files; each case is repeated
// until the figure the installer measured is the one the manifest was made with.
TEST_F(Identify, NeededSpaceEqualToFreeSpaceIsEnoughOneKiBMoreIsNot) {
    Install(SampleOld());
    const std::string store = Path("space.store");
    // Only the needed-space figure changes; every attempt overwrites the same store path.
    auto writeStore = [&](uint32_t dwNeeded) {
        StoreBlocks blocks;
        ASSERT_TRUE(ReadStoreBlocks(installer_, &blocks));
        Manifest m;
        ASSERT_TRUE(ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], &m));
        m.ve.dwNeededDiskSpace = dwNeeded;
        blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}] = SerializeManifest(m);
        ASSERT_TRUE(WriteStoreBlocks(blocks, store));
    };
    // Fixed free space (4,000 KiB on every file system), so that other tests
    // writing at the same time cannot move the figure under the check.
    DosSetFSQuery([](const char* pszPath, struct statvfs* psv, unsigned long long* pqwFsId) {
        // The real statvfs and stat still run, so a bad path still fails. Only the free-block
        // figures are replaced.
        struct stat st;
        if (statvfs(pszPath, psv) != 0 || stat(pszPath, &st) != 0)
            return -1;
        // 1000 blocks of 4096 bytes is 4,096,000 bytes, which GetAvailableSpace should report as
        // 4000 KiB.
        psv->f_bavail = 1000;
        psv->f_frsize = 4096;
        *pqwFsId = st.st_dev;
        return 0;
    });
    // The destructor removes the hook even when an ASSERT returns from the test early.
    struct Restore {
        ~Restore() { DosSetFSQuery(nullptr); }
    } restore;
    // Measures from the program directory with a null path; the guard puts the working directory
    // back afterwards.
    auto measure = [&] {
        CwdGuard cwd;
        std::filesystem::current_path(ProgramDir());
        return GetAvailableSpace(nullptr);
    };
    for (uint32_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        bool stable = false;
        uint32_t dwFree = 0; // the figure the store was written with
        // The first pass writes the store with 0 + extra. A measured 4000 then differs, so the
        // next pass writes 4000 + extra. An attempt counts only if the figure is the same before
        // and after Identify.
        for (int attempt = 0; attempt < 50 && !stable; ++attempt) {
            // dwFree + extra would wrap to 0 at 0xFFFFFFFF.
            ASSERT_NE(dwFree, 0xFFFFFFFFu) << "more than 4 TiB free: cannot ask for more";
            writeStore(dwFree + extra); // the same size whatever the figure
            if (measure() != dwFree) {
                dwFree = measure();
                continue;
            }
            auto s = Session(store);
            giMode = MODE_REVERT;
            int iRtn = s->Identify();
            if (measure() != dwFree) {
                dwFree = measure();
                continue;
            }
            stable = true;
            if (extra == 0) {
                EXPECT_EQ(iRtn, 2);
                EXPECT_EQ(giMode, MODE_UPGRADE);
            } else {
                // With extra 1, 4001 KiB are needed and 4000 are free. Identify returns 5 and puts
                // both figures in decimal into src ("4000") and dst ("4001").
                EXPECT_EQ(iRtn, 5);
                EXPECT_EQ(giMode, MODE_REVERT) << "the mode is not determined";
                EXPECT_EQ(std::string(s->src), std::to_string(dwFree));
                EXPECT_EQ(std::string(s->dst), std::to_string(dwFree + 1));
            }
        }
        EXPECT_TRUE(stable) << "the free space never held still";
    }
}

// No hook is set, so the figure comes from statvfs of the working directory, not from the path
// passed in. Retries cover other tests changing the free space between the two readings.
TEST(AvailableSpace, IsTheWorkingFileSystemsFreeKiB) {
    ScratchDir dir;
    CwdGuard cwd;
    std::filesystem::current_path(dir.Path());
    bool same = false;
    for (int attempt = 0; attempt < 50 && !same; ++attempt) {
        struct statvfs sv;
        ASSERT_EQ(statvfs(".", &sv), 0);
        // The 128-bit product cannot overflow; KiB figures above 0xFFFFFFFF are clamped to that
        // maximum.
        unsigned __int128 kib = (unsigned __int128)sv.f_bavail * sv.f_frsize / 1024;
        uint32_t expected = kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
        same = GetAvailableSpace("/somewhere/else") == expected;
    }
    EXPECT_TRUE(same);
}

// The text is cut in place at its first bar. An empty text, or one that starts with a bar, ends up
// empty.
TEST(StripString, EndsTheTextAtItsFirstBar) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"1.0|||||", "1.0"}, {"none", "none"}, {"", ""}, {"|x", ""}, {"a|b|c", "a"}};
    for (const Case& c : cases) {
        char buf[32];
        // The text is copied into a writable buffer, since StripString changes its argument.
        std::snprintf(buf, sizeof buf, "%s", c.in);
        StripString(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

// The manifest block is either removed or cut to 75 bytes. In both cases every step returns 0,
// leaves src and giMode as they were, and shows one message box.
TEST_F(Identify, MissingOrShortManifestShowsTheBoxAndStopsEveryStep) {
    Install(SampleOld());
    for (bool bShort : {false, true}) {
        SCOPED_TRACE(bShort);
        std::string store = Rewrite(installer_, [&](StoreBlocks& blocks) {
            if (bShort)
                blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}].resize(75);
            else
                blocks.erase({RC_TYPE_RCDATA, RC_NAME_MANIFEST});
        });
        std::remove(LogPath().c_str());
        PmClearMessageBoxes();
        // A snapshot taken before any step runs, compared with the tree once the session has
        // ended, so no step may touch a file.
        Tree before = Installed();
        {
            auto s = Session(store);
            giMode = MODE_REVERT;
            std::strcpy(s->src, "untouched");
            EXPECT_EQ(s->Identify(), 0);
            EXPECT_STREQ(s->src, "untouched");
            EXPECT_EQ(giMode, MODE_REVERT);
            EXPECT_EQ(s->Verify(), 0);
            EXPECT_EQ(s->Upgrade(), 0);
            ASSERT_EQ(PmMessageBoxes().size(), 3u);
            for (const PmMessageBoxRecord& box : PmMessageBoxes()) {
                EXPECT_EQ(box.text, kNoResources);
                EXPECT_EQ(box.caption, "Incremental Installer");
                EXPECT_EQ(box.flStyle, 0x0040u);
                EXPECT_EQ(box.idWindow, 0u);
            }
        }
        std::string line = std::string(kNoResources) + "\n";
        EXPECT_EQ(Log(), line + line) << "identification and verification log it, the run not";
        EXPECT_EQ(Installed(), before);
    }
}

// Shares the Identify fixture's installer; only the test group name differs.
class Verify : public Identify {};

// The gauge commands from Identify are cleared, so only Verify's count: one limit of n, then
// positions 1 to n in order.
TEST_F(Verify, MatchingInstallationPassesAndCountsEveryItemOnTheGauge) {
    Install(SampleOld());
    UseRecordingGauges();
    auto s = Session(installer_);
    ASSERT_EQ(s->Identify(), 2);
    GaugeCommands().clear();
    EXPECT_EQ(s->Verify(), 2);
    uint32_t n = ManifestOf(installer_).ve.dwNumFileEntry;
    std::vector<GaugeCommand> expected = {{ghProgress1, GG_SETLIMIT, n}};
    for (uint32_t i = 1; i <= n; ++i)
        expected.push_back({ghProgress1, GG_SETPOSITION, i});
    EXPECT_EQ(GaugeCommands(), expected);
    EXPECT_EQ(Log(), "");
}

// The log names the file by its full data-directory path. Verify still returns 2.
TEST_F(Verify, PatchedFileNotInstalledIsLoggedAndAccepted) {
    Tree t = SampleOld();
    t.erase("data/sub/notes.txt");
    Install(t);
    auto s = Session(installer_);
    ASSERT_EQ(s->Identify(), 2);
    EXPECT_EQ(s->Verify(), 2);
    EXPECT_EQ(Log(), "The file " + (DataDir() / "sub/notes.txt").string() +
                         " is not installed. Intentionally skipping (This is OK) \n");
}

// Both changed files are logged before Verify fails, so one bad checksum does not hide another.
// The installed tree must stay exactly as written.
TEST_F(Verify, EveryWrongChecksumIsLoggedThenVerificationFails) {
    Tree t = SampleOld();
    t["program/RAVLO.INI"].content = "changed by the user";
    t["data/sub/notes.txt"].content = "also changed";
    Install(t);
    Manifest m = ManifestOf(installer_);
    auto s = Session(installer_);
    ASSERT_EQ(s->Identify(), 2);
    EXPECT_EQ(s->Verify(), 0);
    std::string log = Log();
    struct Case {
        const char* item;
        std::string path;
        std::string content;
    } cases[] = {
        {"RAVLO.INI", "RAVLO.INI", t["program/RAVLO.INI"].content},
        {"sub\\notes.txt", (DataDir() / "sub/notes.txt").string(), t["data/sub/notes.txt"].content},
    };
    // The expected checksum is the manifest item's old checksum, looked up by the item's backslash
    // name.
    for (const Case& c : cases) {
        std::string line = "File " + c.path + " failed checksum. (Found " + Hex(Crc(c.content)) +
                           ", Expected " + Hex(m.ByName(c.item)->vi.dwOldChecksum) + ")\n";
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    // Exactly two lines: one per changed file, nothing else.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    EXPECT_EQ(Installed(), t);
}

TEST_F(Verify, FileThatCannotBeOpenedForUpdateStopsVerificationAtOnce) {
    Install(SampleOld());
    UseRecordingGauges();
    auto s = Session(installer_);
    ASSERT_EQ(s->Identify(), 2);
    GaugeCommands().clear();
    FsResetFaults();
    // The fault is set only after Identify has run, so the count of opens starts with Verify's.
    FsInjectFault(FS_OPEN, 2, EACCES); // the first examined file's open for update
    EXPECT_EQ(s->Verify(), 0);
    std::string log = Log();
    // The failure's line, then its cause: the user may not write the file.
    EXPECT_NE(log.find(" is missing or in use by another process. Skipping\n\tCause: Permission "
                       "denied (the file is there, but this user may not write it)\n"),
              std::string::npos)
        << log;
    // Two lines: the failure and its cause, and nothing for any item after it.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    // The gauge stopped before the item that failed: no position reached the count.
    uint32_t n = ManifestOf(installer_).ve.dwNumFileEntry;
    ASSERT_FALSE(GaugeCommands().empty());
    EXPECT_LT(GaugeCommands().back().value, n);
}

// Names that would leave the product's directories, names of directories, and
// operands the installer does not know: verification fails with a line that
// names the file, and the run refuses the payload too, before any file changes.
TEST_F(Verify, UnsafeNamesAndUnknownOperandsFailBeforeAnyFileChanges) {
    // The renamed item is the patched data file. The operand field replaces dwOperand when it is
    // non-zero.
    struct Case {
        std::string name; // replaces the name of the patched data file, in item and entry
        uint32_t operand; // 0: keep
        std::string line;
    } cases[] = {
        {"/etc/passwd", 0, "The file /etc/passwd has an unsafe name. Refusing.\n"},
        {"\\abs", 0, "The file \\abs has an unsafe name. Refusing.\n"},
        {"..\\outside.txt", 0, "The file ..\\outside.txt has an unsafe name. Refusing.\n"},
        {"sub\\..\\..\\x.txt", 0, "The file sub\\..\\..\\x.txt has an unsafe name. Refusing.\n"},
        {"C:\\x.txt", 0, "The file C:\\x.txt has an unsafe name. Refusing.\n"},
        {"sub\\", 0, "The file sub\\ has an unsafe name. Refusing.\n"},
        {std::string(300, 'n'), 0, "The file nnnnnnnnnnnnnnnn"}, // unsafe; the line is cut
        {std::string(250, 'n'), 0, "The path of the file nnnnnnnnnnnnnnnn"}, // too long
        {"sub\\notes.txt", 4, "The file sub\\notes.txt has an unknown operand 4. Refusing.\n"},
        {"sub\\notes.txt", 0xFFFFFFFF,
         "The file sub\\notes.txt has an unknown operand 4294967295. Refusing.\n"},
    };
    Install(SampleOld());
    const Tree before = Installed();
    // The number of the data file's entry. Both the manifest item and its file-entry block are
    // renamed, so the two still agree and only the name or operand check can refuse them.
    const uint32_t k = NumberOf(installer_, "sub\\notes.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " " + std::to_string(c.operand));
        std::string store = Rewrite(installer_, [&](StoreBlocks& blocks) {
            Manifest m;
            ASSERT_TRUE(ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], &m));
            m.ByNumber(k)->name = c.name;
            if (c.operand)
                m.ByNumber(k)->vi.dwOperand = c.operand;
            blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}] = SerializeManifest(m);
            FileEntryBlock e;
            auto& entry = blocks[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + k}];
            ASSERT_TRUE(ParseFileEntry(entry, &e));
            e.name = c.name;
            if (c.operand)
                e.fe.dwOperand = c.operand;
            entry = SerializeFileEntry(e);
        });
        std::remove(LogPath().c_str());
        auto s = Session(store);
        ASSERT_EQ(s->Identify(), 2);
        EXPECT_EQ(s->Verify(), 0);
        std::string log = Log();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // The run refuses the same payload if it is started all the same.
        EXPECT_EQ(s->Upgrade(), 0);
        EXPECT_EQ(Installed(), before);
        // Besides the tree being unchanged, no engine file may remain, and nothing may appear in
        // the parent of the installation.
        EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), true), std::vector<std::string>{});
        EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "outside.txt"));
    }
}

// Each edit breaks the mapping from items to file numbers or the count limit. Each expected line
// is checked as the start of the log.
TEST_F(Verify, ManifestWithBadFileNumbersOrTooManyFilesFailsCleanly) {
    struct Case {
        const char* what;
        std::function<void(Manifest&)> edit;
        std::string line;
    } cases[] = {
        {"duplicate number",
         [](Manifest& m) { m.items[1].vi.dwFileEntry = m.items[0].vi.dwFileEntry; },
         "The manifest's file numbers are not 1 to "},
        {"number zero", [](Manifest& m) { m.items[0].vi.dwFileEntry = 0; },
         "The manifest's file numbers are not 1 to "},
        {"number past N", [](Manifest& m) { m.items[0].vi.dwFileEntry = m.ve.dwNumFileEntry + 1; },
         "The manifest's file numbers are not 1 to "},
        {"more items than the block", [](Manifest& m) { m.ve.dwNumFileEntry += 1; },
         "The manifest is damaged at item "},
        {"one file past the limit", [](Manifest& m) { m.ve.dwNumFileEntry = 64536; },
         "The manifest lists 64536 files; at most 64535 are allowed.\n"},
    };
    Install(SampleOld());
    const Tree before = Installed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string store = RewriteManifest(installer_, c.edit);
        std::remove(LogPath().c_str());
        auto s = Session(store);
        ASSERT_EQ(s->Identify(), 2);
        EXPECT_EQ(s->Verify(), 0);
        // rfind from position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(Log().rfind(c.line, 0), 0u) << Log();
        EXPECT_EQ(s->Upgrade(), 0);
        EXPECT_EQ(Installed(), before);
        EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), true), std::vector<std::string>{});
    }
}

// Every patched item becomes a whole-file item. Verify must then open no file at all, yet still
// move the gauge once per item.
TEST_F(Verify, ItemsThatAreNotPatchedOpenNoFile) {
    Install(SampleOld());
    std::string store = RewriteManifest(installer_, [](Manifest& m) {
        for (ManifestEntry& it : m.items)
            if (it.vi.dwOperand == OP_PATCHED)
                it.vi.dwOperand = OP_WHOLE;
    });
    UseRecordingGauges();
    auto s = Session(store);
    ASSERT_EQ(s->Identify(), 2);
    GaugeCommands().clear();
    FsResetFaults();
    EXPECT_EQ(s->Verify(), 2);
    EXPECT_EQ(FsCallCount(FS_OPEN), 0u);
    uint32_t n = ManifestOf(store).ve.dwNumFileEntry;
    // One limit command plus n positions.
    EXPECT_EQ(GaugeCommands().size(), n + 1);
}

// No items: Verify passes and sends only a limit of 0, with no positions.
TEST_F(Verify, EmptyItemListPassesWithAGaugeLimitOfZero) {
    Install(SampleOld());
    std::string store = RewriteManifest(installer_, [](Manifest& m) {
        m.items.clear();
        m.ve.dwNumFileEntry = 0;
    });
    UseRecordingGauges();
    auto s = Session(store);
    ASSERT_EQ(s->Identify(), 2);
    GaugeCommands().clear();
    EXPECT_EQ(s->Verify(), 2);
    EXPECT_EQ(GaugeCommands(), (std::vector<GaugeCommand>{{ghProgress1, GG_SETLIMIT, 0}}));
}

} // namespace
