// Discovery of the installation: RAVLO.EXE on the search path, the data directory
// from RAVLO.INI, the configuration reader itself, and the running product.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "installer/externs.h"
#include "installer/ravlo.h"
#include "installer/support/support.h"
#include "installer/upravlo.h"
#include "installer/utils.h"
#include "platform/fileops.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// A tree with a current directory "cwd" and PATH directories; the finders'
// buffers and the configuration file's fallback are put back afterwards.
class DiscoveryTest : public ::testing::Test {
  protected:
    // Runs the test from inside the tree so that relative PATH entries resolve under it, and
    // points the INI fallback at a file in the tree, so a RAVLO.INI on the machine itself never
    // takes part.
    void SetUp() override {
        fs::create_directories(cwd_);
        fs::create_directories(dir_ / "etc");
        fs::current_path(cwd_);
        // The pointer refers to fallback_'s own storage, which lives as long as the fixture;
        // TearDown puts the literal back before that member is destroyed.
        gpRavloIniFallback = fallback_.c_str();
    }
    void TearDown() override {
        // The finders leave their results in heap buffers, so these are released with free and set
        // to null, and the next test starts with no buffer at all.
        std::free(gpRavloProgram);
        std::free(gpRavloData);
        gpRavloProgram = gpRavloData = nullptr;
        gpRavloIniFallback = "/etc/RAVLO.INI";
        // Clears any fault a test injected but did not use up, so it cannot hit a later test's
        // file calls.
        FsResetFaults();
    }
    // Makes directory `rel` (under the tree) and puts `file` into it.
    std::string Put(const std::string& rel, const std::string& file,
                    const std::string& content = "") {
        fs::create_directories(dir_ / rel);
        WriteFile(dir_ / (rel + "/" + file), content);
        // The directory, not the file, is returned, since callers use it as a PATH entry.
        return dir_ / rel;
    }

    // Members are built in declaration order, so dir_ comes before cwd_ and fallback_, whose
    // initialisers use it, and guard_ is built before SetUp moves the current directory.
    ScratchDir dir_;
    CwdGuard guard_;
    std::string cwd_ = dir_ / "cwd";
    std::string fallback_ = dir_ / "etc/RAVLO.INI";
    // Each test starts with PATH unset; a test's own EnvGuard for PATH overrides it for that
    // guard's scope.
    EnvGuard path_{"PATH", std::nullopt};
};

} // namespace

// Each case puts RAVLO.EXE in its directories and sets PATH, then checks both the result and the
// text left in gpRavloProgram, which holds the default directory when nothing is found.
TEST_F(DiscoveryTest, ProgramDirectoryFollowsTheSearchOrder) {
    const struct {
        const char* name;
        std::vector<std::string> exeIn; // directories (under the tree) holding RAVLO.EXE
        std::string path;               // PATH, "@" standing for the tree
        std::string found;              // "@..." or the default
        BOOL result;
    } cases[] = {
        {"CurrentDirectoryWins", {"cwd", "bin1"}, "@/bin1", "@/cwd", TRUE},
        {"LeftmostEntryWins", {"bin1", "bin2"}, "@/bin2:@/bin1", "@/bin2", TRUE},
        {"TrailingSeparatorsStripped",
         {"MiXed/Velmor"},
         "@/none:@/MiXed/Velmor//",
         "@/MiXed/Velmor",
         TRUE},
        {"EmptyEntriesSkipped", {"bin1"}, "::@/bin1:", "@/bin1", TRUE},
        {"RelativeEntryMadeAbsolute", {"cwd/rel"}, "rel", "@/cwd/rel", TRUE},
        {"DirectoryNamedLikeTheFileDoesNotCount", {}, "@/trap", "/opt/merin/velmor", FALSE},
        {"NotFoundGivesDefault", {"elsewhere"}, "@/bin1", "/opt/merin/velmor", FALSE},
        {"WrongCaseIsAnotherFile", {}, "@/lower", "/opt/merin/velmor", FALSE},
    };
    // A directory named RAVLO.EXE and a lower-case ravlo.exe, made once, are the traps for the
    // cases that point PATH at them; no case puts a real RAVLO.EXE there.
    fs::create_directories(dir_ / "trap/RAVLO.EXE");
    Put("lower", "ravlo.exe");
    const std::string root = dir_.Path().string();
    // Replaces every '@' with the tree root, so "@/bin2:@/bin1" becomes "<root>/bin2:<root>/bin1";
    // the search starts again from the front after each replacement.
    auto subst = [&](std::string s) {
        for (size_t p; (p = s.find('@')) != std::string::npos;)
            s.replace(p, 1, root);
        return s;
    };
    for (const auto& c : cases) {
        std::vector<std::string> made;
        for (const std::string& d : c.exeIn)
            made.push_back(Put(d, "RAVLO.EXE"));
        EnvGuard path("PATH", subst(c.path));
        EXPECT_EQ(FindRavloProgram(), c.result) << c.name;
        EXPECT_EQ(std::string(gpRavloProgram), subst(c.found)) << c.name;
        // Only the files are removed after a case; the directories stay, which cannot change a
        // later result, since only a file named RAVLO.EXE counts.
        for (const std::string& d : made)
            fs::remove(d + "/RAVLO.EXE");
    }
}

