// The run lock: the lock file's log name read as a hint only (the installer's
// own names for a temporary log, in this run's TEMP), and a lock that holds
// whatever the lock file is.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "installer/shell/run_lock.h"
#include "platform/locks.h"
#include "support/installer_runs.h"

namespace {

TEST(DeadLogName, OnlyTheInstallersOwnNamesInThisRunsTemp) {
    const char* temp = "/home/u/temp";
    struct Case {
        const char* record;
        const char* name;
    } cases[] = {
        {"UPGRADE.LOG\n", "UPGRADE.LOG"},
        {"UPGRADE.LOG", "UPGRADE.LOG"},
        {"UPGRADE.LOG.a1B2c3\n", "UPGRADE.LOG.a1B2c3"},
        {"/home/u/temp/UPGRADE.LOG\n", "UPGRADE.LOG"}, // an earlier installer's whole path
        {"/home/u/temp/UPGRADE.LOG.Zz9xY0\n", "UPGRADE.LOG.Zz9xY0"},
        {"/home/u/UPGRADE.LOG\n", ""}, // another folder
        {"/home/u/temp/x/UPGRADE.LOG\n", ""},
        {"/etc/shadow\n", ""},
        {"../UPGRADE.LOG\n", ""},
        {"UPGRADE.LOG.a1B2c\n", ""}, // five characters
        {"UPGRADE.LOG.a1B2c34\n", ""},
        {"UPGRADE.LOG.a1/2c3\n", ""},
        {"UPGRADE.LOG.a1.2c3\n", ""},
        {"upgrade.log\n", ""},
        {"UPGRADE.LOGX\n", ""},
        {"\n", ""},
        {"", ""},
        {"NOTES.TXT\nUPGRADE.LOG\n", ""}, // the first line only
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeadLogName(c.record, temp), c.name) << c.record;
}

class RunLock : public InstallerRuns {};

// UPGRADE.LCK that cannot be used (a directory, a link, a FIFO): the run is
// locked all the same, through the program directory: while a first installer
// holds that lock, a second refuses; once it is free, the run goes through.
TEST_F(RunLock, HoldsWhateverTheLockFileIs) {
    for (int kind = 0; kind < 3; ++kind) {
        Install(CrashOld());
        const std::filesystem::path lock = Program() / "UPGRADE.LCK";
        if (kind == 0)
            std::filesystem::create_directory(lock);
        else if (kind == 1)
            std::filesystem::create_symlink(Program() / "RAVLO.EXE", lock);
        else
            ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
        OsDirLock first;
        ASSERT_EQ(OsLockDirectory(Program().c_str(), &first), 0);
        ProcessResult second = Run(0);
        EXPECT_EQ(second.exitCode, EXIT_LOCKED) << kind << second.out << second.err;
        EXPECT_NE(second.err.find("Another installer is already running"), std::string::npos)
            << second.err;
        EXPECT_EQ(Installed(), Release(CrashOld()));
        OsUnlockDirectory(&first);
        ProcessResult third = Run(0);
        EXPECT_EQ(third.exitCode, EXIT_DONE) << kind << third.out << third.err;
        EXPECT_EQ(Installed(), Release(CrashNew()));
    }
}

} // namespace
