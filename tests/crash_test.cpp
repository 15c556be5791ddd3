// Crash-safe runs, with the installer run as a child process (UpravloMain in a
// forked copy of this program, silent mode):
//  - the crash table: the run dies (SIGKILL, from the fault layer) at its Nth
//    file-system operation, for every N until the run completes; then one more
//    run. Each row: the installation is exactly the release the interrupted run
//    must lead to (its target: finished once the journal has its commit
//    record, else undone and done again by the same run), nothing of either
//    release is lost, the exit code is 0 and UPGRADE.LOG says what happened
//    (a recovery, with the dead run's own lines before it, or a whole run);
//  - two installers started together: one runs to its end, the other refuses
//    with its exit code;
//  - a journal left by another installer of the same pair, or by an earlier
//    installer (the first journal format), is recovered; a damaged journal, or
//    one that names a file holding content it does not expect, stops the run
//    with nothing changed;
//  - the journal's end damaged after a kill: its last record cut at every
//    byte inside the commit, NUL bytes in the middle of the pipeline record;
//    the next run brings one release all the same.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/engine/journal.h"
#include "installer/externs.h"
#include "installer/shell/silent.h"
#include "installer/upravlo.h"
#include "platform/dos.h"
#include "platform/fileops.h"
#include "support/engine_env.h"
#include "support/scratch_dir.h"
#include "support/installer_runs.h"
#include "support/minisign_keys.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

// The patched files of the sample.
const char* const kPatched[] = {"program/RAVLO.EXE", "program/HELP.TXT", "data/main.dat",
                                "data/sub/notes.txt"};

class CrashTest : public InstallerRuns {
  protected:
    // The first patched file that holds its new content, as the journal names
    // it ("" when none does).
    std::string PatchedNew() const {
        const Tree now = Installed(), newRelease = new_;
        for (const char* key : kPatched)
            if (now.count(key) && now.at(key).content == newRelease.at(key).content)
                return key[0] == 'p' ? std::string(key + 8) : (Data() / (key + 5)).string();
        return "";
    }

    // The release a run that was killed must lead to after one more run, from
    // what it left. With its journal, its target: the next run finishes it
    // (the journal has its commit record), or undoes it and then does what it
    // was doing. Without a journal the run had not begun or had ended: the
    // next run is a whole run from what is installed.
    // Sets finishes_ to what the next run must do with the interrupted one:
    // finish it exactly when the journal holds the commit record.
    Tree ExpectedAfter(const Tree& start, const Tree& target) {
        finishes_.reset();
        if (fs::exists(Program() / "UPGRADE.JNL")) {
            std::string text = JournalText();
            Journal j;
            EXPECT_TRUE(ParseJournal(text.data(), text.size(), &j));
            finishes_ = j.bCommitBegun;
            return target;
        }
        const Tree now = Installed();
        EXPECT_TRUE(now == start || now == target) << "no journal, and not one release";
        return now == start ? target : start;
    }

    // One row's checks after the run that followed the crash.
    void CheckRow(const std::string& row, const ProcessResult& after, size_t logBefore,
                  const Tree& expected, int exitCode = EXIT_DONE) {
        const Tree got = Installed();
        const bool isOld = got == Release(old_), isNew = got == Release(new_);
        EXPECT_TRUE(isOld || isNew) << row << ": not one release";
        EXPECT_TRUE(got == expected)
            << row << ": the " << (expected == Release(new_) ? "old" : "new")
            << " release, where the interrupted run must lead to the "
            << (expected == Release(new_) ? "new" : "old");
        EXPECT_EQ(EngineLeftovers(Program(), Data(), false), std::vector<std::string>{}) << row;
        if (isNew)
            ExpectOldContentInBackups(row);
        EXPECT_EQ(after.exitCode, exitCode) << row << "\n" << after.out << after.err;
        if (exitCode != EXIT_DONE)
            return;

        // What the status and UPGRADE.LOG say matches what is installed: a
        // run that finished the interrupted one ends there; one that undid it
        // goes on to a whole run.
        std::string log = UpgradeLog().substr(logBefore);
        if (finishes_) {
            // The direction comes from the commit record alone: before it the
            // interrupted run is undone (and done again), after it finished.
            const bool finished = after.out.find("was finished") != std::string::npos;
            EXPECT_EQ(finished, *finishes_)
                << row << ": the journal " << (*finishes_ ? "holds" : "lacks")
                << " the commit record, but the interrupted run was "
                << (finished ? "finished" : "not finished") << "\n"
                << after.out;
            if (!*finishes_) {
                EXPECT_NE(after.out.find("was undone"), std::string::npos) << row << "\n"
                                                                           << after.out;
            }
        }
        if (after.out.find("was finished") != std::string::npos) {
            const bool saysNew = after.out.find("Release 2.0") != std::string::npos;
            EXPECT_EQ(saysNew, isNew) << row << ": " << after.out;
            EXPECT_EQ(after.out.find("Identified"), std::string::npos) << row << ": " << after.out;
        } else if (after.out.find("successfully upgraded") != std::string::npos) {
            EXPECT_TRUE(isNew) << row;
            EXPECT_NE(log.find("Ravlo has been successfully upgraded."), std::string::npos) << row;
        } else if (after.out.find("successfully reverted") != std::string::npos) {
            EXPECT_TRUE(isOld) << row;
            EXPECT_NE(log.find("Ravlo has been successfully reverted."), std::string::npos) << row;
        } else {
            ADD_FAILURE() << row << ": the run says neither\n" << after.out << after.err;
        }
        if (after.out.find("The interrupted") != std::string::npos) {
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
        }
    }

