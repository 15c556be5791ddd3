// The intent journal and the commit that is undone:
//  - the journal read back as outside input: a whole journal gives back what
//    was written; a journal cut anywhere in its head, or with any byte
//    changed, is refused; a last record cut (a power loss while it was
//    written: no line feed yet, or NUL bytes) is only ignored; names that are
//    not the ones derived from the destination are refused;
//  - a commit that fails at any step (injected EIO or EACCES at each rename,
//    write or flush; a data subfolder the run may not write; no space left on
//    a small tmpfs data directory) leaves the old release, the run fails, no
//    journal stays, and a run after the fault is gone upgrades; a commit whose
//    undo fails too leaves its journal, and the next start finishes it.
// Recovery itself runs in the crash table (tests/crash_test.cpp).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include "support/engine_fixture.h"

#include "installer/engine/file_state.h"
#include "installer/engine/journal.h"
#include "installer/ravlo.h"

namespace {

namespace fs = std::filesystem;

// A journal of three files, written by JournalBegin in the current directory.
Journal SampleJournal() {
    Journal j;
    j.iMode = MODE_UPGRADE;
    j.oldLabel = "1.0";
    j.newLabel = "2.0 beta";
    const char* dests[] = {"RAVLO.EXE", "sub dir/notes.txt", "OLD.DLL"};
    ULONG ops[] = {OP_PATCHED, OP_WHOLE, OP_REMOVED};
    ULONG dirs[] = {DIR_PROGRAM, DIR_DATA, DIR_PROGRAM};
    for (ULONG k = 1; k <= 3; ++k) {
        JournalFile f;
        f.k = k;
        f.dwOperand = ops[k - 1];
        f.dwDir = dirs[k - 1];
        f.dwOldCksm = 0x1234567u * k;
        f.dwOldSize = 100 * k;
        f.dwNewCksm = k == 3 ? CKSM_NONE : 0x7654321u * k;
        f.dwNewSize = k == 3 ? 0 : 200 * k;
        f.dest = dests[k - 1];
        EXPECT_TRUE(JournalNames(k, f.dest.c_str(), &f));
        j.files.push_back(f);
    }
    return j;
}

class JournalText : public ::testing::Test {
  protected:
    void SetUp() override {
        cwd_ = fs::current_path();
        fs::current_path(dir_.Path());
        gfLogFile = std::fopen((dir_ / "log").c_str(), "a+");
    }
    void TearDown() override {
        JournalAbandon();
        if (gfLogFile)
            std::fclose(gfLogFile);
        gfLogFile = nullptr;
        fs::current_path(cwd_);
    }
    // The text of a whole journal: head, pipeline record, commit records.
    std::string WholeJournal(size_t* pcbHead, size_t* pcbLast) {
        Journal j = SampleJournal();
        EXPECT_TRUE(JournalBegin(j));
        *pcbHead = Slurp(JOURNAL_NAME).size();
        for (JournalFile& f : j.files) {
            f.bState = f.k == 3 ? UPF_BACKED_UP : UPF_PREPARED;
            f.dwTempCksm = 0xabcdef00u + f.k;
            f.dwTempSize = 10 * f.k;
        }
        EXPECT_TRUE(JournalPipelineDone(j));
        EXPECT_TRUE(JournalCommitBegun());
        size_t cbBeforeLast = Slurp(JOURNAL_NAME).size();
        EXPECT_TRUE(JournalCommitDone());
        JournalAbandon();
        std::string text = Slurp(JOURNAL_NAME);
        *pcbLast = text.size() - cbBeforeLast;
        return text;
    }
    ScratchDir dir_;
    fs::path cwd_;
};

TEST_F(JournalText, WholeJournalGivesBackWhatWasWritten) {
    size_t cbHead = 0, cbLast = 0;
    std::string text = WholeJournal(&cbHead, &cbLast);
    Journal got;
    ASSERT_TRUE(ParseJournal(text.data(), text.size(), &got));
    Journal want = SampleJournal();
    EXPECT_EQ(got.iMode, MODE_UPGRADE);
    EXPECT_EQ(got.oldLabel, "1.0");
    EXPECT_EQ(got.newLabel, "2.0 beta");
    ASSERT_EQ(got.files.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const JournalFile &g = got.files[i], &w = want.files[i];
        EXPECT_EQ(g.k, w.k);
        EXPECT_EQ(g.dwOperand, w.dwOperand);
        EXPECT_EQ(g.dwDir, w.dwDir);
        EXPECT_EQ(g.dwOldCksm, w.dwOldCksm);
        EXPECT_EQ(g.dwOldSize, w.dwOldSize);
        EXPECT_EQ(g.dwNewCksm, w.dwNewCksm);
        EXPECT_EQ(g.dwNewSize, w.dwNewSize);
        EXPECT_EQ(g.dest, w.dest);
        EXPECT_EQ(g.backup, w.backup);
        EXPECT_EQ(g.temp, w.temp);
        EXPECT_EQ(g.staging, w.staging);
        EXPECT_EQ(g.keep, w.keep);
        EXPECT_EQ(g.dwTempCksm, 0xabcdef00u + g.k);
        EXPECT_EQ(g.dwTempSize, 10 * g.k);
    }
    // Names relative to their directory kind (here the data directory's).
    EXPECT_EQ(got.iFormat, 2);
    EXPECT_EQ(got.files[1].dest, "sub dir/notes.txt");
    EXPECT_EQ(got.files[1].backup, "sub dir/notes002.QVK");
    EXPECT_EQ(got.files[1].temp, "UPTMP002.TMP");
    EXPECT_EQ(got.files[1].staging, "sub dir/UPXFR002.TMP");
    EXPECT_EQ(got.files[1].keep, "sub dir/UPOLD002.TMP");
    EXPECT_TRUE(got.bPipelineDone);
    EXPECT_TRUE(got.bCommitBegun);
    EXPECT_TRUE(got.bCommitDone);
    EXPECT_FALSE(fs::exists(JOURNAL_NEW_NAME));
}

// A power loss while a record was appended leaves a prefix of it: every cut
// after the head reads as the records before the cut; a cut inside the head
// (which is flushed before its rename, so never cut) is a damaged journal.
TEST_F(JournalText, CutAnywhereIsRefusedInTheHeadAndIgnoredAfterIt) {
    size_t cbHead = 0, cbLast = 0;
    std::string text = WholeJournal(&cbHead, &cbLast);
    bool sawPipeline = false, sawBegun = false;
    for (size_t cut = 0; cut < text.size(); ++cut) {
        Journal j;
        BOOL ok = ParseJournal(text.data(), cut, &j);
        if (cut < cbHead) {
            EXPECT_FALSE(ok) << "cut at " << cut;
            continue;
        }
        ASSERT_TRUE(ok) << "cut at " << cut;
        EXPECT_FALSE(j.bCommitDone) << "cut at " << cut;
        // Records only appear, in order, as the cut moves on.
        EXPECT_TRUE(!sawPipeline || j.bPipelineDone);
        EXPECT_TRUE(!sawBegun || j.bCommitBegun);
        EXPECT_TRUE(!j.bCommitBegun || j.bPipelineDone);
        sawPipeline = j.bPipelineDone;
        sawBegun = j.bCommitBegun;
    }
    EXPECT_TRUE(sawPipeline);
    EXPECT_TRUE(sawBegun);
}

// Any byte changed in the head (written whole and flushed before its rename):
// refused. Any byte changed after it: the journal ends before the line that
// holds it, as if that line and every later one had never been written (what
// a power loss while they were appended leaves, since none of them was
// flushed before it).
TEST_F(JournalText, AnyChangedByteIsRefusedInTheHeadAndEndsTheJournalAfterIt) {
    size_t cbHead = 0, cbLast = 0;
    std::string text = WholeJournal(&cbHead, &cbLast);
    for (size_t at = 0; at < text.size(); ++at) {
        // What the journal cut at the start of the line holding `at` reads as.
        const size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1) == std::string::npos
                                     ? 0
                                     : text.rfind('\n', at - 1) + 1;
        Journal cut;
        const bool cutOk = ParseJournal(text.data(), lineStart, &cut);
        for (unsigned char bit : {0x01, 0x20, 0x80}) {
            std::string bad = text;
            bad[at] = static_cast<char>(bad[at] ^ bit);
            Journal j;
            BOOL ok = ParseJournal(bad.data(), bad.size(), &j);
            if (at < cbHead) {
                EXPECT_FALSE(ok) << "byte " << at << " bit " << int(bit);
                continue;
            }
            ASSERT_TRUE(cutOk) << "byte " << at;
            EXPECT_TRUE(ok) << "byte " << at << " bit " << int(bit);
            EXPECT_EQ(j.bPipelineDone, cut.bPipelineDone) << "byte " << at;
            EXPECT_EQ(j.bCommitBegun, cut.bCommitBegun) << "byte " << at;
            EXPECT_EQ(j.bCommitDone, cut.bCommitDone) << "byte " << at;
        }
    }
    // NUL bytes where the file grew before its data was on disk: at its end,
    // or in the middle of the pipeline record while a later block of it (and
    // the records after it) reached the disk.
    std::string zeros = text.substr(0, text.size() - cbLast) + std::string(cbLast, '\0');
    Journal j;
    EXPECT_TRUE(ParseJournal(zeros.data(), zeros.size(), &j));
    EXPECT_TRUE(j.bCommitBegun);
    EXPECT_FALSE(j.bCommitDone);
    std::string hole = text;
    const size_t holeAt = text.find("\nresult 2 ") + 1;
    ASSERT_NE(holeAt, 0u);
    std::fill(hole.begin() + holeAt, hole.begin() + holeAt + 20, '\0');
    ASSERT_TRUE(ParseJournal(hole.data(), hole.size(), &j));
    EXPECT_FALSE(j.bPipelineDone);
    EXPECT_FALSE(j.bCommitBegun);
}

