// The upgrade run end to end on installers built by mkupgrade: upgrade and
// revert, what each file leaves in the log, skipped files, a damaged update
// block, read-only destinations, a data directory on another file system, and
// a revert stopped after its restores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "support/engine_fixture.h"

#include "installer/ravlo.h"
#include "installer/resource.h"
#include "installer/utils.h"
#include "platform/pm/pm.h"

namespace {

std::string Num(const char* format, uint32_t k) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(k));
    return buf;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Run : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        installer_ = Build(SampleOld(), SampleNew());
    }

    // Identification, verification and the run; the result of each.
    void ExpectRun(int identified, int upgraded) {
        auto s = Session(installer_);
        ASSERT_EQ(s->Identify(), identified);
        ASSERT_EQ(s->Verify(), 2);
        EXPECT_EQ(s->Upgrade(), upgraded);
    }

    // The store of `installer` with the update data of file k cut by one byte: it
    // expands without error to a delta list that fails the final check.
    std::string WithBadUpdateData(const std::string& installer, uint32_t k) {
        return Rewrite(installer, [&](StoreBlocks& blocks) {
            auto& block = blocks[{RC_TYPE_UPDATE_BASE + k, RC_NAME_UPDATE}];
            std::vector<uint8_t> data;
            ASSERT_TRUE(ExpandUpdateBlock(block, &data));
            ASSERT_GT(data.size(), sizeof(DELTAENTRY));
            data.pop_back(); // the last record no longer fits: neither direction can be built
            block = MakeUpdateBlock(data);
        });
    }

    // The installer renumbered so that RAVLO.INI, a patched file, comes last:
    // every whole and removed file is handled before it.
    std::string WithPatchedFileLast() {
        const uint32_t n = ManifestOf(installer_).ve.dwNumFileEntry;
        const uint32_t k = NumberOf(installer_, "RAVLO.INI");
        return Rewrite(installer_,
                       [&](StoreBlocks& blocks) { ASSERT_TRUE(SwapFileNumbers(blocks, k, n)); });
    }

    std::string installer_;
};

TEST_F(Run, UpgradeThenRevertGivesBackBothTreesByteForByteWithTheirTimes) {
    Install(SampleOld());
    ExpectRun(2, 1);
    EXPECT_EQ(Installed(), SampleNew());
    std::vector<std::string> extras;
    Installed(&extras);
    const uint32_t kReadme = NumberOf(installer_, "README.TXT");
    const uint32_t kOld = NumberOf(installer_, "OLD.DLL");
    std::sort(extras.begin(), extras.end());
    EXPECT_EQ(extras,
              (std::vector<std::string>{Num("data/gone%03u.QVK", NumberOf(installer_, "gone.dat")),
                                        Num("program/OLD%03u.QVK", kOld),
                                        Num("program/README%03u.QVK", kReadme)}));
    EXPECT_EQ(Slurp((ProgramDir() / Num("README%03u.QVK", kReadme)).string()),
              SampleOld()["program/README.TXT"].content);

    std::string upgradeLog = Log();
    const uint32_t kExe = NumberOf(installer_, "RAVLO.EXE");
    const uint32_t kNotes = NumberOf(installer_, "sub\\notes.txt");
    const std::string notes = (DataDir() / "sub/notes.txt").string();
    for (const std::string& part : std::vector<std::string>{
             "\tUpgrading RAVLO.EXE...\n\tOK\n",
             "\tUpgrading " + notes + "...\n\tOK\n",
             Num("\tUpgrading README.TXT...\n\tBacked up README.TXT to README%03u.QVK\n\tOK\n",
                 kReadme),
             Num("\tUpgrading OLD.DLL...\n\tBacked up OLD.DLL to OLD%03u.QVK\n", kOld),
             std::string("\tUpgrading NEW.DLL...\n\tOK\n"),
             Num("\tRenamed UPTMP%03u.TMP to RAVLO.EXE.\n", kExe),
             Num("\tRenamed UPTMP%03u.TMP to ", kNotes) + notes + ".\n",
             Num("\tTemp file size was 0: UPTMP%03u.TMP (OLD.DLL)\n", kOld),
         })
        EXPECT_TRUE(Contains(upgradeLog, part)) << part << "\n--- log:\n" << upgradeLog;
    EXPECT_FALSE(Contains(upgradeLog, "Failed")) << upgradeLog;

    ExpectRun(3, 1);
    EXPECT_EQ(Installed(), SampleOld());
    EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), true), std::vector<std::string>{});
    std::string revertLog = Log().substr(upgradeLog.size());
    std::string restored =
        Num("\tReverting README.TXT...\n\tRestored README%03u.QVK to ", kReadme) +
        Num("UPTMP%03u.TMP\n", kReadme);
    size_t at = revertLog.find(restored);
    ASSERT_NE(at, std::string::npos) << revertLog;
    EXPECT_NE(revertLog.compare(at + restored.size(), 4, "\tOK\n"), 0) << "no OK after a restore";
    EXPECT_TRUE(Contains(revertLog, "\tReverting NEW.DLL...\n\tReverting ") ||
                Contains(revertLog, "\tReverting NEW.DLL...\n" + std::string("\tRenamed")))
        << "a whole file without backup leaves nothing after its first line\n"
        << revertLog;
    EXPECT_TRUE(Contains(revertLog, Num("\tTemp file size was 0: UPTMP%03u.TMP (NEW.DLL)\n",
                                        NumberOf(installer_, "NEW.DLL"))));
    // The folders the upgrade made for new files are gone with them; the data
    // directory and its folder of the old release stay.
    EXPECT_FALSE(std::filesystem::exists(DataDir() / "deep")) << revertLog;
    EXPECT_TRUE(Contains(
        revertLog, "\tRemoved the empty folder " + (DataDir() / "deep/er").string() +
                       ".\n\tRemoved the empty folder " + (DataDir() / "deep").string() + ".\n"))
        << revertLog;
    EXPECT_TRUE(std::filesystem::is_directory(DataDir() / "sub"));
}

