// Silent mode, with the installer program run as a process: each exit code with
// the condition that causes it, the boxes on stderr and the status texts on
// stdout, and a full upgrade and revert of the sample product.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "installer/shell/silent.h"
#include "platform/store.h"
#include "rcformat.h"
#include "support/engine_env.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

const std::string kStub = UPRAVLO_BIN_DIR "/upravlo";

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

class SilentTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(product_.Ok()) << product_.BuildError(); }

    // The installer (or another program file) run in the program directory.
    ProcessResult Run(const std::vector<std::string>& words, const std::string& program = "",
                      std::map<std::string, std::optional<std::string>> env = {}) {
        std::vector<std::string> argv = {program.empty() ? product_.installer : program};
        argv.insert(argv.end(), words.begin(), words.end());
        env.emplace("TEMP", product_.temp.string());
        env.emplace("PATH", "/usr/bin:/bin");
        return RunProcess(argv, product_.program.string(), env);
    }

    // A copy of the installer whose manifest needs more space than any disk has;
    // its stored sum no longer fits, so it runs with "nochecksum".
    std::string NoSpaceInstaller() {
        StoreBlocks blocks;
        EXPECT_TRUE(ReadStoreBlocks(product_.installer, &blocks));
        Manifest m;
        EXPECT_TRUE(ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], &m));
        m.ve.dwNeededDiskSpace = 0xFFFFFFFFu;
        blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}] = SerializeManifest(m);
        StoreWriter writer;
        for (auto& [key, bytes] : blocks)
            writer.Add(key.first, key.second, std::move(bytes));
        std::string path = product_.dir / "upravlo-nospace";
        std::string err;
        EXPECT_TRUE(writer.WriteAppended(kStub, path, &err)) << err;
        return path;
    }

    Tree Release(Tree t) {
        t.erase("program/RAVLO.INI");
        return t;
    }

    SampleProduct product_;
};

TEST_F(SilentTest, UpgradesAndRevertsTheSampleProductWithExitCode0) {
    ProcessResult r = Run({"/silent"});
    EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
    EXPECT_EQ(r.err, "The installation names no publisher key (RAVLO.PUB): the installer's "
                     "signature is not checked.\n");
    EXPECT_EQ(r.out, "Verifying application integrity. Please wait.\n"
                     "Identifying the installed release of Ravlo.\n"
                     "Identified Release 5.00. Press Next to begin upgrading to Release 5.01\n"
                     "Upgrading Ravlo...\n"
                     "Congratulations, you have successfully upgraded this product.\n");
    EXPECT_EQ(product_.Installed(), Release(SampleNewRelease()));

    r = Run({"-SILENT"});
    EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
    EXPECT_TRUE(Contains(r.out, "Identified Release 5.01. Press Next to begin reverting to "
                                "Release 5.00\nReverting Ravlo...\n"));
    EXPECT_EQ(product_.Installed(), Release(SampleOldRelease()));

    // Both accounts in the permanent log; the temporary log is gone.
    std::string log = ReadFile((product_.program / "UPGRADE.LOG").string());
    EXPECT_TRUE(Contains(log, "Ravlo has been successfully upgraded.\n"));
    EXPECT_TRUE(Contains(log, "Ravlo has been successfully reverted.\n\n\n"));
    EXPECT_FALSE(fs::exists(product_.temp / "UPGRADE.LOG"));
}

TEST_F(SilentTest, RefusedCommandLineExitsWith2AndLeavesTheLogInTemp) {
    ProcessResult r = Run({"/silent", "bogus"});
    EXPECT_EQ(r.exitCode, EXIT_COMMAND_LINE);
    // One option a line, each with its lead-in.
    EXPECT_EQ(r.err, "Incremental Installer: Command Line Help.\n"
                     "/NOCHECKSUM - skip Application Integrity Verification.\n"
                     "/NOUSER - automatic upgrade mode.\n"
                     "/SILENT - run without a window; the exit code tells the outcome.\n"
                     "The first word starts with / or -, the words after it stand alone: "
                     "upravlo /NOCHECKSUM SILENT\n");
    EXPECT_EQ(r.out, "");
    std::string log = ReadFile((product_.temp / "UPGRADE.LOG").string());
    EXPECT_TRUE(Contains(log, "Upgrade started at ")) << log;
    EXPECT_EQ(log.substr(log.size() - 4), ".\n\n\n"); // the header alone
    EXPECT_FALSE(fs::exists(product_.program / "UPGRADE.LOG"));
}