// Text that passes every line check but says something a journal cannot.
TEST_F(JournalText, SoundLinesWithWrongContentAreRefused) {
    auto line = [](const std::string& t) {
        char crc[16];
        std::snprintf(crc, sizeof crc, " #%08lx\n",
                      static_cast<unsigned long>(crc32(0, reinterpret_cast<const Bytef*>(t.data()),
                                                       static_cast<uInt>(t.size()))));
        return t + crc;
    };
    const std::string head = line("UPRAVLO-JOURNAL 2") + line("run upgrade 3:1.0 3:2.0 1");
    auto file = [&](const std::string& rest) {
        return head + line("file 1 " + rest) + line("files-end 1");
    };
    Journal j;
    std::string ok = file("1 1 00000000 0 00000000 0 5:A.EXE 8:A001.QVK 12:UPTMP001.TMP "
                          "12:UPXFR001.TMP 12:UPOLD001.TMP");
    EXPECT_TRUE(ParseJournal(ok.data(), ok.size(), &j));
    for (const std::string& bad : {
             // a backup that is not the one beside the destination
             file("1 1 00000000 0 00000000 0 5:A.EXE 8:B001.QVK 12:UPTMP001.TMP "
                  "12:UPXFR001.TMP 12:UPOLD001.TMP"),
             // a destination with a ".." part
             file("1 2 00000000 0 00000000 0 8:../A.EXE 11:../A001.QVK 12:UPTMP001.TMP "
                  "15:../UPXFR001.TMP 15:../UPOLD001.TMP"),
             // an unknown operand, an unknown directory kind
             file("4 1 00000000 0 00000000 0 5:A.EXE 8:A001.QVK 12:UPTMP001.TMP "
                  "12:UPXFR001.TMP 12:UPOLD001.TMP"),
             file("1 7 00000000 0 00000000 0 5:A.EXE 8:A001.QVK 12:UPTMP001.TMP "
                  "12:UPXFR001.TMP 12:UPOLD001.TMP"),
             // a name longer than it says, a size past 32 bits
             file("1 1 00000000 0 00000000 0 4:A.EXE 8:A001.QVK 12:UPTMP001.TMP "
                  "12:UPXFR001.TMP 12:UPOLD001.TMP"),
             file("1 1 00000000 4294967296 00000000 0 5:A.EXE 8:A001.QVK 12:UPTMP001.TMP "
                  "12:UPXFR001.TMP 12:UPOLD001.TMP"),
             // a data file named by a path of its own (the format names it
             // relative to the data directory)
             file("1 2 00000000 0 00000000 0 11:/data/A.EXE 14:/data/A001.QVK 12:UPTMP001.TMP "
                  "18:/data/UPXFR001.TMP 18:/data/UPOLD001.TMP"),
             // more files than an installer can have
             line("UPRAVLO-JOURNAL 2") + line("run upgrade 3:1.0 3:2.0 64536"),
             // a commit record before the pipeline record
             ok + line("commit-begun") + line("commit-done"),
             // a result out of the files' order
             ok + line("result 2 8 00000000 0"),
             // another format
             line("UPRAVLO-JOURNAL 3") + line("run upgrade 3:1.0 3:2.0 1"),
         }) {
        EXPECT_FALSE(ParseJournal(bad.data(), bad.size(), &j)) << bad;
    }
    // The first format: a data file with the data directory in front, which
    // recovery takes off again (or refuses).
    const std::string first = line("UPRAVLO-JOURNAL 1") + line("run upgrade 3:1.0 3:2.0 1") +
                              line("file 1 1 2 00000000 0 00000000 0 11:/data/A.EXE "
                                   "14:/data/A001.QVK 12:UPTMP001.TMP 18:/data/UPXFR001.TMP "
                                   "18:/data/UPOLD001.TMP") +
                              line("files-end 1");
    ASSERT_TRUE(ParseJournal(first.data(), first.size(), &j));
    EXPECT_EQ(j.iFormat, 1);
    EXPECT_EQ(j.files[0].dest, "/data/A.EXE");
    std::string big(JOURNAL_MAX_SIZE + 1, 'x');
    EXPECT_FALSE(ParseJournal(big.data(), big.size(), &j));
}

