// The engine's small parts: destination, temp and backup names, moves that
// replace their target also across file systems, and the message pump.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

#include "support/scratch_dir.h"

#include "installer/externs.h"
#include "installer/engine/file_moves.h"
#include "installer/engine/product_path.h"
#include "installer/utils.h"
#include "platform/fileops.h"
#include "platform/pm/pm.h"

namespace {

// Each case first fills out with "x", so an expected empty path shows that BuildProductPath clears
// its output whenever it fails. gpSystem is set per case because only the kind-3 cases depend on
// it.
TEST(ProductPath, DestinationByDirectoryKind) {
    // The data directory keeps its backslash as given, while the name's backslashes become
    // slashes: "SUB\\NAME.EXT" under kind 2 gives "/srv/ra.vlo\\data/SUB/NAME.EXT".
    char data[DIRBUF_SIZE] = "/srv/ra.vlo\\data";
    char system[DIRBUF_SIZE] = "/sys/dir";
    gpRavloData = data;
    struct Case {
        const char* name;
        // Kind 1 leaves the name relative to the program directory, kind 2 joins it to gpRavloData
        // and kind 3 joins it to gpSystem.
        ULONG dir;
        bool withSystem;
        int result;
        const char* path;
    } cases[] = {
        {"RAVLO.EXE", 1, false, PATH_OK, "RAVLO.EXE"},
        {"SUB\\NAME.EXT", 2, false, PATH_OK, "/srv/ra.vlo\\data/SUB/NAME.EXT"},
        {"A\\B\\C", 9, false, PATH_OK, "A/B/C"}, // any other kind is the program directory
        {"LIB.DLL", 3, true, PATH_OK, "/sys/dir/LIB.DLL"},
        {"LIB.DLL", 3, false, PATH_NO_DIR, ""},
        {"..\\X", 1, false, PATH_UNSAFE, ""},
        {"SUB\\.", 2, false, PATH_UNSAFE, ""},
        {"SUB/", 2, false, PATH_UNSAFE, ""},
        {"", 1, false, PATH_UNSAFE, ""},
    };
    for (const Case& c : cases) {
        gpSystem = c.withSystem ? system : nullptr;
        char out[PATHBUF_SIZE] = "x";
        EXPECT_EQ(BuildProductPath(c.name, c.dir, out), c.result) << c.name;
        EXPECT_STREQ(out, c.path) << c.name;
    }
    std::string longName(255 - std::strlen(data), 'n'); // data, '/' and the name: 256
    char out[PATHBUF_SIZE];
    EXPECT_EQ(BuildProductPath(longName.c_str(), 2, out), PATH_TOO_LONG);
    // data is 16 characters, so the first name of 239 makes 256 and is refused. One character
    // fewer makes exactly 255, which is the longest path accepted.
    longName.pop_back();
    EXPECT_EQ(BuildProductPath(longName.c_str(), 2, out), PATH_OK);
    EXPECT_EQ(std::strlen(out), 255u);
    // Without gpRavloData, a data-kind name fails like a system-kind name without gpSystem. Both
    // globals are cleared at the end so they do not leak into later tests.
    gpRavloData = nullptr;
    EXPECT_EQ(BuildProductPath("X", 2, out), PATH_NO_DIR);
    gpSystem = nullptr;
}

// Numbers are padded to three digits and widened rather than cut, as 7 gives 007 and 1000 gives
// 1000. The largest file index still yields a whole name.
TEST(ProductPath, TempAndBackupNames) {
    char out[PATHBUF_SIZE];
    BuildTempName(7, out);
    EXPECT_STREQ(out, "UPTMP007.TMP");
    BuildTempName(100, out);
    EXPECT_STREQ(out, "UPTMP100.TMP");
    BuildTempName(1000, out);
    EXPECT_STREQ(out, "UPTMP1000.TMP");
    BuildTempName(RC_MAX_FILES, out);
    EXPECT_STREQ(out, "UPTMP64535.TMP");
    // Only the last extension of the final component is replaced, by the padded number and ".QVK":
    // "x.tar.gz" with 1 gives "x.tar001.QVK". Dots in directory names such as "A.B" or ".ravlo"
    // are left alone.
    struct Case {
        const char* dest;
        ULONG k;
        const char* backup;
    } cases[] = {
        {"/d/SUB/NAME.EXT", 7, "/d/SUB/NAME007.QVK"},
        {"README.TXT", 12, "README012.QVK"},
        {"x.tar.gz", 1, "x.tar001.QVK"},
        {"/home/u/.ravlo/FILE", 3, "/home/u/.ravlo/FILE003.QVK"}, // stays beside its file
        {"A.B/FILE", 511, "A.B/FILE511.QVK"},
        {"A.B/FILE.X", 1000, "A.B/FILE1000.QVK"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(BuildBackupName(c.dest, c.k, out)) << c.dest;
        EXPECT_STREQ(out, c.backup);
    }
    // 250 f's plus ".EXT" fit, but dropping ".EXT" and adding "001.QVK" (7 characters) gives 257.
    // That is refused and out is cleared, while 248 + 7 = 255 is accepted.
    std::string dest(250, 'f');
    EXPECT_FALSE(BuildBackupName((dest + ".EXT").c_str(), 1, out)); // 250 + "001.QVK" > 255
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(BuildBackupName(std::string(248, 'f').c_str(), 1, out));
}

// Each test runs with a fresh scratch directory as its working directory. cwd_ is declared after
// dir_, so it is destroyed before the directory goes.
class Moves : public ::testing::Test {
  protected:
    void SetUp() override {
        FsResetFaults();
        cwd_.emplace();
        std::filesystem::current_path(dir_.Path());
        std::filesystem::create_directory("to");
        WriteFile("from", "new content");
        // The source's mode 0751 and its times of 1000000000 seconds are what the
        // cross-file-system test looks for on the copy.
        chmod("from", 0751);
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, "from", times, 0);
        WriteFile("to/file", "old content");
    }
    void TearDown() override { FsResetFaults(); }

    ScratchDir dir_;
    std::optional<CwdGuard> cwd_;
};

// The injected EXDEV makes the first rename fail as if across file systems. MoveReplacing then
// copies into "to/UPXFR005.TMP", named by the index 5, and renames that over the target. This is
// the second rename counted, and it leaves no source and no staging file behind.
TEST_F(Moves, AcrossFileSystemsTheTargetGetsAFlushedCopyWithModeAndTimes) {
    FsInjectFault(FS_RENAME, 1, EXDEV);
    EXPECT_EQ(MoveReplacing("from", "to/file", 5), 0);
    EXPECT_EQ(ReadFile("to/file"), "new content");
    struct stat st;
    ASSERT_EQ(stat("to/file", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_FALSE(std::filesystem::exists("from"));
    EXPECT_FALSE(std::filesystem::exists("to/UPXFR005.TMP"));
    EXPECT_EQ(FsCallCount(FS_RENAME), 2u);
}

// Each case fails one of the first two opens or one of the first three writes with EIO. The error
// must come back unchanged, with target and source intact and the staging file gone.
TEST_F(Moves, AFailedCopyLeavesTargetAndSourceAsTheyWere) {
    struct Case {
        FsOp op;
        unsigned long n;
    } cases[] = {{FS_OPEN, 1}, {FS_OPEN, 2}, {FS_WRITE, 1}, {FS_WRITE, 2}, {FS_WRITE, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.n));
        FsResetFaults();
        FsInjectFault(FS_RENAME, 1, EXDEV);
        FsInjectFault(c.op, c.n, EIO);
        EXPECT_EQ(MoveReplacing("from", "to/file", 5), EIO);
        EXPECT_EQ(ReadFile("to/file"), "old content");
        EXPECT_EQ(ReadFile("from"), "new content");
        EXPECT_FALSE(std::filesystem::exists("to/UPXFR005.TMP"));
    }
}

// The staging name of a copy across file systems is the installer's own: what
// lies under it (a link to a file elsewhere, a hard link, a FIFO) loses the
// name, and the copy is made in a new file, never written through it; a source
// that is a link is not copied.
TEST_F(Moves, AcrossFileSystemsNothingIsWrittenThroughTheStagingName) {
    WriteFile("elsewhere", "not the installer's\n");
    // Kind 0 puts a symbolic link under the staging name, kind 1 a hard link to "elsewhere" and
    // kind 2 a FIFO.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        WriteFile("from", "new content");
        WriteFile("to/file", "old content");
        std::filesystem::remove("to/UPXFR005.TMP");
        if (kind == 0)
            std::filesystem::create_symlink(std::filesystem::absolute("elsewhere"),
                                            "to/UPXFR005.TMP");
        else if (kind == 1)
            ASSERT_EQ(link("elsewhere", "to/UPXFR005.TMP"), 0);
        else
            ASSERT_EQ(mkfifo("to/UPXFR005.TMP", 0644), 0);
        FsResetFaults();
        FsInjectFault(FS_RENAME, 1, EXDEV);
        EXPECT_EQ(MoveReplacing("from", "to/file", 5), 0);
        EXPECT_EQ(ReadFile("to/file"), "new content");
        EXPECT_EQ(ReadFile("elsewhere"), "not the installer's\n");
        // symlink_status checks the name itself, so a leftover link counts even when its target
        // exists.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("to/UPXFR005.TMP")));
        if (HasFailure())
            return; // a FIFO after a failure: an open that writes through it would wait
    }
    std::filesystem::create_symlink(std::filesystem::absolute("elsewhere"), "linked");
    FsResetFaults();
    FsInjectFault(FS_RENAME, 1, EXDEV);
    // A linked source is refused with ELOOP, and to/file keeps what the last pass of the loop
    // wrote.
    EXPECT_EQ(MoveReplacing("linked", "to/file", 5), ELOOP);
    EXPECT_EQ(ReadFile("to/file"), "new content");
}

// MoveNoReplace reports EEXIST without touching the target, and a missing source gives ENOENT.
TEST_F(Moves, NoReplaceRefusesAnExistingTarget) {
    EXPECT_EQ(MoveNoReplace("from", "to/file", 1), EEXIST);
    EXPECT_EQ(ReadFile("to/file"), "old content");
    EXPECT_EQ(MoveNoReplace("from", "to/other", 1), 0);
    EXPECT_EQ(ReadFile("to/other"), "new content");
    EXPECT_EQ(MoveReplacing("missing", "to/file", 1), ENOENT);
}

// A bare name yields "." and a name at the root yields "/", so the result is never empty.
TEST(DirectoryOf, PathsAndBareNames) {
    EXPECT_EQ(DirectoryOf("a/b/c"), "a/b");
    EXPECT_EQ(DirectoryOf("/c"), "/");
    EXPECT_EQ(DirectoryOf("c"), ".");
}

// The static vector lets PumpProc, a plain window procedure with no context, record what it
// handled.
std::vector<ULONG>& Handled() {
    static std::vector<ULONG> v;
    return v;
}

// Only messages from WM_USER up are recorded, so messages the window system sends on its own leave
// the lists unchanged.
MRESULT PumpProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    if (msg >= WM_USER) {
        Handled().push_back(msg);
        if (LONGFROMMP(mp1) == 1) // posts itself again, for ever
            WinPostMsg(hwnd, msg, mp1, nullptr);
    }
    return nullptr;
}

