// The file operations: fault injection (the armed call fails with its error,
// the calls around it go through), and the opens of the installer's own files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/fileops.h"

TEST(FileOps, NthRenameFailsWithChosenErrorOthersSucceed) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("fileops_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string a = (dir / "a").string(), b = (dir / "b").string();
    FILE* f = FsOpen(a.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    FsClose(f);

    FsResetFaults();
    FsInjectFault(FS_RENAME, 2, EXDEV);
    EXPECT_EQ(FsRename(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(FsRename(b.c_str(), a.c_str()), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_TRUE(fs::exists(b));
    EXPECT_EQ(FsRename(b.c_str(), a.c_str()), 0);
    EXPECT_EQ(FsCallCount(FS_RENAME), 3u);
    FsResetFaults();
    fs::remove_all(dir);
}

// ---- The installer's own files: every kind of entry a name can have, opened
// each way. Only a plain file is used (and, to be written, only a file's only
// name); nothing is written through a link, and a FIFO is never waited on.

#include <sys/stat.h>

#include "support/scratch_dir.h"

namespace {

enum Kind { MISSING, PLAIN, HARD_LINK, LINK_TO_FILE, DANGLING_LINK, LINK_TO_DIR, DIRECTORY, FIFO };
const char* const kKindNames[] = {"missing",        "plain file",    "hard link",
                                  "link to a file", "dangling link", "link to a folder",
                                  "directory",      "FIFO"};

// What an open of one kind must give: opened (with its content), or refused.
struct Want {
    bool opened;
    FsRefusal refusal;
};

} // namespace

TEST(FileOpsPlain, EachKindOfEntryIsOpenedOnlyWhenItIsAPlainFile) {
    const std::vector<std::pair<const char*, std::function<FILE*(const char*, FsRefusal*)>>> ops = {
        {"read", [](const char* p, FsRefusal* r) { return FsOpenPlain(p, FS_PLAIN_READ, r); }},
        {"update", [](const char* p, FsRefusal* r) { return FsOpenPlain(p, FS_PLAIN_UPDATE, r); }},
        {"append", [](const char* p, FsRefusal* r) { return FsOpenPlain(p, FS_PLAIN_APPEND, r); }},
        {"keep", [](const char* p, FsRefusal* r) { return FsOpenPlain(p, FS_PLAIN_KEEP, r); }},
        {"fresh", [](const char* p, FsRefusal* r) { return FsCreateFresh(p, r); }},
    };
    const Want no = {false, FS_REFUSED_NONE}, yes = {true, FS_REFUSED_NONE},
               sym = {false, FS_REFUSED_SYMLINK}, dir = {false, FS_REFUSED_DIRECTORY},
               special = {false, FS_REFUSED_SPECIAL}, linked = {false, FS_REFUSED_LINKED};
    // [op][kind]; a fresh file replaces every kind of name but a directory.
    const Want want[5][8] = {
        {no, yes, yes, sym, sym, sym, dir, special},
        {no, yes, linked, sym, sym, sym, dir, special},
        {yes, yes, linked, sym, sym, sym, dir, special},
        {yes, yes, linked, sym, sym, sym, dir, special},
        {yes, yes, yes, yes, yes, yes, dir, yes},
    };
    for (size_t op = 0; op < ops.size(); ++op) {
        for (int kind = MISSING; kind <= FIFO; ++kind) {
            const std::string row = std::string(ops[op].first) + " of a " + kKindNames[kind];
            ScratchDir dir;
            const std::string outside = dir / "outside", name = dir / "NAME";
            WriteFile(outside, "outside content\n");
            std::filesystem::create_directory(dir / "folder");
            switch (kind) {
            case PLAIN:
                WriteFile(name, "own content\n");
                break;
            case HARD_LINK:
                ASSERT_EQ(link(outside.c_str(), name.c_str()), 0);
                break;
            case LINK_TO_FILE:
                std::filesystem::create_symlink(outside, name);
                break;
            case DANGLING_LINK:
                std::filesystem::create_symlink(dir / "nothing", name);
                break;
            case LINK_TO_DIR:
                std::filesystem::create_symlink(dir / "folder", name);
                break;
            case DIRECTORY:
                std::filesystem::create_directory(name);
                break;
            case FIFO:
                ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
                break;
            default:
                break;
            }
            FsRefusal refusal = FS_REFUSED_LINKED;
            FILE* f = ops[op].second(name.c_str(), &refusal);
            const Want w = want[op][kind];
            EXPECT_EQ(f != nullptr, w.opened) << row;
            EXPECT_EQ(refusal, w.refusal) << row;
            if (f) {
                std::fputs("written\n", f);
                FsClose(f);
            }
            EXPECT_EQ(ReadFile(outside), "outside content\n") << row;
            EXPECT_FALSE(std::filesystem::exists(dir / "nothing")) << row;
            EXPECT_TRUE(std::filesystem::is_empty(dir / "folder")) << row;
            if (op == 4 && kind != DIRECTORY) { // the name is a new plain file
                EXPECT_EQ(ReadFile(name), "written\n") << row;
            }
        }
    }
}

// A name that is still the file behind a stream is removed; one whose file was
// replaced meanwhile is not.
TEST(FileOpsPlain, RemoveSameRemovesOnlyTheFileItWasGiven) {
    ScratchDir dir;
    const std::string name = dir / "LOG";
    WriteFile(name, "first\n");
    FsRefusal refusal;
    FILE* f = FsOpenPlain(name.c_str(), FS_PLAIN_READ, &refusal);
    ASSERT_NE(f, nullptr);
    std::filesystem::remove(name);
    WriteFile(name, "another file under the name\n");
    EXPECT_EQ(FsRemoveSame(name.c_str(), f), -1);
    EXPECT_EQ(ReadFile(name), "another file under the name\n");
    FsClose(f);
    f = FsOpenPlain(name.c_str(), FS_PLAIN_READ, &refusal);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FsRemoveSame(name.c_str(), f), 0);
    EXPECT_FALSE(std::filesystem::exists(name));
    FsClose(f);
}

// Links on the way to a name below a directory are found; missing folders are
// no obstacle (they are made when needed).
TEST(FileOpsPlain, LinkOnTheWayIsFoundInEveryPartButTheLast) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path() / "base" / "a" / "b");
    std::filesystem::create_directory(dir.Path() / "elsewhere");
    std::filesystem::create_directory_symlink(dir.Path() / "elsewhere",
                                              dir.Path() / "base" / "a" / "link");
    WriteFile(dir / "base/a/file", "x");
    const std::string base = dir / "base";
    char at[256];
    EXPECT_EQ(FsLinkOnTheWay(base.c_str(), "a/b/NAME.TXT", at, sizeof at), 0);
    EXPECT_EQ(FsLinkOnTheWay(base.c_str(), "a/new/deeper/NAME.TXT", at, sizeof at), 0);
    EXPECT_EQ(FsLinkOnTheWay(base.c_str(), "a/link", at, sizeof at), 0); // the last part itself
    EXPECT_EQ(FsLinkOnTheWay(base.c_str(), "a/link/NAME.TXT", at, sizeof at), ELOOP);
    EXPECT_EQ(std::string(at), base + "/a/link");
    EXPECT_EQ(FsLinkOnTheWay(base.c_str(), "a/file/NAME.TXT", at, sizeof at), ENOTDIR);
    EXPECT_EQ(std::string(at), base + "/a/file");
}
