// What platform/file_status.h tells of a name: a link looked at or followed,
// the permission bits and file system as the installer copies and compares
// them, and a small file read whole with everything but a plain file refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "platform/file_status.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class FileStatus : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(Name("file")) << "four";
        fs::create_directory(Name("dir"));
        fs::create_symlink(Name("file"), Name("to_file"));
        fs::create_symlink(Name("dir"), Name("to_dir"));
        fs::create_symlink(Name("missing"), Name("dangling"));
        ASSERT_EQ(mkfifo(Name("fifo").c_str(), 0600), 0);
    }
    std::string Name(const char* leaf) const { return (dir_.Path() / leaf).string(); }

    ScratchDir dir_;
};

// A link is followed only when asked; a dangling one exists only as itself.
TEST_F(FileStatus, ALinkIsLookedAtOrFollowed) {
    struct Case {
        const char* name;
        bool bFollow;
        int result;
        FsKind kind;
    } cases[] = {
        {"file", false, 0, FS_KIND_FILE},       {"file", true, 0, FS_KIND_FILE},
        {"dir", false, 0, FS_KIND_DIRECTORY},   {"to_file", false, 0, FS_KIND_OTHER},
        {"to_file", true, 0, FS_KIND_FILE},     {"to_dir", false, 0, FS_KIND_OTHER},
        {"to_dir", true, 0, FS_KIND_DIRECTORY}, {"dangling", false, 0, FS_KIND_OTHER},
        {"dangling", true, -1, FS_KIND_OTHER},  {"fifo", true, 0, FS_KIND_OTHER},
    };
    for (const Case& c : cases) {
        FsStatus st;
        errno = 0;
        EXPECT_EQ(FsQueryName(Name(c.name).c_str(), c.bFollow, &st), c.result)
            << c.name << (c.bFollow ? " followed" : " as itself");
        if (c.result == 0)
            EXPECT_EQ(st.kind, c.kind) << c.name << (c.bFollow ? " followed" : " as itself");
        else
            EXPECT_EQ(errno, ENOENT) << c.name;
    }
}

// Every permission bit goes in and comes back, by name and by stream, with
// the size; two names in one folder are on one file system.
TEST_F(FileStatus, ModeSizeAndFileSystemComeBackAsSet) {
    for (unsigned mode : {0644u, 0400u, 04755u, 01777u}) {
        ASSERT_EQ(FsSetMode(Name("file").c_str(), mode), 0);
        FsStatus st;
        ASSERT_EQ(FsQueryName(Name("file").c_str(), false, &st), 0);
        EXPECT_EQ(st.mode, mode);
        EXPECT_EQ(st.size, 4u);
        FILE* f = std::fopen(Name("file").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(FsSetStreamMode(f, mode ^ 0200), 0);
        FsStatus viaStream;
        ASSERT_EQ(FsQueryOpenStream(f, &viaStream), 0);
        std::fclose(f);
        EXPECT_EQ(viaStream.mode, mode ^ 0200);
        EXPECT_EQ(viaStream.kind, FS_KIND_FILE);
    }
    FsStatus a, b;
    ASSERT_EQ(FsQueryName(Name("file").c_str(), true, &a), 0);
    ASSERT_EQ(FsQueryName(Name("dir").c_str(), true, &b), 0);
    EXPECT_EQ(a.fileSystem, b.fileSystem);
    EXPECT_EQ(FsSetMode(Name("missing").c_str(), 0644), -1);
}

// Read whole up to the limit; a longer file, a FIFO (at once, never waited
// on), a directory and a missing name each say why, and leave the text alone.
TEST_F(FileStatus, ASmallFileIsReadWholeAndAnythingElseRefused) {
    std::string text = "untouched";
    EXPECT_EQ(FsReadSmallFile(Name("file").c_str(), 4, &text), 0);
    EXPECT_EQ(text, "four");
    std::ofstream(Name("big")) << std::string(5000, 'x');
    std::string big;
    EXPECT_EQ(FsReadSmallFile(Name("big").c_str(), 5000, &big), 0);
    EXPECT_EQ(big.size(), 5000u);
    struct Case {
        const char* name;
        size_t cbMax;
        int err;
    } cases[] = {
        {"file", 3, EFBIG},   {"big", 4999, EFBIG},     {"fifo", 100, EINVAL},
        {"dir", 100, EINVAL}, {"missing", 100, ENOENT},
    };
    for (const Case& c : cases) {
        text = "untouched";
        EXPECT_EQ(FsReadSmallFile(Name(c.name).c_str(), c.cbMax, &text), c.err) << c.name;
        EXPECT_EQ(text, "untouched") << c.name;
    }
}

} // namespace