TEST_F(SilentTest, StartUpFailuresExitWith3) {
    // A program file without message strings: the fixed box, and no log at all.
    ProcessResult r = Run({"/silent"}, kStub);
    EXPECT_EQ(r.exitCode, EXIT_STARTUP);
    EXPECT_EQ(r.err, "Error: Unable to load resource strings. This file is corrupt and can not "
                     "continue.\n");
    EXPECT_FALSE(fs::exists(product_.temp / "UPGRADE.LOG"));

    // A TEMP in which no log can be made.
    WriteFile(product_.dir / "plain", "a file, not a directory");
    r = Run({"/silent"}, "", {{"TEMP", product_.dir / "plain/sub"}});
    EXPECT_EQ(r.exitCode, EXIT_STARTUP);
    EXPECT_EQ(r.err, "Incremental Installer: Unable to open log file UPGRADE.LOG. Exiting.\n");
    EXPECT_EQ(product_.Installed(), Release(SampleOldRelease()));
}

TEST_F(SilentTest, RunningProductIsAnsweredCancelAndExitsWith4) {
    if (!CanIsolate())
        GTEST_SKIP() << "no PID namespace here: a RAVLOX process would be seen by other tests";
    // Inside its own PID namespace: RAVLOX (a copy of sleep) runs, then the installer.
    std::string ravlox = product_.dir / "RAVLOX";
    fs::copy_file("/bin/sleep", ravlox);
    fs::permissions(ravlox, fs::perms::owner_all);
    std::string script = "\"$0\" 60 & while [ \"$(readlink /proc/$!/exe)\" != \"$0\" ]; do sleep "
                         "0.05; done; exec \"$1\" /silent";
    ProcessResult r =
        RunProcess({"/bin/sh", "-c", script, ravlox, product_.installer}, product_.program.string(),
                   {{"TEMP", product_.temp.string()}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(r.exitCode, EXIT_RUNNING) << r.err;
    EXPECT_EQ(r.err, "Incremental Installer: Merin Ravlo/Velmor or a Ravlo/Velmor related process "
                     "is still running.  Please close it before pressing OK to continue.\n");
    EXPECT_EQ(r.out, ""); // no integrity check, no wizard
    EXPECT_TRUE(fs::exists(product_.temp / "UPGRADE.LOG"));
}

TEST_F(SilentTest, DamagedInstallerExitsWith5UnlessTheCheckIsSkipped) {
    std::string bytes = ReadFile(product_.installer);
    bytes[SELFCHECK_OFFSET_ELF] = char(bytes[SELFCHECK_OFFSET_ELF] ^ 0x01); // the stored value
    std::string damaged = product_.dir / "upravlo-damaged";
    WriteFile(damaged, bytes);
    fs::permissions(damaged, fs::perms::owner_all);

    ProcessResult r = Run({"/silent"}, damaged);
    EXPECT_EQ(r.exitCode, EXIT_INTEGRITY);
    EXPECT_EQ(r.out, "Verifying application integrity. Please wait.\n"
                     "This executable failed integrity verification. It is unusable.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(product_.Installed(), Release(SampleOldRelease()));

    // Without the check the damage goes unnoticed.
    r = Run({"/nochecksum", "silent"}, damaged);
    EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
    EXPECT_FALSE(Contains(r.out, "Verifying"));
    EXPECT_EQ(product_.Installed(), Release(SampleNewRelease()));
}

// The check sums the file the installer runs from, whatever name it was started
// under: here the name of another running program's file (which a lookup by
// name would find and sum), and a symbolic link of another name.
TEST_F(SilentTest, IntegrityCheckSumsTheRunningFileUnderAnyName) {
    std::string peer = product_.dir / "PEER";
    fs::copy_file("/bin/sleep", peer);
    fs::permissions(peer, fs::perms::owner_all);
    // PEER runs; the installer is started as "PEER"; PEER is ended afterwards.
    auto runAsPeer = [&](const std::string& installer) {
        std::string script = "\"$0\" 30 & p=$!; while [ \"$(readlink /proc/$p/exe)\" != \"$0\" ]; "
                             "do sleep 0.05; done; (exec -a PEER \"$1\" /silent); rc=$?; kill $p; "
                             "exit $rc";
        return RunProcess({"/bin/bash", "-c", script, peer, installer}, product_.program.string(),
                          {{"TEMP", product_.temp.string()}, {"PATH", "/usr/bin:/bin"}});
    };
    ProcessResult r = runAsPeer(product_.installer);
    EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
    EXPECT_EQ(product_.Installed(), Release(SampleNewRelease()));

    std::string link = product_.dir / "setup";
    fs::create_symlink(product_.installer, link);
    r = Run({"/silent"}, link);
    EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
    EXPECT_EQ(product_.Installed(), Release(SampleOldRelease()));

    // A damaged installer fails under another name too.
    std::string bytes = ReadFile(product_.installer);
    bytes[SELFCHECK_OFFSET_ELF] = char(bytes[SELFCHECK_OFFSET_ELF] ^ 0x01); // the stored value
    std::string damaged = product_.dir / "upravlo-damaged";
    WriteFile(damaged, bytes);
    fs::permissions(damaged, fs::perms::owner_all);
    r = runAsPeer(damaged);
    EXPECT_EQ(r.exitCode, EXIT_INTEGRITY) << r.err;
    EXPECT_EQ(product_.Installed(), Release(SampleOldRelease()));
}

TEST_F(SilentTest, UnknownOrUnverifiedReleaseAndRefusedDirectoriesExitWith6) {
    // Not identified: the reference file is of neither release.
    WriteFile((product_.program / "RAVLO.EXE").string(), "neither release");
    ProcessResult r = Run({"/silent"});
    EXPECT_EQ(r.exitCode, EXIT_NOT_IDENTIFIED);
    EXPECT_TRUE(Contains(r.out, "Installer did not find the correct version of Ravlo in " +
                                    product_.program.string() + ".  Please check"));
    EXPECT_TRUE(Contains(ReadFile((product_.program / "UPGRADE.LOG").string()),
                         "Unable to identify release.\n"));

    // Not verified: a patched data file was changed.
    product_.Install(SampleOldRelease());
    WriteFile((product_.data / "templates" / "LETTER.TPL").string(), "edited\n");
    r = Run({"/silent"});
    EXPECT_EQ(r.exitCode, EXIT_NOT_IDENTIFIED);
    EXPECT_TRUE(Contains(ReadFile((product_.program / "UPGRADE.LOG").string()),
                         "Unable to verify release.\n"));

    // Neither directory found: the two boxes in order, then the default program
    // directory is refused.
    fs::create_directories(product_.dir / "elsewhere");
    r = RunProcess({product_.installer, "/silent"}, product_.dir / "elsewhere",
                   {{"TEMP", product_.temp.string()}, {"PATH", "/nonexistent"}});
    EXPECT_EQ(r.exitCode, EXIT_NOT_IDENTIFIED);
    EXPECT_EQ(r.err, "Incremental Installer: Unable to find the Merin Ravlo program files. Using "
                     "default directory.\n"
                     "Incremental Installer: Unable to find the Merin Ravlo data files.  Using "
                     "default directory.\n"
                     "Incremental Installer: Invalid Program directory\n");
}

TEST_F(SilentTest, NotEnoughSpaceExitsWith7) {
    ProcessResult r = Run({"/nochecksum", "silent"}, NoSpaceInstaller());
    EXPECT_EQ(r.exitCode, EXIT_NO_SPACE) << r.err;
    EXPECT_TRUE(Contains(r.out, "There is insufficent disk space available on " +
                                    product_.program.string() +
                                    ".  You need 4294967295 Kbytes, but have only "));
    EXPECT_EQ(product_.Installed(), Release(SampleOldRelease()));
}

TEST_F(SilentTest, FailedUpgradeExitsWith8) {
    for (int k = 1; k <= 20; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "UPTMP%03d.TMP", k);
        fs::create_directories(product_.program / name / "keep");
    }
    ProcessResult r = Run({"/silent"});
    EXPECT_EQ(r.exitCode, EXIT_UPGRADE_FAILED) << r.err;
    EXPECT_TRUE(Contains(
        r.out, "\nFailed to upgrade Ravlo.  See the file UPGRADE.LOG for more information.\n"));
}

} // namespace
