// File and path helpers: existence and size of a file, a path without its
// extension, the directories on the way to a file, and the current directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "installer/support/support.h"
#include "installer/utils.h"
#include "platform/fileops.h"
#include "platform/pm/pm.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Every entry under `root`, relative to it.
std::set<std::string> Entries(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(e.path(), root).string());
    return out;
}

} // namespace

TEST(GetFileName, CutsAtTheLastDotAnywhere) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/data/report.old.txt", "/data/report.old"},
        {"/data/readme", "/data/readme"},
        {"/a.b/file", "/a"},
        {"C:\\DATA\\REPORT.OLD.TXT", "C:\\DATA\\REPORT.OLD"},
        {"C:\\A.B\\FILE", "C:\\A"},
        {".profile", ""},
        {"", ""},
        {"trailing.", "trailing"},
    };
    for (const auto& c : cases) {
        char out[256];
        GetFileName(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(GetFileName, SameBufferAndOverlongPathsStayInBounds) {
    char buf[256] = "/x/y.z";
    GetFileName(buf, buf);
    EXPECT_STREQ(buf, "/x/y");

    std::string lng = std::string(300, 'a') + ".txt"; // the dot lies past 255 characters
    char out[256];
    GetFileName(lng.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(255, 'a'));
}

TEST(MakePath, CreatesEachDirectoryBeforeASeparatorAndNeverTheLastPart) {
    const struct {
        const char* path;
        std::set<std::string> created;
    } cases[] = {
        {"a/b/f.txt", {"a", "a/b"}},
        {"a/b/", {"a", "a/b"}},
        {"a/b", {"a"}},
        {"f.txt", {}},
        {"a\\b\\f.txt", {"a", "a\\b"}}, // '\' separates too; the name keeps it as written
        {"a//b/f", {"a", "a/b"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        CwdGuard cwd;
        fs::current_path(dir.Path());
        EXPECT_TRUE(MakePath(c.path));
        EXPECT_EQ(Entries(dir.Path()), c.created) << c.path;
    }
}

TEST(MakePath, AbsolutePathsDrivePrefixesAndExistingDirectories) {
    ScratchDir dir;
    CwdGuard cwd;
    fs::current_path(dir.Path());

    EXPECT_TRUE(MakePath((dir / "x/y/z.txt").c_str()));
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"x", "x/y"}));
    EXPECT_TRUE(MakePath((dir / "x/y/z.txt").c_str())); // all there: nothing changes
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"x", "x/y"}));

    fs::remove_all(dir / "x");
    fs::create_directory(dir / "C:");
    EXPECT_TRUE(MakePath("C:/a/b")); // "C:/" is a drive prefix: only C:/a is made
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"C:", "C:/a"}));

    fs::remove_all(dir / "C:");
    WriteFile(dir / "file", "");
    EXPECT_TRUE(MakePath("file/sub/x")); // a prefix that is no directory: passed over
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"file"}));
}