// A buffer of DIRBUF_SIZE set up beforehand must be written in place rather than replaced, and the
// trailing "/" of the PATH entry is cut from the result.
TEST_F(DiscoveryTest, ProgramBufferIsReusedAndRootStaysRoot) {
    gpRavloProgram = static_cast<char*>(calloc(DIRBUF_SIZE, 1));
    char* before = gpRavloProgram;
    std::string bin = Put("bin", "RAVLO.EXE");
    EnvGuard path("PATH", bin + "/");
    EXPECT_TRUE(FindRavloProgram());
    EXPECT_EQ(gpRavloProgram, before);
    EXPECT_EQ(std::string(gpRavloProgram), bin);
}

struct IniCase {
    const char* name;
    const char* content;
    BOOL result;
    const char* data; // expected gpRavloData
};

// Joins the fixture with the parameter interface so that each IniCase gets a fresh tree and
// restored globals.
class IniTest : public DiscoveryTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniTest, DataDirectoryFromTheFirstDirectoryLine) {
    const IniCase& c = GetParam();
    // RAVLO.INI sits in a PATH directory, the first place FindRavloData looks, as
    // IniOnThePathWinsOverTheFallback shows.
    std::string etc = Put("inidir", "RAVLO.INI", c.content);
    EnvGuard path("PATH", etc);
    EXPECT_EQ(FindRavloData(), c.result);
    EXPECT_EQ(std::string(gpRavloData), c.data);
}

// The cases show that the first line whose key is exactly "Directory" wins whatever section it
// lies in, that a trailing separator is cut except from "/", that NULL in any case gives FALSE and
// the default, and that an empty value still counts as found. Each name becomes the generated
// test's name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Variants, IniTest,
    ::testing::Values(
        IniCase{"Plain", "[Ravlo]\nDirectory=/srv/ravlo/data\n", TRUE, "/srv/ravlo/data"},
        IniCase{"TrailingSeparator", "[Ravlo]\nDirectory=/srv/Data/\n", TRUE, "/srv/Data"},
        IniCase{"RootStaysRoot", "Directory=/\n", TRUE, "/"},
        IniCase{"NullUpper", "Directory=NULL\n", FALSE, "/opt/merin/velmor"},
        IniCase{"NullLower", "Directory=null\n", FALSE, "/opt/merin/velmor"},
        IniCase{"NullMixedWithSeparator", "Directory=Null/\n", FALSE, "/opt/merin/velmor"},
        IniCase{"EmptyValue", "Directory=\n", TRUE, ""},
        IniCase{"FirstOfTwoSections", "[Other]\nDirectory=/first\n[Ravlo]\nDirectory=/second\n",
                TRUE, "/first"},
        IniCase{"LongerKeyDoesNotMatch", "DirectoryX=/bad\nDirectory=/good\n", TRUE, "/good"},
        IniCase{"KeyIsCaseSensitive", "directory=/bad\n", FALSE, "/opt/merin/velmor"},
        IniCase{"NoFinalNewline", "Directory=/srv/data", TRUE, "/srv/data"},
        IniCase{"CrLfLineEnds", "[Ravlo]\r\nDirectory=/srv/data\r\n", TRUE, "/srv/data"},
        IniCase{"NoDirectoryLine", "[Ravlo]\nPath=/x\n", FALSE, "/opt/merin/velmor"},
        IniCase{"EmptyFile", "", FALSE, "/opt/merin/velmor"},
        IniCase{"BackslashesKept", "Directory=d:\\data\\\n", TRUE, "d:\\data\\"}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return info.param.name; });

TEST_F(DiscoveryTest, RestOfALongLineIsNoLineOfItsOwn) {
    // "; " plus 253 dashes is 255 characters, so "Directory=/evil" begins at character 256 of the
    // same line, past the 255 the reader keeps of a line; it must be dropped with that line, not
    // read as a line of its own.
    std::string content = "; " + std::string(253, '-') + "Directory=/evil\nDirectory=/good\n";
    std::string etc = Put("inidir", "RAVLO.INI", content);
    EnvGuard path("PATH", etc);
    EXPECT_TRUE(FindRavloData());
    EXPECT_STREQ(gpRavloData, "/good");
}