// The label above the per-file gauge names each file as it lies in its
// folder, with '/': read at each total-gauge step, the label of the file that
// reached it.
std::vector<std::string> g_labels;
MRESULT LabelReadingGaugeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    if (msg == WM_COMMAND && hwnd == ghProgress2 && SHORT1FROMMP(mp1) == GG_SETPOSITION) {
        char text[256];
        WinQueryWindowText(WinWindowFromID(ghWnd, IDC_FILE_LABEL), sizeof text, text);
        g_labels.push_back(text);
    }
    return nullptr;
}

TEST_F(Run, TheCurrentFileIsNamedWithSlashes) {
    Install(SampleOld());
    WinRegisterClass(NULLHANDLE, "TESTLABELS", LabelReadingGaugeProc, 0, 0);
    ghWnd = WinCreateWindow(HWND_DESKTOP, "TESTLABELS", "", 0, 0, 0, 10, 10, HWND_DESKTOP, HWND_TOP,
                            9, nullptr, nullptr);
    WinCreateWindow(ghWnd, "TESTLABELS", "", 0, 0, 0, 10, 10, ghWnd, HWND_TOP, IDC_FILE_LABEL,
                    nullptr, nullptr);
    ghProgress2 = WinCreateWindow(HWND_DESKTOP, "TESTLABELS", "", 0, 0, 0, 10, 10, HWND_DESKTOP,
                                  HWND_TOP, 2, nullptr, nullptr);
    g_labels.clear();
    ExpectRun(2, 1);
    WinDestroyWindow(ghWnd);
    WinDestroyWindow(ghProgress2);
    EXPECT_NE(std::find(g_labels.begin(), g_labels.end(), "Current file: sub/notes.txt"),
              g_labels.end());
    EXPECT_NE(std::find(g_labels.begin(), g_labels.end(), "Current file: deep/er/new.txt"),
              g_labels.end());
    for (const std::string& label : g_labels)
        EXPECT_EQ(label.find('\\'), std::string::npos) << label;
}