// ---- Commits that fail
// ----------------------------------------------------------------------------

class FailedCommit : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        installer_ = Build(SampleOld(), SampleNew());
    }

    // A run stopped by the fault: the old release exactly, nothing of the
    // engine's left, no journal; then a run without the fault upgrades.
    void ExpectOldThenUpgrade(const std::string& what) {
        EXPECT_EQ(Installed(), SampleOld()) << what << "\n" << Log();
        EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), true), std::vector<std::string>{})
            << what;
        EXPECT_FALSE(fs::exists(ProgramDir() / JOURNAL_NAME)) << what;
    }

    bool UpgradeOnce() {
        auto s = Session(installer_);
        return s->RunAll();
    }

    std::string installer_;
};

// Injected EIO (and EACCES) at each rename, write and flush of the run:
// wherever it strikes, before or inside the commit, the old release stays.
TEST_F(FailedCommit, InjectedErrorAtEveryStepLeavesTheOldRelease) {
    struct Case {
        FsOp op;
        int err;
    };
    for (Case c : {Case{FS_RENAME, EIO}, Case{FS_RENAME, EACCES}, Case{FS_WRITE, EIO},
                   Case{FS_WRITE, ENOSPC}}) {
        int inCommit = 0;
        for (unsigned long n = 1;; ++n) {
            ASSERT_LT(n, 5000u);
            Install(SampleOld());
            std::remove(LogPath().c_str());
            const auto [ok, fired] = RunWithFault(installer_, c.op, n, c.err);
            if (!fired) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(Installed(), SampleNew());
                break;
            }
            const std::string what = "op " + std::to_string(c.op) + " error " +
                                     std::to_string(c.err) + " at call " + std::to_string(n);
            if (ok) {
                // A fault the run could pass over (a flush after its end): it upgraded.
                EXPECT_EQ(Installed(), SampleNew()) << what;
                continue;
            }
            if (Log().find("Undoing the commit.") != std::string::npos)
                ++inCommit;
            ExpectOldThenUpgrade(what);
            EXPECT_TRUE(UpgradeOnce()) << what;
            EXPECT_EQ(Installed(), SampleNew()) << what;
            if (HasFailure()) {
                std::cerr << Log();
                return;
            }
        }
        if (c.op == FS_RENAME) {
            EXPECT_GT(inCommit, 0) << "no fault struck inside the commit";
        }
    }
}

