// The upgrade log: the header's layout, the lines and their indentation, the
// append to UPGRADE.LOG in the program directory, and the temporary log's
// safety in a shared directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "installer/externs.h"
#include "installer/support/support.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/store.h"
#include "rcformat.h"
#include "support/scratch_dir.h"
#include "support/string_table.h"

namespace fs = std::filesystem;

namespace {

// 09:41:07 on 5 March 2001, local time.
time_t MarchFifth() {
    // tm_year counts from 1900 and tm_mon from 0, so 101 and 2 give March 2001; tm_isdst -1 lets
    // mktime settle daylight saving itself, so 09:41:07 local time comes back as written.
    struct tm t = {};
    t.tm_year = 101;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 41;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Header expects the same system name that the log writes; "unknown" is used if uname fails.
std::string Sysname() {
    struct utsname un;
    return uname(&un) == 0 ? un.sysname : "unknown";
}

// A test with its own TEMP directory, program directory and current directory;
// the log's globals are put back afterwards.
class LogTest : public ::testing::Test {
  protected:
    // The fixed clock makes the "Upgrade started at" line predictable; the header also names the
    // current directory, which is why that directory is set to dir_ here.
    void SetUp() override {
        fs::create_directories(temp_);
        fs::create_directories(program_);
        fs::current_path(dir_.Path());
        gpfnLogClock = [] { return MarchFifth(); };
    }
    // Undoes what LogInit, SetProgramDir and UseStore left behind: the stream, the log's name, the
    // program directory buffer, the loaded strings and the resource file; then it puts the real
    // clock back.
    void TearDown() override {
        if (gfLogFile)
            fclose(gfLogFile);
        gfLogFile = nullptr;
        gcanLogFile[0] = '\0';
        std::free(gpRavloProgram);
        gpRavloProgram = nullptr;
        FreeResourceStrings();
        DosSetResourceFile(nullptr);
        gpfnLogClock = [] { return time(nullptr); };
    }
    // Installer resources: string 0 and, when given, a build-info block.
    void UseStore(const char* buildInfo, size_t cbBuildInfo = BUILDINFO_SIZE) {
        // String 0 is the release text "1.0 -> 2.0" that the header's "for ... ." and LogWrite2(0,
        // ...) print; cbBuildInfo lets a case store a block shorter or longer than BUILDINFO_SIZE.
        StoreWriter w;
        ASSERT_TRUE(w.Add(RC_TYPE_STRING, RC_NAME_STRINGS, StringTableBlock({"1.0 -> 2.0"})));
        if (buildInfo) {
            ASSERT_TRUE(w.Add(RC_TYPE_BUILDINFO, RC_NAME_BUILDINFO,
                              std::vector<uint8_t>(buildInfo, buildInfo + cbBuildInfo)));
        }
        std::string path = dir_ / "store.bin", err;
        ASSERT_TRUE(w.WriteSeparate(path, &err)) << err;
        // The resource file has to be set before LoadResourceStrings can read the table from it.
        ASSERT_EQ(DosSetResourceFile(path.c_str()), NO_ERROR);
        ASSERT_TRUE(LoadResourceStrings());
    }
    void SetProgramDir(const std::string& dir) {
        // Allocated once at DIRBUF_SIZE and reused after that; snprintf cuts a longer directory to
        // DIRBUF_SIZE - 1 characters.
        if (!gpRavloProgram)
            gpRavloProgram = static_cast<char*>(calloc(DIRBUF_SIZE, 1));
        snprintf(gpRavloProgram, DIRBUF_SIZE, "%s", dir.c_str());
    }
    // The header LogInit writes in dir_ with the fixed clock.
    std::string Header(const std::string& created) const {
        // Ends with three newlines: one closes the start line, and two blank lines come before the
        // first logged line.
        return "Quib Incremental Installer v5.02 for " + Sysname() + "\n" +
               "Copyright (C) 2000-2025 Quib. All rights reserved.\n" + "Executable created " +
               created + " for 1.0 -> 2.0.\n" + "Upgrade started at 09:41:07 Mar  5 2001 in " +
               fs::current_path().string() + ".\n\n\n";
    }

    ScratchDir dir_;
    CwdGuard cwd_;
    std::string temp_ = dir_ / "temp";
    std::string program_ = dir_ / "program";
    std::string tempLog_ = dir_ / "temp/UPGRADE.LOG";
    std::string permLog_ = dir_ / "program/UPGRADE.LOG";
    // TEMP points at temp_ and TMPDIR is unset, so the log lands in temp_ unless a test sets
    // guards of its own.
    EnvGuard envTemp_{"TEMP", temp_};
    EnvGuard envTmpdir_{"TMPDIR", std::nullopt};
};

} // namespace

struct TimeCase {
    int year, mon, mday, hour, min, sec;
    const char* text;
};

// Month names are abbreviated, and a day below 10 gets a leading space instead of a zero, as " 5"
// and " 1" show.
TEST(LogFormatTime, DayIsRightAlignedInTwoCharacters) {
    const TimeCase cases[] = {
        {101, 2, 5, 9, 41, 7, "09:41:07 Mar  5 2001"},
        {100, 11, 22, 12, 3, 5, "12:03:05 Dec 22 2000"},
        {125, 0, 1, 0, 0, 0, "00:00:00 Jan  1 2025"},
        {99, 8, 30, 23, 59, 59, "23:59:59 Sep 30 1999"},
    };
    for (const TimeCase& c : cases) {
        struct tm t = {};
        t.tm_year = c.year;
        t.tm_mon = c.mon;
        t.tm_mday = c.mday;
        t.tm_hour = c.hour;
        t.tm_min = c.min;
        t.tm_sec = c.sec;
        char out[64];
        LogFormatTime(&t, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
}

TEST_F(LogTest, HeaderCarriesBuildTimeReleaseStartTimeAndDirectory) {
    UseStore("12:03:05 Dec 22 2000");
    // LogInit opens UPGRADE.LOG in TEMP and leaves its full path in gcanLogFile; the stream is
    // flushed before the file is read, since its buffer may still hold the header.
    ASSERT_TRUE(LogInit());
    EXPECT_EQ(std::string(gcanLogFile), tempLog_);
    fflush(gfLogFile);
    EXPECT_EQ(ReadFile(tempLog_), Header("12:03:05 Dec 22 2000"));
}

// "hh:mm:ss Mmm dd yyyy" by its shape.
static bool LooksLikeBuildTime(const std::string& s) {
    // '9' needs a digit, 'D' a space or a digit, 'A' an upper-case letter and 'a' a lower-case
    // one, and any other character must appear as itself; "12:03:05 Dec 22 2000" and "09:41:07 Mar
    // 5 2001" both fit.
    const std::string shape = "99:99:99 Aaa D9 9999";
    if (s.size() != shape.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i], k = shape[i];
        bool ok = k == '9'   ? isdigit((unsigned char)c)
                  : k == 'D' ? c == ' ' || isdigit((unsigned char)c)
                  : k == 'A' ? isupper((unsigned char)c)
                  : k == 'a' ? islower((unsigned char)c)
                             : c == k;
        if (!ok)
            return false;
    }
    return true;
}

// Each block is missing, one byte too long or one byte short, or has a wrong month name, wrong
// separators or a letter in the year; every one must make the header show the compile time, which
// still has the build time's shape but not its date.
TEST_F(LogTest, MissingOrMalformedBuildInfoFallsBackToCompileTime) {
    const struct {
        const char* info;
        size_t size;
    } cases[] = {{nullptr, 0},
                 {"12:03:05 Dec 22 2000!", 21},
                 {"12:03:05 Dec 22 200", 19},
                 {"12:03:05 Dex 22 2000", 20},
                 {"12-03-05 Dec 22 2000", 20},
                 {"12:03:05 Dec 22 20x0", 20}};
    const std::string prefix = "Executable created ", suffix = " for 1.0 -> 2.0.\n";
    for (const auto& c : cases) {
        UseStore(c.info, c.size);
        ASSERT_TRUE(LogInit());
        fflush(gfLogFile);
        // gcanLogFile is read, not tempLog_: from the second case on, UPGRADE.LOG already holds an
        // earlier case's lines, and LogInit then writes a fresh file beside it.
        std::string log = ReadFile(gcanLogFile);
        size_t at = log.find(prefix);
        ASSERT_NE(at, std::string::npos) << log;
        size_t end = log.find('\n', at);
        // Takes the line from "Executable created " up to and including its newline; the release
        // suffix is then cut off to leave only the time.
        std::string line = log.substr(at, end + 1 - at);
        ASSERT_GT(line.size(), prefix.size() + suffix.size()) << line;
        std::string created =
            line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
        EXPECT_TRUE(LooksLikeBuildTime(created)) << line;
        EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
        EXPECT_EQ(created.find("Dec 22 2000"), std::string::npos); // the compile date instead
        // The stream is closed and the strings freed here, so the next UseStore and LogInit start
        // as they would in a fresh test.
        fclose(gfLogFile);
        gfLogFile = nullptr;
        FreeResourceStrings();
    }
}

TEST_F(LogTest, LinesAreIndentedOneTabPerLevel) {
    UseStore("12:03:05 Dec 22 2000");
    ASSERT_TRUE(LogInit());
    // LogWrite1 writes nothing for empty or null text; any other text gets one tab per level, none
    // for a negative level, and a newline.
    LogWrite1("", 2);      // nothing at all
    LogWrite1(nullptr, 1); // nothing at all
    LogWrite1("deep", 2);
    LogWrite1("negative", -1);
    // LogWrite2 writes the loaded string with that id at the given level, here "1.0 -> 2.0" with
    // no tab.
    LogWrite2(0, 0);
    LogWrite2(1, 1); // not loaded: an empty text, still indented
    fflush(gfLogFile);
    EXPECT_EQ(ReadFile(tempLog_),
              Header("12:03:05 Dec 22 2000") + "\t\tdeep\nnegative\n1.0 -> 2.0\n\t\n");
}

// LogClose appends the temporary log to UPGRADE.LOG in the program directory, adds two newlines
// after it, closes the stream and deletes the temporary file, so two runs leave their headers and
// lines one after the other.
TEST_F(LogTest, TwoRunsAppendToOneLogInTheirOrder) {
    UseStore("12:03:05 Dec 22 2000");
    SetProgramDir(program_);
    std::string expected;
    for (const char* line : {"first run", "second run"}) {
        ASSERT_TRUE(LogInit());
        LogWrite1(line, 0);
        LogClose();
        EXPECT_EQ(gfLogFile, nullptr);
        EXPECT_FALSE(fs::exists(tempLog_));
        expected += Header("12:03:05 Dec 22 2000") + line + "\n\n\n";
    }
    EXPECT_EQ(ReadFile(permLog_), expected);
}

TEST_F(LogTest, LongLinesAndUnusualBytesAreCopiedUnchanged) {
    UseStore("12:03:05 Dec 22 2000");
    SetProgramDir(program_);
    std::string lng;
    for (int i = 0; i < 1000; ++i)
        lng += char('a' + i % 26);
    std::string withNul = std::string("before") + '\0' + "after\n";
    ASSERT_TRUE(LogInit());
    LogWrite1(lng.c_str(), 1);
    // A NUL byte written straight to the stream and a 1000-character line are both expected in the
    // permanent log byte for byte.
    fwrite(withNul.data(), 1, withNul.size(), gfLogFile);
    LogClose();
    EXPECT_EQ(ReadFile(permLog_),
              Header("12:03:05 Dec 22 2000") + "\t" + lng + "\n" + withNul + "\n\n");
}

TEST_F(LogTest, TmpdirServesWhenTempIsUnsetOrEmpty) {
    UseStore("12:03:05 Dec 22 2000");
    std::string tmpdir = dir_ / "tmpdir";
    fs::create_directories(tmpdir);
    EnvGuard tmp("TMPDIR", tmpdir);
    // The loop runs once with TEMP unset and once with it empty; in both runs TMPDIR's directory
    // takes the log.
    for (std::optional<std::string> temp :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        EnvGuard t("TEMP", temp);
        ASSERT_TRUE(LogInit());
        EXPECT_EQ(std::string(gcanLogFile), tmpdir + "/UPGRADE.LOG");
        EXPECT_TRUE(fs::exists(tmpdir + "/UPGRADE.LOG"));
        fclose(gfLogFile);
        gfLogFile = nullptr;
        fs::remove(tmpdir + "/UPGRADE.LOG"); // else it is the log of a run that died
    }
}

TEST_F(LogTest, MissingLastLevelOfTempIsCreatedButNotItsParents) {
    UseStore("12:03:05 Dec 22 2000");
    {
        // The trailing separator is accepted, and the one missing level, "fresh", is made.
        EnvGuard t("TEMP", dir_ / "fresh/");
        ASSERT_TRUE(LogInit());
        EXPECT_EQ(std::string(gcanLogFile), dir_ / "fresh/UPGRADE.LOG");
        fclose(gfLogFile);
        gfLogFile = nullptr;
    }
    // Two levels are missing here, so LogInit fails without opening a stream and without making
    // "no".
    EnvGuard t("TEMP", dir_ / "no/such/dir");
    EXPECT_FALSE(LogInit());
    EXPECT_EQ(gfLogFile, nullptr);
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(LogTest, TempPathThatWouldPass255CharactersIsRefused) {
    UseStore("12:03:05 Dec 22 2000");
    // The scratch root plus a 250-character name plus "/UPGRADE.LOG" (12 characters) passes 255,
    // so LogInit refuses before making anything.
    EnvGuard t("TEMP", dir_ / std::string(250, 'd'));
    EXPECT_FALSE(LogInit());
    EXPECT_EQ(gfLogFile, nullptr);
}

TEST_F(LogTest, SymbolicLinkAtTheLogPathIsNeverFollowed) {
    UseStore("12:03:05 Dec 22 2000");
    std::string victim = dir_ / "victim.txt";
    WriteFile(victim, "precious\n");
    // A symbolic link to victim.txt holds the log's name before LogInit runs.
    fs::create_symlink(victim, tempLog_);
    SetProgramDir(program_);

    ASSERT_TRUE(LogInit());
    std::string fresh = gcanLogFile;
    EXPECT_NE(fresh, tempLog_);
    // rfind with position 0 can only match at the start, so this checks that the name begins with
    // "UPGRADE.LOG." in the same directory.
    EXPECT_EQ(fresh.rfind(tempLog_ + ".", 0), 0u) << fresh; // beside it: UPGRADE.LOG.XXXXXX
    LogWrite1("a line", 0);
    LogClose();

    // The target keeps its text, the link is still there, LogClose has deleted the fresh temporary
    // file, and the permanent log holds this run.
    EXPECT_EQ(ReadFile(victim), "precious\n");
    EXPECT_TRUE(fs::is_symlink(tempLog_));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(ReadFile(permLog_), Header("12:03:05 Dec 22 2000") + "a line\n\n\n");
}

TEST_F(LogTest, FileWithASecondNameIsNotEmptied) {
    UseStore("12:03:05 Dec 22 2000");
    std::string victim = dir_ / "victim.txt";
    WriteFile(victim, "precious\n");
    // A hard link gives victim.txt a second name, UPGRADE.LOG, so emptying that name would empty
    // victim.txt too.
    fs::create_hard_link(victim, tempLog_);
    ASSERT_TRUE(LogInit());
    EXPECT_NE(std::string(gcanLogFile), tempLog_);
    EXPECT_EQ(ReadFile(victim), "precious\n");
}

TEST_F(LogTest, AnotherUsersFileIsNotEmptied) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    UseStore("12:03:05 Dec 22 2000");
    WriteFile(tempLog_, "someone else's log\n");
    // Only root may give a file to an id other than its own; the group is changed as well.
    ASSERT_EQ(chown(tempLog_.c_str(), 12345, 12345), 0);
    ASSERT_TRUE(LogInit());
    EXPECT_NE(std::string(gcanLogFile), tempLog_);
    EXPECT_EQ(ReadFile(tempLog_), "someone else's log\n");
}

TEST_F(LogTest, OwnEmptyLeftoverLogIsReused) {
    UseStore("12:03:05 Dec 22 2000");
    // An empty file owned by this user is taken as the log rather than passed over.
    WriteFile(tempLog_, "");
    ASSERT_TRUE(LogInit());
    EXPECT_EQ(std::string(gcanLogFile), tempLog_);
    fflush(gfLogFile);
    EXPECT_EQ(ReadFile(tempLog_), Header("12:03:05 Dec 22 2000"));
}

// The log of a run that died is kept for the run that recovers its
// installation; a new run writes a fresh file beside it.
TEST_F(LogTest, LogOfADeadRunIsKeptAndAFreshOneUsed) {
    UseStore("12:03:05 Dec 22 2000");
    // A file with content at that name is treated as a dead run's log, so LogInit must write
    // elsewhere and leave it unchanged.
    WriteFile(tempLog_, "lines of a run that died\n");
    ASSERT_TRUE(LogInit());
    EXPECT_NE(std::string(gcanLogFile), tempLog_);
    EXPECT_EQ(ReadFile(tempLog_), "lines of a run that died\n");
}

// Two runs at once: the second does not empty the first one's log.
TEST_F(LogTest, LogOfARunStillGoingIsNotTaken) {
    UseStore("12:03:05 Dec 22 2000");
    WriteFile(tempLog_, "");
    int fd = open(tempLog_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The exclusive flock held on the file marks its run as still going, so LogInit picks a fresh
    // name even though the file is empty and owned by this user.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_TRUE(LogInit());
    EXPECT_NE(std::string(gcanLogFile), tempLog_);
    close(fd);
    // The fresh file is deleted here, since TearDown only closes the stream.
    std::remove(gcanLogFile);
}

TEST_F(LogTest, TempInTheProgramDirectoryIsNotAppendedToItself) {
    UseStore("12:03:05 Dec 22 2000");
    // With TEMP equal to the program directory, the temporary and permanent logs share one path,
    // and LogClose must not copy the file onto itself; the run's lines appear once, followed by
    // the two closing newlines.
    EnvGuard t("TEMP", program_);
    SetProgramDir(program_);
    ASSERT_TRUE(LogInit());
    LogWrite1("only once", 0);
    LogClose();
    EXPECT_EQ(gfLogFile, nullptr);
    EXPECT_EQ(ReadFile(permLog_), Header("12:03:05 Dec 22 2000") + "only once\n\n\n");
}

TEST_F(LogTest, UnknownProgramDirectoryLeavesTheLogOpenInTemp) {
    UseStore("12:03:05 Dec 22 2000");
    ASSERT_TRUE(LogInit());
    LogWrite1("cancelled", 0);
    // While gpRavloProgram is null, is empty or names no existing directory, LogClose keeps the
    // stream open in TEMP so the lines are not lost, writes none of the closing newlines and makes
    // no permanent log.
    LogClose(); // no program directory yet
    EXPECT_NE(gfLogFile, nullptr);
    SetProgramDir("");
    LogClose();
    EXPECT_NE(gfLogFile, nullptr);
    SetProgramDir(dir_ / "missing");
    LogClose(); // the permanent log cannot be opened there
    EXPECT_NE(gfLogFile, nullptr);
    EXPECT_EQ(ReadFile(tempLog_), Header("12:03:05 Dec 22 2000") + "cancelled\n");
    EXPECT_FALSE(fs::exists(permLog_));
}