TEST_F(Run, TotalGaugeCountsFilesThatReachOk) {
    Install(SampleOld());
    UseRecordingGauges();
    auto s = Session(installer_);
    ASSERT_EQ(s->Identify(), 2);
    ASSERT_EQ(s->Verify(), 2);
    GaugeCommands().clear();
    ASSERT_EQ(s->Upgrade(), 1);
    Manifest m = ManifestOf(installer_);
    const uint32_t n = m.ve.dwNumFileEntry;
    std::vector<GaugeCommand> expected = {{ghProgress2, GG_SETLIMIT, n}};
    for (uint32_t k = 1; k <= n; ++k)
        if (m.ByNumber(k)->vi.dwOperand != OP_REMOVED)
            expected.push_back({ghProgress2, GG_SETPOSITION, k});
    expected.push_back({ghProgress2, GG_SETPOSITION, n});
    std::vector<GaugeCommand> total;
    for (const GaugeCommand& c : GaugeCommands())
        if (c.hwnd == ghProgress2)
            total.push_back(c);
    EXPECT_EQ(total, expected);
    EXPECT_EQ(GaugeCommands()[1], (GaugeCommand{ghProgress1, GG_SETPOSITION, 0}));
}

TEST_F(Run, FileChangedAfterVerificationIsSkippedAndSurvivesTheCommit) {
    Install(SampleOld());
    auto s = Session(installer_);
    ASSERT_EQ(s->Identify(), 2);
    ASSERT_EQ(s->Verify(), 2);
    WriteFile((DataDir() / "sub/notes.txt").string(), "changed in between");
    EXPECT_EQ(s->Upgrade(), 1);

    Tree expected = SampleNew();
    Tree got = Installed();
    EXPECT_EQ(got["data/sub/notes.txt"].content, "changed in between");
    got.erase("data/sub/notes.txt");
    expected.erase("data/sub/notes.txt");
    EXPECT_EQ(got, expected);
    const std::string notes = (DataDir() / "sub/notes.txt").string();
    const uint32_t k = NumberOf(installer_, "sub\\notes.txt");
    EXPECT_TRUE(Contains(Log(), "\tUpgrading " + notes + "...\n\tOK\n"));
    EXPECT_TRUE(Contains(Log(), Num("\tTemp file size was 0: UPTMP%03u.TMP (", k) + notes + ")\n"));
    EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), false), std::vector<std::string>{});
}

// Nothing is committed; the whole and removed files that went to their backups
// before the failure come back, so the installation is the old release again.
TEST_F(Run, DamagedUpdateBlockFailsTheFinalCheckAndCommitsNothing) {
    Install(SampleOld());
    const std::string good = WithPatchedFileLast();
    const uint32_t k = ManifestOf(good).ve.dwNumFileEntry;
    const uint32_t kReadme = NumberOf(good, "README.TXT");
    installer_ = WithBadUpdateData(good, k);
    ExpectRun(2, 0);
    std::string log = Log();
    EXPECT_TRUE(
        Contains(log, Num("\nNew file (UPTMP%03u.TMP) failed at final checksum. (Found ", k)))
        << log;
    EXPECT_FALSE(Contains(log, "\tRenamed ")) << log;
    EXPECT_TRUE(Contains(log, Num("\tMoved README%03u.QVK back to README.TXT.\n", kReadme))) << log;
    EXPECT_EQ(Installed(), SampleOld());
    EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), true), std::vector<std::string>{});

    // With the payload mended, the same installation upgrades.
    installer_ = good;
    ExpectRun(2, 1);
    EXPECT_EQ(Installed(), SampleNew());
}

// An installer built with --coder zstd upgrades and reverts the same; a frame
// cut by one byte is damage: the log line, the final check fails, nothing is
// committed, and the whole and removed files come back from their backups.
TEST_F(Run, ZstdInstallerRunsBothWaysAndADamagedFrameCommitsNothing) {
    installer_ = Build(SampleOld(), SampleNew(), {"--whole", "README.TXT", "--coder", "zstd"});
    const std::string good = WithPatchedFileLast();
    const uint32_t k = ManifestOf(good).ve.dwNumFileEntry;
    const std::string bad = Rewrite(good, [&](StoreBlocks& blocks) {
        auto& block = blocks[{RC_TYPE_UPDATE_BASE + k, RC_NAME_UPDATE}];
        ASSERT_GT(block.size(), 8u);
        ASSERT_EQ(block[4], 0x28); // the zstd frame's magic, behind the declared size
        block.pop_back();
    });
    Install(SampleOld());
    installer_ = bad;
    ExpectRun(2, 0);
    std::string log = Log();
    EXPECT_TRUE(Contains(log, "Failed to decompress buffer.\n")) << log;
    EXPECT_TRUE(
        Contains(log, Num("\nNew file (UPTMP%03u.TMP) failed at final checksum. (Found ", k)))
        << log;
    EXPECT_FALSE(Contains(log, "\tRenamed ")) << log;
    EXPECT_EQ(Installed(), SampleOld());
    EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), true), std::vector<std::string>{});

    installer_ = good;
    ExpectRun(2, 1);
    EXPECT_EQ(Installed(), SampleNew());
    ExpectRun(3, 1);
    EXPECT_EQ(Installed(), SampleOld());
}