    // The crash table of one direction, from `start` to `target`. With
    // bRotating the installer brings a new publisher key that cannot check
    // it: a run killed after its last change to the installation (no journal
    // left, the target installed) is followed by a revert that the new key
    // refuses (exit 9, nothing changed).
    void CrashTable(bool revert, bool bRotating = false) {
        Install(old_);
        if (revert) {
            ProcessResult o = Run(0);
            ASSERT_EQ(o.exitCode, EXIT_DONE) << o.out << o.err;
            ASSERT_EQ(Installed(), Release(new_));
        }
        const fs::path start = dir_.Path() / "start";
        CopyInstallation(Inst(), start);
        const Tree target = Release(revert ? old_ : new_);
        const Tree from = Release(revert ? new_ : old_);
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
            const bool bRefused =
                bRotating && !fs::exists(Program() / "UPGRADE.JNL") && Installed() == target;
            finishes_.reset();
            const Tree expected = bRefused ? target : ExpectedAfter(from, target);
            ProcessResult after = Run(0);
            if (after.out.find("The interrupted") != std::string::npos)
                ++recovered;
            std::string row = std::string(revert ? "revert" : "upgrade") + " killed at operation " +
                              std::to_string(n);
            CheckRow(row, after, logBefore, expected, bRefused ? EXIT_SIGNATURE : EXIT_DONE);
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

    // The releases with a publisher key: the old one trusts key A, the new
    // one key B alone. installer_ becomes the installer of the pair named
    // `name`, signed by A (with bSigned) or unsigned.
    void BuildKeyed(const char* name, bool bSigned) {
        old_["program/RAVLO.PUB"] = {PublicKeyFile(keyA_), kT1};
        new_["program/RAVLO.PUB"] = {PublicKeyFile(keyB_), kT2};
        fs::remove_all(dir_.Path() / "old-keyed");
        fs::remove_all(dir_.Path() / "new-keyed");
        WriteTree(dir_.Path() / "old-keyed", old_);
        WriteTree(dir_.Path() / "new-keyed", new_);
        WriteFile((dir_.Path() / "a.key").string(), SecretKeyFile(keyA_, ""));
        installer_ = dir_ / name;
        std::vector<std::string> args = {"--old-label", "1.0",         "--new-label", "2.0",
                                         "--whole",     "README.TXT",  "--whole",     "note.txt",
                                         "--whole",     "sub/user.cfg"};
        if (bSigned) {
            args.push_back("--sign");
            args.push_back((dir_.Path() / "a.key").string());
        }
        ASSERT_EQ(
            BuildInstaller(dir_.Path() / "old-keyed", dir_.Path() / "new-keyed", installer_, args),
            "");
    }

    // The releases of the table; a test may give them other files first.
    Tree old_ = CrashOld(), new_ = CrashNew();
    // Whether the row's next run must finish the interrupted run (set by
    // ExpectedAfter when a journal was left; unset otherwise).
    std::optional<bool> finishes_;
    TestKeyPair keyA_ = MakeTestKeyPair(), keyB_ = MakeTestKeyPair();
};

TEST_F(CrashTest, UpgradeKilledAtEveryFileOperationEndsAsOneReleaseAfterTheNextRun) {
    CrashTable(false);
}

TEST_F(CrashTest, RevertKilledAtEveryFileOperationEndsAsOneReleaseAfterTheNextRun) {
    CrashTable(true);
}

// Key rotation: the old release trusts key A (RAVLO.PUB), the new one ships
// key B alone, and the installer is signed by A. Wherever the upgrade dies,
// one more run of the same installer finishes or undoes it before the
// signature check and brings the installation to one release with exit 0;
// once the upgrade had ended, that run is a revert that key B refuses.
TEST_F(CrashTest, RotatingUpgradeKilledAtEveryFileOperationEndsAsOneReleaseAfterTheNextRun) {
    BuildKeyed("setup-rotating", true);
    CrashTable(false, true);
}

// An upgrade killed before its commit record, then an installer that the
// installation's key refuses (unsigned): it undoes the interrupted run all the
// same (recovery needs no payload), then refuses, with exit 9, not 0: the run
// reached neither an upgraded nor a reverted installation.
TEST_F(CrashTest, AnInstallerTheKeyRefusesUndoesTheInterruptedRunThenExitsWith9) {
    BuildKeyed("setup-unsigned", false);
    const std::string unsignedInstaller = installer_;
    BuildKeyed("setup-keyed", true);
    bool left = false;
    for (unsigned long n = 1; n < 20000 && !left; ++n) {
        Install(old_);
        fs::remove_all(Temp());
        fs::create_directories(Temp());
        if (Run(n).exitCode != 128 + SIGKILL)
            break;
        const std::string j = fs::exists(Program() / "UPGRADE.JNL") ? JournalText() : "";
        left = j.find("pipeline-done") != std::string::npos &&
               j.find("commit-begun") == std::string::npos;
    }
    ASSERT_TRUE(left) << "no kill point leaves a journal without its commit record";
    installer_ = unsignedInstaller;
    ProcessResult o = Run(0);
    EXPECT_EQ(o.exitCode, EXIT_SIGNATURE) << o.out << o.err;
    EXPECT_NE(o.out.find("The interrupted upgrade was undone: Ravlo is at Release 1.0 again."),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.err.find("Installer refused: the installer is not signed."), std::string::npos)
        << o.err;
    EXPECT_EQ(Installed(), Release(old_));
    EXPECT_EQ(EngineLeftovers(Program(), Data(), false), std::vector<std::string>{});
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
    // Killed late: after the journal's commit record.
    ASSERT_TRUE(KillWhere([&] { return JournalText().find("commit-begun") != std::string::npos; }));
    installer_ = mine;
    RunRecovering("The interrupted upgrade was finished: Ravlo is now at Release 2.0.", CrashNew());
    ExpectOldContentInBackups("another installer's journal");
    EXPECT_FALSE(fs::exists(Program() / "UPGRADE.JNL"));
}

// A damaged journal: the run stops with a clear message and exit code 11, and
// no file changes.
TEST_F(CrashTest, DamagedJournalStopsTheRunWithNothingChanged) {
    // Killed after the journal and OLD.DLL's backup move.
    ASSERT_TRUE(KillWhere([&] {
        return fs::exists(Program() / "UPGRADE.JNL") && !Installed().count("program/OLD.DLL");
    }));
    std::string journal = JournalText();
    journal[journal.size() / 2] ^= 0x20; // one flipped bit in the middle of the head
    WriteJournal(journal);
    RunChangingNothing(EXIT_RECOVERY, "The journal UPGRADE.JNL of an interrupted run cannot be "
                                      "read. Nothing was changed.");
    EXPECT_EQ(JournalText(), journal);
}

// A journal written by an earlier installer (the first format: data files
// named with the data directory in front) is finished by this one, where its
// names lie inside this run's directories.
TEST_F(CrashTest, JournalOfTheFirstFormatIsRecovered) {
    ASSERT_TRUE(KillWhere([&] { return JournalText().find("commit-begun") != std::string::npos; }));
    // The same journal as an earlier installer wrote it.
    const std::string data = Data().string();
    std::string first;
    std::istringstream lines(JournalText());
    for (std::string l; std::getline(lines, l);) {
        std::string text = l.substr(0, l.size() - 10);
        if (text == "UPRAVLO-JOURNAL 2")
            text = "UPRAVLO-JOURNAL 1";
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.size() == 13 && w[0] == "file" && w[3] == "2") {
            for (size_t i : {8u, 9u, 11u, 12u}) {
                std::string name = data + "/" + w[i].substr(w[i].find(':') + 1);
                w[i] = std::to_string(name.size()) + ":" + name;
            }
            text = w[0];
            for (size_t i = 1; i < w.size(); ++i)
                text += " " + w[i];
        }
        first += JournalLine(text);
    }
    WriteJournal(first);
    RunRecovering("The interrupted upgrade was finished: Ravlo is now at Release 2.0.", CrashNew());
    ExpectOldContentInBackups("a journal of the first format");
}

