// The Windows test program: GoogleTest's runner, or, when started by a test
// with a child's arguments, the other process that test needs
// (tests/windows/win_support.h).
#include <gtest/gtest.h>

#include "win_support.h"

int wmain(int argc, wchar_t** argv) {
    int child = RunChildMode(argc, argv);
    if (child >= 0)
        return child;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