TEST_F(Run, RevertStoppedAfterRestoresKeepsEveryRestoredFileUnderItsBackupName) {
    Install(SampleOld());
    const std::string good = WithPatchedFileLast();
    installer_ = good;
    ExpectRun(2, 1);
    const uint32_t k = ManifestOf(good).ve.dwNumFileEntry;
    const uint32_t kReadme = NumberOf(good, "README.TXT");
    const uint32_t kOld = NumberOf(good, "OLD.DLL");
    installer_ = WithBadUpdateData(good, k);
    ExpectRun(3, 0);
    EXPECT_EQ(Installed(), SampleNew());
    EXPECT_EQ(Slurp((ProgramDir() / Num("README%03u.QVK", kReadme)).string()),
              SampleOld()["program/README.TXT"].content);
    EXPECT_EQ(Slurp((ProgramDir() / Num("OLD%03u.QVK", kOld)).string()),
              SampleOld()["program/OLD.DLL"].content);
    EXPECT_TRUE(Contains(Log(), Num("\tMoved UPTMP%03u.TMP back to ", kReadme) +
                                    Num("README%03u.QVK.\n", kReadme)));
    EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), false), std::vector<std::string>{});

    installer_ = good;
    ExpectRun(3, 1);
    EXPECT_EQ(Installed(), SampleOld());
}

// A backup or restore that fails stops the run before the commit; its line
// carries the system's error number. Going on would leave the file without its
// old content (upgrade) or remove it while that sits under the backup name (revert).
TEST_F(Run, FailedBackupOrRestoreStopsTheRunWithTheErrorNumber) {
    const uint32_t k =
        std::min({NumberOf(installer_, "README.TXT"), NumberOf(installer_, "OLD.DLL"),
                  NumberOf(installer_, "gone.dat")});
    for (bool bRevert : {false, true}) {
        SCOPED_TRACE(bRevert);
        Install(SampleOld());
        if (bRevert)
            ExpectRun(2, 1);
        const Tree before = Installed();
        std::remove(LogPath().c_str());
        auto s = Session(installer_);
        ASSERT_EQ(s->Identify(), bRevert ? 3 : 2);
        ASSERT_EQ(s->Verify(), 2);
        FsResetFaults();
        FsInjectFault(FS_RENAME, 2, EACCES); // the first backup or restore (after the journal's)
        EXPECT_EQ(s->Upgrade(), 0);
        FsResetFaults();
        const std::string log = Log();
        size_t at = log.find(bRevert ? "\tFailed Restoring " : "\tFailed Backing up ");
        ASSERT_NE(at, std::string::npos) << log;
        std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(Num("%03u.QVK", k)), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 5), " (13)") << line;
        EXPECT_FALSE(Contains(log, "\tRenamed ")) << log;
        EXPECT_EQ(Installed(), before);
        EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), false), std::vector<std::string>{});
    }
}

