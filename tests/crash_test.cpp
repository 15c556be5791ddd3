// Crash-safe runs, with the installer run as a child process (UpravloMain in a
// forked copy of this program, silent mode):
//  - the crash table: the run dies (SIGKILL, from the fault layer) at its Nth
//    file-system operation, for every N until the run completes; then one more
//    run. Each row: the installation is exactly one release, nothing of either
//    release is lost, the exit code is 0 and UPGRADE.LOG says what happened
//    (a recovery, with the dead run's own lines before it, or a whole run);
//  - two installers started together: one runs to its end, the other refuses
//    with its exit code;
//  - a journal left by another installer of the same pair is recovered; a
//    damaged journal stops the run with nothing changed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/externs.h"
#include "installer/shell/silent.h"
#include "installer/upravlo.h"
#include "platform/dos.h"
#include "platform/fileops.h"
#include "support/engine_env.h"
#include "support/scratch_dir.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

std::string Filler(uint32_t seed, size_t n) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

constexpr time_t kT1 = 978307200, kT2 = 1009843200;

// Patched, whole, added and removed files in the program directory, the data
// directory and a data subfolder. RAVLO.INI is the same in both releases.
Tree CrashOld() {
    return Tree{
        {"program/RAVLO.EXE", {Filler(1, 9000), kT1}},
        {"program/RAVLO.INI", {"[Ravlo]\n", kT1}},
        {"program/HELP.TXT", {"Help, release one.\n" + Filler(2, 2000), kT1}},
        {"program/README.TXT", {"Read me, release one.\n", kT1}},
        {"program/OLD.DLL", {Filler(3, 1500), kT1}},
        {"data/main.dat", {Filler(4, 3000), kT1}},
        {"data/note.txt", {"A note the user edits, one.\n", kT1}},
        {"data/gone.dat", {"Data the new release drops.\n", kT1}},
        {"data/sub/notes.txt", {"Notes of release one.\nLine two.\n", kT1}},
        {"data/sub/user.cfg", {"user=one\n", kT1}},
        {"data/sub/old.bin", {Filler(5, 700), kT1}},
    };
}

Tree CrashNew() {
    std::string exe = Filler(1, 9000);
    exe.replace(2000, 64, Filler(9, 64));
    exe += Filler(10, 900);
    return Tree{
        {"program/RAVLO.EXE", {exe, kT2}},
        {"program/RAVLO.INI", {"[Ravlo]\n", kT1}},
        {"program/HELP.TXT", {"Help, release two.\n" + Filler(2, 2000) + "more\n", kT2}},
        {"program/README.TXT", {"Read me, release two, which is longer.\n", kT2}},
        {"program/NEW.DLL", {Filler(6, 2100), kT2}},
        {"data/main.dat", {Filler(4, 2500) + Filler(11, 800), kT2}},
        {"data/note.txt", {"A note the user edits, two.\n", kT2}},
        {"data/added.dat", {"Data the new release adds.\n", kT2}},
        {"data/sub/notes.txt", {"Notes of release two.\nLine two.\nThree.\n", kT2}},
        {"data/sub/user.cfg", {"user=two\nmore=1\n", kT2}},
        {"data/sub/deep/new.txt", {"A file in a new folder.\n", kT2}},
    };
}

// Files whose old content lives on only in their backups once the new release
// is installed (whole and removed files).
const char* const kBackedUp[] = {"program/README.TXT", "program/OLD.DLL",   "data/note.txt",
                                 "data/gone.dat",      "data/sub/user.cfg", "data/sub/old.bin"};

class CrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteTree(dir_.Path() / "old", CrashOld());
        WriteTree(dir_.Path() / "new", CrashNew());
        installer_ = dir_ / "setup";
        ASSERT_EQ(BuildInstaller(dir_.Path() / "old", dir_.Path() / "new", installer_,
                                 {"--old-label", "1.0", "--new-label", "2.0", "--whole",
                                  "README.TXT", "--whole", "note.txt", "--whole", "sub/user.cfg"}),
                  "");
        fs::create_directories(Temp());
    }

    fs::path Inst() const { return dir_.Path() / "inst"; }
    fs::path Program() const { return Inst() / "program"; }
    fs::path Data() const { return Inst() / "data"; }
    fs::path Temp() const { return dir_.Path() / "temp"; }
    std::string UpgradeLog() const { return Slurp((Program() / "UPGRADE.LOG").string()); }

    void Install(const Tree& t) {
        fs::remove_all(Inst());
        Tree copy = t;
        copy["program/RAVLO.INI"].content = "[Ravlo]\nDirectory=" + Data().string() + "\n";
        WriteTree(Inst(), copy);
    }

    Tree Installed() const {
        Tree t = ReadInstallation(Program(), Data());
        t.erase("program/RAVLO.INI");
        return t;
    }
    static Tree Release(Tree t) {
        t.erase("program/RAVLO.INI");
        return t;
    }

    // The installer run as a child process: UpravloMain in a forked copy of this
    // program with the installer's store, in the program directory, silent; it
    // dies at its killAt-th file-system operation (0: never). A run that finds
    // a RAVLOX process of another test (exit 4) is run again.
    ProcessResult Run(unsigned long killAt, const fs::path& cwd = {}) {
        for (int attempt = 0;; ++attempt) {
            ProcessResult o = RunOnce(killAt, cwd.empty() ? Program() : cwd);
            if (o.exitCode != EXIT_RUNNING || attempt == 5)
                return o;
            sleep(1);
        }
    }

    ProcessResult RunOnce(unsigned long killAt, const fs::path& cwd) {
        return RunInChild(cwd, [&] {
            setenv("TEMP", Temp().c_str(), 1);
            setenv("PATH", "/usr/bin:/bin", 1);
            if (DosSetResourceFile(installer_.c_str()) != NO_ERROR)
                return 125;
            FsResetFaults();
            FsSetKillAt(killAt);
            std::string name = installer_;
            char w0[] = "/nochecksum", w1[] = "silent";
            char* argv[] = {name.data(), w0, w1, nullptr};
            return UpravloMain(3, argv);
        });
    }

    // Every whole or removed file's old content is in a backup beside it.
    void ExpectOldContentInBackups(const std::string& row) {
        const Tree old = CrashOld();
        for (const char* key : kBackedUp) {
            fs::path file = Inst() / key;
            bool found = false;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(file.parent_path(), ec))
                if (e.path().extension() == ".QVK" &&
                    Slurp(e.path().string()) == old.at(key).content)
                    found = true;
            EXPECT_TRUE(found) << row << ": the old content of " << key << " is lost";
        }
    }

    // One row's checks after the run that followed the crash.
    void CheckRow(const std::string& row, const ProcessResult& after, size_t logBefore) {
        const Tree got = Installed();
        const bool isOld = got == Release(CrashOld()), isNew = got == Release(CrashNew());
        EXPECT_TRUE(isOld || isNew) << row << ": not one release";
        EXPECT_EQ(EngineLeftovers(Program(), Data(), false), std::vector<std::string>{}) << row;
        if (isNew)
            ExpectOldContentInBackups(row);
        EXPECT_EQ(after.exitCode, EXIT_DONE) << row << "\n" << after.out << after.err;

        // What the status and UPGRADE.LOG say matches what is installed.
        std::string log = UpgradeLog().substr(logBefore);
        if (after.out.find("The interrupted") != std::string::npos) {
            const bool saysNew = after.out.find("Release 2.0") != std::string::npos;
            EXPECT_EQ(saysNew, isNew) << row << ": " << after.out;
            EXPECT_NE(log.find("Found the journal of an interrupted"), std::string::npos)
                << row << "\n"
                << log;
            EXPECT_NE(log.find("The run above ended without finishing."), std::string::npos)
                << row << ": the dead run's log did not reach UPGRADE.LOG\n"
                << log;
            // The dead run's lines come before the new run's own.
            EXPECT_LT(log.find("The run above ended without finishing."),
                      log.find("Found the journal of an interrupted"))
                << row;
        } else if (after.out.find("successfully upgraded") != std::string::npos) {
            EXPECT_TRUE(isNew) << row;
            EXPECT_NE(log.find("Ravlo has been successfully upgraded."), std::string::npos) << row;
        } else if (after.out.find("successfully reverted") != std::string::npos) {
            EXPECT_TRUE(isOld) << row;
            EXPECT_NE(log.find("Ravlo has been successfully reverted."), std::string::npos) << row;
        } else {
            ADD_FAILURE() << row << ": the run says neither\n" << after.out << after.err;
        }
    }

    // The crash table of one direction, from `start` to `target`.
    void CrashTable(bool revert) {
        Install(CrashOld());
        if (revert) {
            ProcessResult o = Run(0);
            ASSERT_EQ(o.exitCode, EXIT_DONE) << o.out << o.err;
            ASSERT_EQ(Installed(), Release(CrashNew()));
        }
        const fs::path start = dir_.Path() / "start";
        CopyInstallation(Inst(), start);
        const Tree target = Release(revert ? CrashOld() : CrashNew());
        unsigned long rows = 0, recovered = 0;
        for (unsigned long n = 1;; ++n) {
            ASSERT_LT(n, 20000u) << "the run never ends";
            fs::remove_all(Inst());
            CopyInstallation(start, Inst());
            fs::remove_all(Temp());
            fs::create_directories(Temp());
            size_t logBefore = UpgradeLog().size();

            ProcessResult crashed = Run(n);
            if (crashed.exitCode != 128 + SIGKILL) {
                // The run got through before its nth operation: the table ends.
                EXPECT_EQ(crashed.exitCode, EXIT_DONE) << "n " << n << "\n" << crashed.err;
                EXPECT_EQ(Installed(), target);
                break;
            }
            ++rows;
            ProcessResult after = Run(0);
            if (after.out.find("The interrupted") != std::string::npos)
                ++recovered;
            std::string row = std::string(revert ? "revert" : "upgrade") + " killed at operation " +
                              std::to_string(n);
            CheckRow(row, after, logBefore);
            if (HasFailure()) {
                std::cerr << "--- UPGRADE.LOG\n"
                          << UpgradeLog() << "--- crashed run\n"
                          << crashed.out << crashed.err << "--- next run\n"
                          << after.out << after.err;
                break;
            }
        }
        std::cout << (revert ? "revert" : "upgrade") << ": " << rows << " crash points, "
                  << recovered << " recovered from the journal\n";
        EXPECT_GT(recovered, 0u);
    }

    ScratchDir dir_;
    std::string installer_;
};

