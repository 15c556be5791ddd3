// Memory blocks of the control-program stand-in: the flags the installer
// passes, zero-filled blocks, and the calls that must refuse bad handles.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos.h"

TEST(DosMemory, InstallerSequenceGivesZeroFilledUsableBlock) {
    PVOID p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, 5000, PAG_WRITE), ULONG(NO_ERROR));
    ASSERT_EQ(DosSetMem(p, 5000, PAG_COMMIT | PAG_DEFAULT), ULONG(NO_ERROR));
    const BYTE* b = static_cast<const BYTE*>(p);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(b[i], 0) << i;
    std::memset(p, 0xAB, 5000);
    EXPECT_EQ(DosFreeMem(p), ULONG(NO_ERROR));
    EXPECT_NE(DosFreeMem(p), ULONG(NO_ERROR)); // twice
    EXPECT_NE(DosFreeMem(nullptr), ULONG(NO_ERROR));

    // A declared size of 0 still gives a block that can be committed and freed.
    ASSERT_EQ(DosAllocMem(&p, 0, PAG_WRITE), ULONG(NO_ERROR));
    EXPECT_EQ(DosSetMem(p, 0, PAG_COMMIT | PAG_DEFAULT), ULONG(NO_ERROR));
    EXPECT_EQ(DosFreeMem(p), ULONG(NO_ERROR));
}

TEST(DosMemory, FlagsAndRangesAreChecked) {
    PVOID p = nullptr;
    EXPECT_EQ(DosAllocMem(&p, 16, 0), ULONG(ERROR_INVALID_PARAMETER)); // no access
    EXPECT_EQ(DosAllocMem(&p, 16, 0x8000 | PAG_WRITE), ULONG(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(DosAllocMem(nullptr, 16, PAG_WRITE), ULONG(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(DosAllocMem(&p, 16, PAG_READ | PAG_WRITE), ULONG(NO_ERROR));
    BYTE* b = static_cast<BYTE*>(p);
    EXPECT_EQ(DosSetMem(b, 17, PAG_COMMIT | PAG_DEFAULT), ULONG(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(DosSetMem(b + 8, 9, PAG_COMMIT | PAG_DEFAULT), ULONG(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(DosSetMem(b, 16, PAG_COMMIT | PAG_DEFAULT | PAG_WRITE),
              ULONG(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(DosSetMem(b, 16, PAG_WRITE), ULONG(ERROR_INVALID_PARAMETER)); // not committed yet
    EXPECT_EQ(DosSetMem(b + 8, 8, PAG_COMMIT | PAG_DEFAULT), ULONG(NO_ERROR));
    EXPECT_EQ(DosSetMem(b, 16, PAG_READ), ULONG(NO_ERROR));
    EXPECT_NE(DosFreeMem(b + 1), ULONG(NO_ERROR)); // not the start of a block
    EXPECT_EQ(DosFreeMem(p), ULONG(NO_ERROR));
    int onStack = 0;
    EXPECT_EQ(DosSetMem(&onStack, 4, PAG_COMMIT | PAG_DEFAULT), ULONG(ERROR_INVALID_PARAMETER));
}
