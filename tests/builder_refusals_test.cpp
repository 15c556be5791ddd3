// mkupgrade build refuses release trees that the installer could not carry both
// ways: each refusal is one line naming the path and the cause, exit code 2,
// and no installer written. Names that differ only in letter case are two
// files, as they are to the installer on Linux.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Writes a file (and its folders) with a fixed modification time.
void Put(const fs::path& p, const std::string& content, time_t mtime = 1600000000) {
    fs::create_directories(p.parent_path());
    WriteFile(p.string(), content);
    struct utimbuf t {
        mtime, mtime
    };
    utime(p.c_str(), &t);
}

// Two small releases whose reference file changes.
void BaseTrees(const fs::path& root) {
    Put(root / "v1/program/RAVLO.EXE", "release one of the program");
    Put(root / "v2/program/RAVLO.EXE", "release two of the program", 1650000000);
    Put(root / "v1/data/notes.txt", "notes");
    Put(root / "v2/data/notes.txt", "notes");
}

struct ToolRun {
    int code;
    std::string out, err;
};

// Runs mkupgrade with args (a shell word list); prefix goes before the program.
ToolRun Mkupgrade(const fs::path& work, const std::string& args, const std::string& prefix = "") {
    std::string cmd = prefix + std::string(UPRAVLO_BIN_DIR) + "/mkupgrade " + args + " > " +
                      (work / "out.txt").string() + " 2> " + (work / "err.txt").string();
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile((work / "out.txt").string()),
            ReadFile((work / "err.txt").string())};
}

std::string BuildArgs(const fs::path& root, const std::string& output) {
    return "build --quiet --old '" + (root / "v1").string() + "' --new '" + (root / "v2").string() +
           "' -o '" + output + "'";
}

// The refusal: exit 2, one line that holds the path's tail and the cause.
void ExpectRefused(const ToolRun& r, const std::string& where, const std::string& cause,
                   const char* name) {
    EXPECT_EQ(r.code, 2) << name << ": " << r.err;
    EXPECT_NE(r.err.find(where), std::string::npos) << name << ": " << r.err;
    EXPECT_NE(r.err.find(cause), std::string::npos) << name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
}

} // namespace

TEST(BuilderRefusals, TreesTheInstallerCannotCarryAreRefusedWithPathAndCause) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make; // changes the base trees under root
        const char* where;                         // tail of the path named
        const char* cause;
    } cases[] = {
        {"file in the old release, directory in the new",
         [](const fs::path& r) {
             Put(r / "v1/program/lib", "a file");
             Put(r / "v2/program/lib/x.so", "a file in a folder");
         },
         "program/lib", "a file in the old release and a directory in the new one"},
        {"directory in the old release, file in the new",
         [](const fs::path& r) {
             Put(r / "v1/data/d/e/x", "deep");
             Put(r / "v2/data/d/e", "now a file");
         },
         "data/d/e", "a file in the new release and a directory in the old one"},
        {"temp file name in the program directory",
         [](const fs::path& r) { Put(r / "v2/program/UPTMP001.TMP", "x"); }, "UPTMP001.TMP",
         "temp files"},
        {"log name in the program directory",
         [](const fs::path& r) { Put(r / "v1/program/UPGRADE.LOG", "x"); }, "UPGRADE.LOG", "log"},
        {"log name as a directory",
         [](const fs::path& r) { Put(r / "v2/program/UPGRADE.LOG/inside", "x"); }, "UPGRADE.LOG",
         "log"},
        {"journal name", [](const fs::path& r) { Put(r / "v2/program/UPGRADE.JNL", "x"); },
         "UPGRADE.JNL", "journal"},
        {"lock name at the top of data",
         [](const fs::path& r) { Put(r / "v2/data/UPGRADE.LCK", "x"); }, "UPGRADE.LCK", "lock"},
        {"backup name in a subfolder",
         [](const fs::path& r) { Put(r / "v2/data/sub/NOTES001.QVK", "x"); }, "NOTES001.QVK",
         "backups"},
        {"staging name in a subfolder",
         [](const fs::path& r) { Put(r / "v1/program/sub/UPXFR002.TMP", "x"); }, "UPXFR002.TMP",
         "staging"},
        {"newline in a name", [](const fs::path& r) { Put(r / "v2/data/a\nb", "x"); }, "a\\x0ab",
         "control character"},
        {"escape in a folder's name", [](const fs::path& r) { Put(r / "v1/data/\x1b[31m/x", "x"); },
         "\\x1b[31m", "control character"},
        {"link to a file",
         [](const fs::path& r) {
             fs::create_symlink(r / "v2/program/RAVLO.EXE", r / "v2/program/link.exe");
         },
         "program/link.exe", "is a symbolic link"},
        {"link to a directory",
         [](const fs::path& r) { fs::create_directory_symlink(r / "v1/data", r / "v1/data/up"); },
         "data/up", "is a symbolic link"},
        {"dangling link",
         [](const fs::path& r) { fs::create_symlink("nowhere", r / "v2/data/gone"); }, "data/gone",
         "is a symbolic link"},
        {"a fifo", [](const fs::path& r) { mkfifo((r / "v2/data/pipe").c_str(), 0600); },
         "data/pipe", "not a regular file"},
    };
    ScratchDir dir;
    int row = 0;
    for (const Case& c : cases) {
        fs::path root = dir.Path() / ("row" + std::to_string(++row));
        BaseTrees(root);
        c.make(root);
        std::string output = (root / "setup").string();
        ToolRun r = Mkupgrade(root, BuildArgs(root, output));
        ExpectRefused(r, c.where, c.cause, c.name);
        EXPECT_FALSE(fs::exists(output)) << c.name;
    }
}

