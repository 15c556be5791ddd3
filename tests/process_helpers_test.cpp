// The tests' process runners (support/process.h): a program gets the
// environment, folder and input it was given and its output is caught; a
// forked copy of the test process is refused while a second thread runs, so
// that a test fails where its child could hang on a lock that thread held.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/scratch_dir.h"

TEST(ProcessHelpers, ProgramGetsItsEnvironmentFolderAndInputAndItsOutputIsCaught) {
    ScratchDir dir;
    setenv("UPRAVLO_TEST_GONE", "1", 1);
    ProcessResult r =
        RunProcess({"/bin/sh", "-c",
                    "pwd; echo \"$UPRAVLO_TEST_SET${UPRAVLO_TEST_GONE-unset}\"; cat; "
                    "echo to-stderr >&2; exit 3"},
                   dir.Path().string(),
                   {{"UPRAVLO_TEST_SET", "set-"}, {"UPRAVLO_TEST_GONE", std::nullopt}}, false);
    unsetenv("UPRAVLO_TEST_GONE");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, dir.Path().string() + "\nset-unset\n"); // stdin is empty
    EXPECT_EQ(r.err, "to-stderr\n");

    r = RunProcess({(dir.Path() / "missing").string()}, "/", {}, false);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_NE(r.err.find("cannot run"), std::string::npos) << r.err;
}

TEST(ProcessHelpers, ForkedChildIsRefusedWhileASecondThreadRuns) {
    ProcessResult r = RunInChild("/", [] { return std::printf("child") > 0 ? 5 : 6; });
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.out, "child");

    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop)
            std::this_thread::yield();
    });
    r = RunInChild("/", [] { return 0; });
    stop = true;
    other.join();
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_NE(r.err.find("2 threads"), std::string::npos) << r.err;
}
