// Fault injection of the file operations: the armed call fails with its error,
// the calls around it go through.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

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