// Recovery that rolls forward finds a patched file's destination holding
// neither release's content (its temp file is intact): it stops with exit
// code 11, names the file, and changes nothing, that file least of all.
TEST_F(CrashTest, RollForwardStopsAtADestinationOfContentItDoesNotExpect) {
    // Killed right after the commit record: every temp file is there.
    ASSERT_TRUE(KillWhere([&] { return JournalText().find("commit-begun") != std::string::npos; }));
    WriteFile((Program() / "HELP.TXT").string(), "Neither release's help.\n");
    RunChangingNothing(EXIT_RECOVERY, "The journal UPGRADE.JNL of an interrupted upgrade names "
                                      "HELP.TXT, which holds content it does not expect. Nothing "
                                      "was changed.");
    EXPECT_EQ(Slurp((Program() / "HELP.TXT").string()), "Neither release's help.\n");
}

// A run killed inside its commit, after it changed a destination, whose
// journal then lost any part of its last record (the commit record): the
// destinations show that the commit had begun, and the next run finishes it.
// Cut further, into the pipeline's record, the journal no longer says what
// every temp file holds: the run stops with nothing changed.
TEST_F(CrashTest, LastRecordCutAtEveryByteAfterAKillInTheCommit) {
    ASSERT_TRUE(KillWhere([&] {
        return JournalText().find("commit-done") == std::string::npos && !PatchedNew().empty();
    }));
    const fs::path killed = dir_.Path() / "killed";
    CopyInstallation(Inst(), killed);
    const std::string text = JournalText();
    const size_t last = text.rfind('\n', text.size() - 2) + 1;
    for (size_t cut : {last - 1, last - 12, text.rfind("\nresult ", last) + 5}) {
        fs::remove_all(Inst());
        CopyInstallation(killed, Inst());
        WriteJournal(text.substr(0, cut));
        const std::string row = "cut at " + std::to_string(cut) + " in the pipeline record";
        RunChangingNothing(EXIT_RECOVERY,
                           "The journal UPGRADE.JNL of an interrupted upgrade names " +
                               PatchedNew() + ", which holds content it does not expect.");
        if (HasFailure())
            return;
    }
    for (size_t cut = last; cut < text.size(); ++cut) {
        fs::remove_all(Inst());
        CopyInstallation(killed, Inst());
        WriteJournal(text.substr(0, cut));
        ProcessResult o = Run(0);
        const std::string row =
            "cut at " + std::to_string(cut) + " of " + std::to_string(text.size());
        EXPECT_EQ(o.exitCode, EXIT_DONE) << row << "\n" << o.out << o.err;
        EXPECT_NE(o.out.find("was finished"), std::string::npos) << row << "\n" << o.out;
        EXPECT_EQ(Installed(), Release(CrashNew())) << row;
        ExpectOldContentInBackups(row);
        EXPECT_EQ(EngineLeftovers(Program(), Data(), false), std::vector<std::string>{}) << row;
        if (HasFailure())
            break;
    }
}