TEST(CheckMsgQueue, DispatchesWaitingMessagesAndLeavesTheQuitMessage) {
    WinRegisterClass(NULLHANDLE, "PUMPTEST", PumpProc, 0, 0);
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "PUMPTEST", "", 0, 0, 0, 1, 1, HWND_DESKTOP, HWND_TOP,
                                1, nullptr, nullptr);
    ASSERT_NE(hwnd, NULLHANDLE);
    QMSG q;
    // The queue is drained first so that messages from window creation do not reach CheckMsgQueue.
    while (WinPeekMsg(ghab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) {
    }

    Handled().clear();
    WinPostMsg(hwnd, WM_USER + 1, nullptr, nullptr);
    WinPostMsg(hwnd, WM_USER + 2, nullptr, nullptr);
    // With no WM_QUIT waiting, CheckMsgQueue dispatches each message in posting order and returns
    // true.
    EXPECT_TRUE(CheckMsgQueue());
    EXPECT_EQ(Handled(), (std::vector<ULONG>{WM_USER + 1, WM_USER + 2}));

    Handled().clear();
    WinPostMsg(hwnd, WM_USER + 3, nullptr, nullptr);
    WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
    WinPostMsg(hwnd, WM_USER + 4, nullptr, nullptr);
    // At WM_QUIT it returns false before WM_USER + 4 is dispatched and leaves WM_QUIT queued, as
    // the peek without removal shows.
    EXPECT_FALSE(CheckMsgQueue());
    EXPECT_EQ(Handled(), (std::vector<ULONG>{WM_USER + 3}));
    ASSERT_TRUE(WinPeekMsg(ghab, &q, NULLHANDLE, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(q.msg, static_cast<ULONG>(WM_QUIT));
    while (WinPeekMsg(ghab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) {
    }

    // A window that posts itself a new message for each one it gets does not
    // keep the pump from returning.
    Handled().clear();
    // mp1 of 1 makes every dispatch post a new message. CheckMsgQueue still returns after more
    // than 100 of them, so it stops at some bound rather than waiting for an empty queue.
    WinPostMsg(hwnd, WM_USER + 5, MPFROMLONG(1), nullptr);
    EXPECT_TRUE(CheckMsgQueue());
    EXPECT_GT(Handled().size(), 100u);
    // The last reposted message is removed so that it cannot reach later tests.
    while (WinPeekMsg(ghab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) {
    }
    WinDestroyWindow(hwnd);
}

} // namespace