// An installer whose entries carry no modes: each file keeps the mode of the
// file it replaces (made writable for its owner).
TEST_F(Run, ReadOnlyDestinationsAreReplacedAndKeepTheirOtherModeBits) {
    installer_ = WithoutModes(installer_);
    Install(SampleOld());
    chmod((ProgramDir() / "RAVLO.INI").c_str(), 0444);
    chmod((ProgramDir() / "RAVLO.EXE").c_str(), 0555);
    chmod((DataDir() / "sub/notes.txt").c_str(), 0400);
    ExpectRun(2, 1);
    EXPECT_EQ(Installed(), SampleNew());
    struct Case {
        std::filesystem::path path;
        mode_t mode;
    } cases[] = {{ProgramDir() / "RAVLO.INI", 0644},
                 {ProgramDir() / "RAVLO.EXE", 0755},
                 {DataDir() / "sub/notes.txt", 0600}};
    for (const Case& c : cases) {
        struct stat st;
        ASSERT_EQ(stat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    }
}

// A data directory on a file system of its own: a tmpfs mounted in a private
// mount namespace. Every move into it is a copy and a rename beside the file.
TEST_F(Run, DataDirectoryOnAnotherFileSystem) {
    if (const std::string why = MountDataTmpfs("size=8m"); !why.empty())
        GTEST_SKIP() << why;

    WriteTree(dir_.Path() / "inst", SampleOld());
    ExpectRun(2, 1);
    EXPECT_EQ(Installed(), SampleNew());
    const std::string notes = (DataDir() / "sub/notes.txt").string();
    EXPECT_TRUE(
        Contains(Log(), Num("\tRenamed UPTMP%03u.TMP to ", NumberOf(installer_, "sub\\notes.txt")) +
                            notes + ".\n"));
    EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), false), std::vector<std::string>{});
    ExpectRun(3, 1);
    EXPECT_EQ(Installed(), SampleOld());
    EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), true), std::vector<std::string>{});
}

// A system file (operand 5): its delta list needs no old byte. Taken over in an
// upgrade only when it has the old release's content (or that is not fixed);
// brought back from its backup in a revert, and left alone without one.
class SystemFile : public Run {
  protected:
    void SetUp() override {
        Run::SetUp();
        systemDir_ = dir_.Path() / "system";
        std::filesystem::create_directories(systemDir_);
        std::snprintf(system_, sizeof system_, "%s", systemDir_.c_str());
        gpSystem = system_;
        k_ = NumberOf(installer_, "RAVLO.INI");
        const std::string newIni = SampleNew()["program/RAVLO.INI"].content;
        installer_ = Rewrite(installer_, [&](StoreBlocks& blocks) {
            EditFile(blocks, k_, [](VERSIONITEM& vi, FILEENTRY& fe) {
                vi.dwOperand = fe.dwOperand = OP_SYSTEM;
                vi.dwDir = fe.dwDir = DIR_SYSTEM;
                fe.dwTotalDeltas = 1;
            });
            DELTAENTRY de = {k_, 0, 0, 0, static_cast<uint32_t>(newIni.size())};
            std::vector<uint8_t> data(sizeof de);
            std::memcpy(data.data(), &de, sizeof de);
            data.insert(data.end(), newIni.begin(), newIni.end());
            blocks[{RC_TYPE_UPDATE_BASE + k_, RC_NAME_UPDATE}] = MakeUpdateBlock(data);
        });
        // The system file lives in the system directory, not the program directory.
        for (Tree* t : {&old_, &new_}) {
            *t = t == &old_ ? SampleOld() : SampleNew();
            t->erase("program/RAVLO.INI");
        }
    }
    void TearDown() override {
        gpSystem = nullptr;
        Run::TearDown();
    }

    std::string Ini() const { return (systemDir_ / "RAVLO.INI").string(); }

    // Changes the manifest item and the file entry of file k together.
    static void EditFile(StoreBlocks& blocks, uint32_t k,
                         const std::function<void(VERSIONITEM&, FILEENTRY&)>& edit) {
        Manifest m;
        ASSERT_TRUE(ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], &m));
        ASSERT_NE(m.ByNumber(k), nullptr);
        FileEntryBlock e;
        auto& entry = blocks[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + k}];
        ASSERT_TRUE(ParseFileEntry(entry, &e));
        edit(m.ByNumber(k)->vi, e.fe);
        blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}] = SerializeManifest(m);
        entry = SerializeFileEntry(e);
    }

    std::filesystem::path systemDir_;
    char system_[DIRBUF_SIZE] = "";
    uint32_t k_ = 0;
    Tree old_, new_;
};