TEST_F(CrashTest, UpgradeKilledAtEveryFileOperationEndsAsOneReleaseAfterTheNextRun) {
    CrashTable(false);
}

TEST_F(CrashTest, RevertKilledAtEveryFileOperationEndsAsOneReleaseAfterTheNextRun) {
    CrashTable(true);
}

// Two installers on one installation: while one holds the lock, the other
// refuses at once with exit code 9 and changes nothing.
TEST_F(CrashTest, SecondInstallerRefusesWhileTheFirstRuns) {
    Install(CrashOld());
    // The first installer, stopped inside its run: a child that holds the lock
    // as a run does (an flock on UPGRADE.LCK) while this test starts the second.
    int fd = open((Program() / "UPGRADE.LCK").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ProcessResult second = Run(0);
    EXPECT_EQ(second.exitCode, EXIT_LOCKED) << second.out << second.err;
    EXPECT_NE(second.err.find("Another installer is already running"), std::string::npos)
        << second.err;
    EXPECT_EQ(Installed(), Release(CrashOld()));
    close(fd); // the first one ends: the lock is free again
    ProcessResult third = Run(0);
    EXPECT_EQ(third.exitCode, EXIT_DONE) << third.out << third.err;
    EXPECT_EQ(Installed(), Release(CrashNew()));
}

// Two real installers started at the same instant: one runs to its end, the
// other refuses with its exit code; the installation is one release.
TEST_F(CrashTest, TwoInstallersStartedTogether) {
    for (int round = 0; round < 5; ++round) {
        Install(CrashOld());
        std::string outA = dir_ / "a.out", outB = dir_ / "b.out";
        pid_t pids[2];
        for (int i = 0; i < 2; ++i) {
            pids[i] = fork();
            if (pids[i] == 0) {
                ProcessResult o = RunOnce(0, Program());
                std::FILE* f = std::fopen((i == 0 ? outA : outB).c_str(), "w");
                std::fprintf(f, "%d\n%s", o.exitCode, o.out.c_str());
                std::fclose(f);
                _exit(0);
            }
        }
        for (pid_t p : pids)
            waitpid(p, nullptr, 0);
        int a = std::atoi(Slurp(outA).c_str()), b = std::atoi(Slurp(outB).c_str());
        if (a == EXIT_RUNNING || b == EXIT_RUNNING)
            continue; // another test's RAVLOX process was seen
        EXPECT_TRUE((a == EXIT_DONE && b == EXIT_LOCKED) || (a == EXIT_LOCKED && b == EXIT_DONE) ||
                    (a == EXIT_DONE && b == EXIT_DONE))
            << a << " " << b;
        const Tree got = Installed();
        EXPECT_TRUE(got == Release(CrashOld()) || got == Release(CrashNew()));
        EXPECT_EQ(EngineLeftovers(Program(), Data(), false), std::vector<std::string>{});
    }
}

// A journal that another installer of the same pair left (its run killed
// after the commit began) is finished by this one.
TEST_F(CrashTest, JournalOfAnotherInstallerOfThePairIsRecovered) {
    Install(CrashOld());
    // The other installer: a copy of this one under another name and place.
    std::string other = dir_ / "other-setup";
    fs::copy_file(installer_, other);
    std::string mine = installer_;
    installer_ = other;
    // Killed late: after the journal's commit record (found by a first pass).
    unsigned long n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 20000u);
        Install(CrashOld());
        fs::remove_all(Temp());
        fs::create_directories(Temp());
        if (Run(n).exitCode != 128 + SIGKILL)
            FAIL() << "no crash point after the commit began";
        std::string journal = Slurp((Program() / "UPGRADE.JNL").string());
        if (journal.find("commit-begun") != std::string::npos)
            break;
    }
    installer_ = mine;
    ProcessResult o = Run(0);
    EXPECT_EQ(o.exitCode, EXIT_DONE) << o.out << o.err;
    EXPECT_NE(o.out.find("The interrupted upgrade was finished: Ravlo is now at Release 2.0."),
              std::string::npos)
        << o.out;
    EXPECT_EQ(Installed(), Release(CrashNew()));
    ExpectOldContentInBackups("another installer's journal");
    EXPECT_FALSE(fs::exists(Program() / "UPGRADE.JNL"));
}