TEST(MakePath, PathLongerThan255CharactersCreatesNothing) {
    ScratchDir dir;
    CwdGuard cwd;
    fs::current_path(dir.Path());
    std::string lng = "d/" + std::string(300, 'e') + "/f";
    EXPECT_TRUE(MakePath(lng.c_str()));
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

// The maker of one run: the same folders as MakePath, each folder's way walked
// once (a second file in a folder makes no file-system call), folders on the way
// to a link made as MakePath makes them (the link itself is left as it is).
TEST(PathMaker, MakesWhatMakePathMakesOncePerFolder) {
    ScratchDir dir;
    CwdGuard cwd;
    fs::current_path(dir.Path());
    PathMaker maker;
    maker.Make("a/b/c/f1");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a", "a/b", "a/b/c"}));
    unsigned long before = FsOperationCount();
    maker.Make("a/b/c/f2");
    maker.Make("a/b/c/f3");
    EXPECT_EQ(FsOperationCount(), before); // its folders are known: no call at all
    maker.Make("a/b/d/f");
    maker.Make("top.txt");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a", "a/b", "a/b/c", "a/b/d"}));
    EXPECT_EQ(FsOperationCount(), before + 3); // a, a/b (there) and a/b/d

    // A folder reached through a symbolic link: the link stays a link.
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    maker.Make("link/sub/f");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    PathMaker fresh;
    fresh.Make("a/b/c/f1"); // a new maker walks the way again
    EXPECT_EQ(FsOperationCount(), before + 3 + 2 + 3);
}

TEST(IsValidDirectory, OnlyExistingDirectoriesAndTheCurrentOneStays) {
    ScratchDir dir;
    CwdGuard cwd;
    fs::create_directories(dir / "sub");
    fs::create_directories(dir.Path() / std::string(200, 'l') / std::string(100, 'm'));
    WriteFile(dir / "file", "x");
    fs::current_path(dir / "sub");
    const std::string before = fs::current_path().string();
    const struct {
        std::string path;
        BOOL valid;
    } cases[] = {
        {dir / "sub", TRUE},
        {dir.Path().string(), TRUE},
        {"..", TRUE},
        {"/", TRUE},
        {"", FALSE},
        {dir / "file", FALSE},
        {dir / "missing", FALSE},
        {dir / (std::string(200, 'l') + "/" + std::string(100, 'm')), FALSE}, // > 255 characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidDirectory(c.path.c_str()), c.valid) << c.path;
        EXPECT_EQ(fs::current_path().string(), before) << c.path;
    }
}

TEST(GetCurrentDirectory, AbsolutePathOrEmptyWhenItDoesNotFit) {
    ScratchDir dir;
    CwdGuard cwd;
    fs::current_path(dir.Path());
    const std::string here = fs::current_path().string();
    char buf[259];
    EXPECT_TRUE(GetCurrentDirectory(sizeof buf, buf));
    EXPECT_EQ(std::string(buf), here);

    char small[8] = "garbage";
    EXPECT_TRUE(GetCurrentDirectory(sizeof small, small));
    EXPECT_STREQ(small, ""); // never a cut path

    fs::current_path("/");
    EXPECT_TRUE(GetCurrentDirectory(sizeof buf, buf));
    EXPECT_STREQ(buf, "/");
}

// A window with one entry field (id 1005), as the wizard's directory fields.
class CheckDlgItemDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        dlg_ = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", 0, 0, 0, 200, 100, NULLHANDLE, HWND_TOP,
                               400, nullptr, nullptr);
        ASSERT_NE(dlg_, NULLHANDLE);
        field_ = WinCreateWindow(dlg_, WC_ENTRYFIELD, "", 0, 0, 0, 100, 20, dlg_, HWND_TOP, 1005,
                                 nullptr, nullptr);
        ASSERT_NE(field_, NULLHANDLE);
        fs::current_path(dir_.Path());
    }
    void TearDown() override {
        WinDestroyWindow(dlg_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND dlg_ = NULLHANDLE, field_ = NULLHANDLE;
    ScratchDir dir_;
    CwdGuard cwd_;
};

TEST_F(CheckDlgItemDirTest, FieldTextLandsInTheBufferAndNamesADirectory) {
    fs::create_directories(dir_ / "Program Files");
    WriteFile(dir_ / "file", "x");
    const fs::path before = fs::current_path();
    const struct {
        std::string text;
        BOOL valid;
        std::string buffer; // what lpDir holds afterwards
    } cases[] = {
        {dir_ / "Program Files", TRUE, dir_ / "Program Files"},
        {dir_ / "file", FALSE, dir_ / "file"},
        {dir_ / "missing", FALSE, dir_ / "missing"},
        {std::string(300, 'x'), FALSE, std::string(255, 'x')}, // at most 255 characters
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WinSetWindowText(field_, c.text.c_str()));
        char buf[257];
        EXPECT_EQ(CheckDlgItemDir(dlg_, 1005, buf), c.valid) << c.text;
        EXPECT_EQ(std::string(buf), c.buffer);
        EXPECT_EQ(fs::current_path(), before);
    }
}

TEST_F(CheckDlgItemDirTest, EmptyOrMissingFieldIsFalse) {
    const fs::path before = fs::current_path();
    char buf[257] = "";
    EXPECT_FALSE(CheckDlgItemDir(dlg_, 1005, buf)); // empty field
    EXPECT_FALSE(CheckDlgItemDir(dlg_, 1008, buf)); // no such field
    EXPECT_FALSE(CheckDlgItemDir(NULLHANDLE, 1005, buf));
    EXPECT_EQ(fs::current_path(), before);
}

TEST(DoesFileExist, OnlyFilesThatOpenForReading) {
    ScratchDir dir;
    WriteFile(dir / "present", "x");
    WriteFile(dir / "empty", "");
    EXPECT_TRUE(DoesFileExist((dir / "present").c_str()));
    EXPECT_TRUE(DoesFileExist((dir / "empty").c_str()));
    EXPECT_FALSE(DoesFileExist((dir / "missing").c_str()));
    EXPECT_FALSE(DoesFileExist(dir.Path().c_str())); // a directory is no file

    FsResetFaults();
    FsInjectFault(FS_OPEN, 1, EACCES); // kept from being opened
    EXPECT_FALSE(DoesFileExist((dir / "present").c_str()));
    FsResetFaults();
}

TEST(GetFileSize2, SizeOfTheStreamWhichEndsAtItsStart) {
    EXPECT_EQ(GetFileSize2(nullptr), 0u);
    ScratchDir dir;
    WriteFile(dir / "f", std::string(1234, 'q'));
    FILE* f = fopen((dir / "f").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 600, SEEK_SET), 0);
    EXPECT_EQ(GetFileSize2(f), 1234u);
    EXPECT_EQ(ftell(f), 0);
    EXPECT_EQ(fgetc(f), 'q');
    fclose(f);
}

TEST(GetFileSize3, SizeOrZeroForMissingEmptyOrDirectory) {
    ScratchDir dir;
    WriteFile(dir / "f", std::string(1234, 'q'));
    WriteFile(dir / "empty", "");
    EXPECT_EQ(GetFileSize3((dir / "f").c_str()), 1234u);
    EXPECT_EQ(GetFileSize3((dir / "empty").c_str()), 0u);
    EXPECT_EQ(GetFileSize3((dir / "missing").c_str()), 0u);
    EXPECT_EQ(GetFileSize3(dir.Path().c_str()), 0u);
}