// A data subfolder the run may not write (immutable for root, read-only for
// anyone else): the commit fails there and brings every destination back;
// once the folder may be written again, the upgrade goes through.
TEST_F(FailedCommit, SubfolderThatMayNotBeWrittenLeavesTheOldRelease) {
    Install(SampleOld());
    const fs::path sub = DataDir() / "sub";
    bool immutable = false;
    if (geteuid() == 0) {
        int fd = open(sub.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
            (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)) {
            if (fd >= 0)
                close(fd);
            GTEST_SKIP() << "root may write any folder, and this file system has no immutable "
                            "flag: "
                         << std::strerror(errno);
        }
        close(fd);
        immutable = true;
    } else {
        fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto unlock = [&] {
        if (immutable) {
            int fd = open(sub.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            ioctl(fd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
            close(fd);
        } else {
            fs::permissions(sub, fs::perms::owner_all);
        }
    };
    bool ok = UpgradeOnce();
    unlock();
    EXPECT_FALSE(ok);
    EXPECT_NE(Log().find("Undoing the commit."), std::string::npos) << Log();
    EXPECT_NE(Log().find("Brought back"), std::string::npos) << Log();
    ExpectOldThenUpgrade("read-only subfolder");
    EXPECT_TRUE(UpgradeOnce()) << Log();
    EXPECT_EQ(Installed(), SampleNew());
}

// No space left on the data directory's file system (a small tmpfs, filled up
// after the old release was installed): the run stops (the space check of that
// file system refuses it, or a commit that runs out of room brings every
// destination back) with the old release whole; once there is room, the
// upgrade goes through.
TEST_F(FailedCommit, NoSpaceOnTheDataDirectoryLeavesTheOldRelease) {
    if (const std::string why = MountDataTmpfs("size=256k"); !why.empty())
        GTEST_SKIP() << why;
    WriteTree(dir_.Path() / "inst", SampleOld());

    const std::string filler = (DataDir() / "FILLER").string();
    {
        std::FILE* f = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    Tree oldWithFiller = SampleOld();
    oldWithFiller["data/FILLER"] = {Slurp(filler), 0};
    oldWithFiller["data/FILLER"].mtime = Installed()["data/FILLER"].mtime;
    EXPECT_FALSE(UpgradeOnce());
    EXPECT_EQ(Installed(), oldWithFiller) << Log();
    EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), true), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(ProgramDir() / JOURNAL_NAME));

    fs::remove(filler); // the cause is fixed
    EXPECT_TRUE(UpgradeOnce()) << Log();
    EXPECT_EQ(Installed(), SampleNew());
}

// A commit that fails and whose undo fails too (every rename from the failing
// one on): the run fails, the journal stays with its commit record, and the
// recovery at the next start finishes the commit.
TEST_F(FailedCommit, UndoThatFailsLeavesTheJournalAndTheNextStartFinishesTheCommit) {
    Install(SampleOld());
    unsigned long renames = 0;
    {
        auto s = Session(installer_);
        FsResetFaults();
        ASSERT_TRUE(s->RunAll());
        renames = FsCallCount(FS_RENAME);
    }
    // The run again, failing from the commit's third-last rename on.
    Install(SampleOld());
    {
        auto s = Session(installer_);
        FsResetFaults();
        FsInjectFaultFrom(FS_RENAME, renames - 2, EIO);
        EXPECT_FALSE(s->RunAll());
        FsResetFaults();
    }
    const std::string log = Log();
    EXPECT_NE(log.find("The commit could not be undone; the next run will finish it."),
              std::string::npos)
        << log;
    ASSERT_TRUE(fs::exists(ProgramDir() / JOURNAL_NAME));
    EXPECT_NE(Slurp((ProgramDir() / JOURNAL_NAME).string()).find("commit-begun"),
              std::string::npos);

    // A recovery whose first move fails says why, and leaves the journal.
    {
        auto s = Session(installer_);
        RecoveryReport failed;
        FsInjectFault(FS_RENAME, 1, EACCES);
        EXPECT_EQ(RecoverInterruptedRun(&failed), RECOVERY_FAILED) << Log();
        FsResetFaults();
    }
    const size_t at = Log().find("\tFailed to move ");
    ASSERT_NE(at, std::string::npos) << Log();
    const std::string failure = Log().substr(at);
    EXPECT_NE(failure.find(".\n\t\tCause: Permission denied\n"), std::string::npos) << failure;
    ASSERT_TRUE(fs::exists(ProgramDir() / JOURNAL_NAME));

    RecoveryReport report;
    {
        auto s = Session(installer_);
        EXPECT_EQ(RecoverInterruptedRun(&report), RECOVERY_DONE) << Log();
    }
    EXPECT_TRUE(report.bForward);
    EXPECT_EQ(RecoveryText(RECOVERY_DONE, report),
              "The interrupted upgrade was finished: Ravlo is now at Release 2.0.");
    EXPECT_EQ(Installed(), SampleNew());
    EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), false), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(ProgramDir() / JOURNAL_NAME));
}

} // namespace