TEST_F(DiscoveryTest, IniOnThePathWinsOverTheFallback) {
    WriteFile(fallback_, "Directory=/from/fallback\n");
    std::string etc = Put("inidir", "RAVLO.INI", "Directory=/from/path\n");
    {
        EnvGuard path("PATH", etc);
        EXPECT_TRUE(FindRavloData());
        EXPECT_STREQ(gpRavloData, "/from/path");
    }
    // The guard's scope has ended and PATH is unset again, so only the fallback file can be found.
    EXPECT_TRUE(FindRavloData()); // not on the path: the fallback
    EXPECT_STREQ(gpRavloData, "/from/fallback");
    fs::remove(fallback_);
    // With the fallback gone, FALSE comes back and the buffer holds the default directory.
    EXPECT_FALSE(FindRavloData()); // nowhere
    EXPECT_STREQ(gpRavloData, "/opt/merin/velmor");
}

TEST_F(DiscoveryTest, IniThatCannotBeOpenedForUpdateCountsAsMissing) {
    std::string etc = Put("inidir", "RAVLO.INI", "Directory=/srv/data\n");
    EnvGuard path("PATH", etc);
    // The first open fails with EACCES; since the file is opened for update, a file that plainly
    // exists is then treated as absent.
    FsInjectFault(FS_OPEN, 1, EACCES); // as a write-protected file is refused
    EXPECT_FALSE(FindRavloData());
    EXPECT_STREQ(gpRavloData, "/opt/merin/velmor");
    if (geteuid() != 0) { // root may write anything: the real refusal needs another user
        // Taking away write permission gives the refusal from the file system itself rather than
        // from the injected fault.
        chmod((etc + "/RAVLO.INI").c_str(), 0444);
        EXPECT_FALSE(FindRavloData());
        EXPECT_STREQ(gpRavloData, "/opt/merin/velmor");
    }
}

// A failed data search leaves the program directory found before it untouched.
TEST_F(DiscoveryTest, MissingDataDirectoryLeavesTheProgramDirectory) {
    std::string bin = Put("bin", "RAVLO.EXE");
    EnvGuard path("PATH", bin);
    EXPECT_TRUE(FindRavloProgram());
    EXPECT_FALSE(FindRavloData());
    EXPECT_EQ(std::string(gpRavloProgram), bin);
    EXPECT_STREQ(gpRavloData, "/opt/merin/velmor");
}

TEST(GetPrivateProfileString, NeverWritesMoreThanTheRoomGiven) {
    ScratchDir dir;
    std::string ini = dir / "RAVLO.INI";
    WriteFile(ini, "Directory=" + std::string(400, 'v') + "\n");
    char* small = static_cast<char*>(malloc(8)); // exact size: the sanitizer sees any overrun
    GetPrivateProfileString("Ravlo", "Directory", "default-too-long", small, 8, ini.c_str());
    // Eight bytes hold seven characters and the terminating NUL, both for a value read from the
    // file and for the default when the file is missing.
    EXPECT_STREQ(small, "vvvvvvv");
    GetPrivateProfileString("Ravlo", "Directory", "default-too-long", small, 8,
                            (dir / "missing").c_str());
    EXPECT_STREQ(small, "default");
    free(small);

    char buf[256];
    // The file has no [Ravlo] section line, yet the key is found; "Directory=" takes 10 of the 255
    // characters kept, leaving 245 for the value.
    GetPrivateProfileString("Ravlo", "Directory", "NULL", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf), std::string(245, 'v')); // the first 255 characters of the line
}

TEST(IsRavloRunning, TrueWhileAProcessNamedRavloxRuns) {
    ScratchDir dir;
    std::string exe = dir / "RAVLOX";
    // A copy of sleep under the name RAVLOX gives a process of that name that waits quietly for 60
    // seconds.
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(exe.c_str(), "RAVLOX", "60", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit leaves at once without running the test framework's
        // cleanup in the child.
        _exit(127);
    }
    bool running = false; // the child may need a moment to become RAVLOX
    // Polls for at most 200 × 10 ms, that is 2 seconds.
    for (int i = 0; i < 200 && !running; ++i) {
        running = IsRavloRunning();
        if (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(running);
    kill(pid, SIGKILL);
    // waitpid reaps the killed child, so it no longer stays in the process table.
    waitpid(pid, nullptr, 0);
    bool stopped = false; // another test of the suite may run a RAVLOX of its own for a while
    // Polls for at most 500 × 10 ms, that is 5 seconds.
    for (int i = 0; i < 500 && !stopped; ++i) {
        stopped = !IsRavloRunning();
        if (!stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stopped);
}