// A patched file swapped by the commit (its temp file holds its old content,
// the only copy of it), whose destination then holds neither release, with a
// journal that lost everything after its head: a roll back would remove that
// temp file. The run stops with nothing changed instead.
TEST_F(CrashTest, RollBackKeepsATempFileThatHoldsTheOnlyCopy) {
    ASSERT_TRUE(KillWhere([&] {
        return JournalText().find("commit-done") == std::string::npos && !PatchedNew().empty();
    }));
    const std::string swapped = PatchedNew();
    const std::string text = JournalText();
    WriteJournal(text.substr(0, text.find('\n', text.find("files-end")) + 1)); // the head
    const fs::path dest = swapped[0] == '/' ? fs::path(swapped) : Program() / swapped;
    WriteFile(dest.string(), "Neither release's content.\n");
    RunChangingNothing(EXIT_RECOVERY, "The journal UPGRADE.JNL of an interrupted upgrade names " +
                                          swapped + ", which holds content it does not expect.");
}

// A power loss while the pipeline record was written, where an earlier block
// of it never reached the disk while a later one did: NUL bytes in its
// middle. The journal ends there; the next run undoes the interrupted run,
// then does what it was doing.
TEST_F(CrashTest, NulBytesInThePipelineRecordEndTheJournalThere) {
    ASSERT_TRUE(KillWhere([&] {
        const std::string j = JournalText();
        return j.find("pipeline-done") != std::string::npos &&
               j.find("commit-begun") == std::string::npos;
    }));
    std::string text = JournalText();
    const size_t from = text.find("\nresult ") + 1;
    ASSERT_NE(from, 0u);
    std::fill(text.begin() + from, text.begin() + from + 40, '\0');
    WriteJournal(text);
    RunRecovering("The interrupted upgrade was undone: Ravlo is at Release 1.0 again.\n"
                  "Identified Release 1.0.",
                  CrashNew());
}

} // namespace