// A damaged journal: the run stops with a clear message and exit code 10, and
// no file changes.
TEST_F(CrashTest, DamagedJournalStopsTheRunWithNothingChanged) {
    Install(CrashOld());
    unsigned long n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 20000u);
        Install(CrashOld());
        if (Run(n).exitCode != 128 + SIGKILL)
            FAIL() << "no crash point inside the pipeline";
        if (fs::exists(Program() / "UPGRADE.JNL") && !Installed().count("program/OLD.DLL"))
            break; // killed after the journal and OLD.DLL's backup move
    }
    std::string journal = Slurp((Program() / "UPGRADE.JNL").string());
    journal[journal.size() / 2] ^= 0x20; // one flipped bit in the middle of the head
    {
        std::FILE* f = std::fopen((Program() / "UPGRADE.JNL").c_str(), "wb");
        std::fwrite(journal.data(), 1, journal.size(), f);
        std::fclose(f);
    }
    const fs::path before = dir_.Path() / "before";
    CopyInstallation(Inst(), before);
    ProcessResult o = Run(0);
    EXPECT_EQ(o.exitCode, EXIT_RECOVERY) << o.out << o.err;
    EXPECT_NE(o.out.find("The journal UPGRADE.JNL of an interrupted run cannot be read. Nothing "
                         "was changed."),
              std::string::npos)
        << o.out;
    std::vector<std::string> extrasBefore, extrasAfter;
    Tree was = ReadInstallation(before / "program", before / "data", &extrasBefore);
    Tree now = ReadInstallation(Program(), Data(), &extrasAfter);
    EXPECT_EQ(now, was);
    std::erase_if(extrasAfter, [](const std::string& e) {
        return e == "program/UPGRADE.LOG" || e == "program/UPGRADE.LCK";
    });
    std::erase_if(extrasBefore, [](const std::string& e) {
        return e == "program/UPGRADE.LOG" || e == "program/UPGRADE.LCK";
    });
    std::sort(extrasBefore.begin(), extrasBefore.end());
    std::sort(extrasAfter.begin(), extrasAfter.end());
    EXPECT_EQ(extrasAfter, extrasBefore);
    EXPECT_EQ(Slurp((Program() / "UPGRADE.JNL").string()), journal);
}

} // namespace