TEST(BuilderRefusals, AnOutputInsideATreeIsRefusedAndTheTreeKept) {
    ScratchDir dir;
    BaseTrees(dir.Path());
    const std::string target = dir / "v2/program/RAVLO.EXE";
    const std::string before = ReadFile(target);
    for (const std::string& output :
         {target, dir / "v1/setup", dir / "v2/../v1/program/new/setup"}) {
        ToolRun r = Mkupgrade(dir.Path(), BuildArgs(dir.Path(), output));
        ExpectRefused(r, output, "inside the release tree", output.c_str());
    }
    EXPECT_EQ(ReadFile(target), before);
    EXPECT_FALSE(fs::exists(dir / "v1/setup"));
    // Beside the trees it is fine.
    ToolRun r = Mkupgrade(dir.Path(), BuildArgs(dir.Path(), dir / "setup"));
    EXPECT_EQ(r.code, 0) << r.err;
}

// A directory that cannot be listed ended the scan as if the tree ended there,
// and every file behind it counted as removed. As root the test drops the
// capabilities that read any file (setpriv).
TEST(BuilderRefusals, UnreadableFilesAndDirectoriesAreRefused) {
    ScratchDir dir;
    std::string prefix;
    if (geteuid() == 0) {
        if (std::system("setpriv --bounding-set=-dac_override,-dac_read_search true "
                        ">/dev/null 2>&1") != 0)
            GTEST_SKIP() << "running as root, and setpriv cannot drop the capabilities that "
                            "read any file";
        prefix = "setpriv --bounding-set=-dac_override,-dac_read_search ";
    }
    struct Case {
        const char* name;
        const char* path; // made unreadable (mode 0)
        const char* where;
    } cases[] = {
        {"directory of the new release", "v2/data/locked", "data/locked"},
        {"directory of the old release", "v1/program/sub", "program/sub"},
        {"file of the new release only", "v2/data/locked/z.txt", "z.txt"},
        {"file of both releases", "v1/data/notes.txt", "notes.txt"},
    };
    int row = 0;
    for (const Case& c : cases) {
        fs::path root = dir.Path() / ("row" + std::to_string(++row));
        BaseTrees(root);
        Put(root / "v2/data/locked/z.txt", "behind the lock");
        Put(root / "v1/program/sub/y.txt", "behind the lock");
        Put(root / "v2/program/sub/y.txt", "behind the lock");
        // Behind the locked folder in the walk's order: without the refusal it
        // would count as removed.
        Put(root / "v2/data/zz.txt", "last");
        fs::permissions(root / c.path, fs::perms::none);
        std::string output = (root / "setup").string();
        ToolRun r = Mkupgrade(root, BuildArgs(root, output), prefix);
        ExpectRefused(r, c.where, "cannot be read (Permission denied)", c.name);
        EXPECT_FALSE(fs::exists(output)) << c.name;
        fs::permissions(root / c.path, fs::perms::owner_all);
    }
}

// Names that differ only in letter case are separate files on Linux, in one
// release and across the two.
TEST(BuilderRefusals, NamesDifferingOnlyInCaseAreSeparateFiles) {
    ScratchDir dir;
    BaseTrees(dir.Path());
    Put(dir.Path() / "v1/program/Readme.txt", "old spelling");
    Put(dir.Path() / "v2/program/README.TXT", "new spelling");
    Put(dir.Path() / "v2/data/a", "lower");
    Put(dir.Path() / "v2/data/A", "upper");
    std::string output = dir / "setup";
    ToolRun r = Mkupgrade(dir.Path(), BuildArgs(dir.Path(), output));
    ASSERT_EQ(r.code, 0) << r.err;
    r = Mkupgrade(dir.Path(), "inspect '" + output + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    // Readme.txt removed, README.TXT, a and A whole, RAVLO.EXE patched.
    EXPECT_NE(r.out.find("files:     5 (patched 1, whole 3, removed 1"), std::string::npos)
        << r.out;
}