TEST_F(SystemFile, TakenOverWithTheOldContentAndBroughtBackByTheRevert) {
    Install(old_);
    WriteFile(Ini(), SampleOld()["program/RAVLO.INI"].content);
    ExpectRun(2, 1);
    EXPECT_EQ(Installed(), new_);
    EXPECT_EQ(Slurp(Ini()), SampleNew()["program/RAVLO.INI"].content);
    const std::string backup = (systemDir_ / Num("RAVLO%03u.QVK", k_)).string();
    EXPECT_TRUE(Contains(Log(), "\tUpgrading " + Ini() + "...\n\tBacked up " + Ini() + " to " +
                                    backup + "\n\tOK\n"))
        << Log();

    ExpectRun(3, 1);
    EXPECT_EQ(Installed(), old_);
    EXPECT_EQ(Slurp(Ini()), SampleOld()["program/RAVLO.INI"].content);
    EXPECT_TRUE(Contains(Log(), "\tReverting " + Ini() + "...\n\tRestored " + backup + " to " +
                                    Num("UPTMP%03u.TMP\n", k_)))
        << Log();
    EXPECT_FALSE(std::filesystem::exists(backup));
}

TEST_F(SystemFile, MissingOrForeignSystemFileIsLeftAlone) {
    for (bool bPresent : {false, true}) {
        SCOPED_TRACE(bPresent);
        Install(old_);
        std::filesystem::remove(Ini());
        if (bPresent)
            WriteFile(Ini(), "a system file of someone else");
        std::remove(LogPath().c_str());
        ExpectRun(2, 1);
        EXPECT_EQ(Installed(), new_);
        EXPECT_EQ(std::filesystem::exists(Ini()), bPresent);
        if (bPresent) {
            EXPECT_EQ(Slurp(Ini()), "a system file of someone else");
        }
        std::string expected =
            "\tUpgrading " + Ini() + "...\n" +
            (bPresent ? "\t\tThe file " + Ini() + " being intentionally skipped.\n"
                      : std::string()) +
            "\tUpgrading ";
        EXPECT_TRUE(Contains(Log(), expected)) << Log();
        EXPECT_TRUE(
            Contains(Log(), Num("\tTemp file size was 0: UPTMP%03u.TMP (", k_) + Ini() + ")\n"));
    }
}

// Expected checksums of 0xFFFFFFFF (no content fixed), which mkupgrade never
// writes: a whole file whose new checksum is that value is accepted whatever
// its update data holds, and a system file whose old checksum is that value is
// taken over whatever its content. The revert brings both old files back.
TEST_F(SystemFile, ChecksumsOfAllOnesAreNotTested) {
    const uint32_t kReadme = NumberOf(installer_, "README.TXT");
    const std::string loose = "Any text: the new README.TXT is not fixed.\n";
    installer_ = Rewrite(installer_, [&](StoreBlocks& blocks) {
        EditFile(blocks, k_, [](VERSIONITEM& vi, FILEENTRY& fe) {
            vi.dwOldChecksum = fe.dwOldCksm = CKSM_NONE;
        });
        EditFile(blocks, kReadme, [&](VERSIONITEM& vi, FILEENTRY& fe) {
            vi.dwNewChecksum = fe.dwNewCksm = CKSM_NONE;
            fe.dwNewSize = static_cast<uint32_t>(loose.size());
        });
        blocks[{RC_TYPE_UPDATE_BASE + kReadme, RC_NAME_UPDATE}] =
            MakeUpdateBlock(std::vector<uint8_t>(loose.begin(), loose.end()));
    });
    Install(old_);
    WriteFile(Ini(), "a system file of someone else");
    ExpectRun(2, 1);
    Tree expected = new_;
    expected["program/README.TXT"].content = loose;
    EXPECT_EQ(Installed(), expected);
    EXPECT_EQ(Slurp(Ini()), SampleNew()["program/RAVLO.INI"].content);
    EXPECT_EQ(Slurp((systemDir_ / Num("RAVLO%03u.QVK", k_)).string()),
              "a system file of someone else");

    ExpectRun(3, 1);
    EXPECT_EQ(Installed(), old_);
    EXPECT_EQ(Slurp(Ini()), "a system file of someone else");
}

TEST_F(SystemFile, RevertWithoutBackupLeavesTheFile) {
    Install(new_);
    WriteFile(Ini(), "kept as it is");
    ExpectRun(3, 1);
    EXPECT_EQ(Installed()["program/RAVLO.EXE"], old_["program/RAVLO.EXE"]);
    EXPECT_EQ(Slurp(Ini()), "kept as it is");
    EXPECT_TRUE(Contains(Log(), "\tReverting " + Ini() + "...\n\tReverting ")) << Log();
}

} // namespace
