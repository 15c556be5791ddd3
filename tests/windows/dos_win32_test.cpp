// The control-program calls on Windows: free space per volume, the current
// directory by drive, and modules: the running program, and a module loaded
// by another process (how the installer sees that the product is running).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "win_support.h"

TEST(DosFSInfoWin32, FreeSpaceIsTheVolumesAndFoldersShareItsId) {
    WinScratch dir;
    CwdGuard cwd;
    ASSERT_EQ(DosSetCurrentDir(dir.Path().c_str()), ULONG(NO_ERROR));
    FSALLOCATE fsa;
    ASSERT_EQ(DosQueryFSInfo(0, FSIL_ALLOC, &fsa, sizeof fsa), ULONG(NO_ERROR));
    uint64_t avail = FreeBytes(dir.Path());
    ASSERT_GT(avail, 0u);
    uint64_t reported = uint64_t(fsa.cSectorUnit) * fsa.cUnitAvail * fsa.cbSector;
    if (avail < (uint64_t(1) << 42)) // below the 32-bit KiB clamp (allow a racing writer)
        EXPECT_NEAR(double(reported), double(avail), 16.0 * 1024 * 1024);
    else
        EXPECT_EQ(reported / 1024, 0xFFFFFFFFull);
    EXPECT_GT(fsa.cbSector, 0);
    EXPECT_GE(uint64_t(fsa.cSectorUnit) * fsa.cUnit * fsa.cbSector, reported);

    ASSERT_TRUE(MakeFolder(dir / "a"));
    unsigned long long idA = 0, idB = 0;
    ASSERT_EQ(DosQueryDirFSInfo((dir / "a").c_str(), &idA, &fsa), ULONG(NO_ERROR));
    ASSERT_EQ(DosQueryDirFSInfo(".", &idB, &fsa), ULONG(NO_ERROR));
    EXPECT_EQ(idA, idB);
    EXPECT_EQ(DosQueryDirFSInfo((dir / "none").c_str(), &idA, &fsa), ULONG(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(DosQueryFSInfo(0, 2, &fsa, sizeof fsa), ULONG(ERROR_INVALID_LEVEL));
    EXPECT_EQ(DosQueryFSInfo(0, FSIL_ALLOC, &fsa, 17), ULONG(ERROR_BUFFER_OVERFLOW));
}

// The drive is the real one; the directory comes without it and its backslash.
TEST(DosCurrentDirWin32, SetAndQueryRoundTrip) {
    WinScratch scratch;
    CwdGuard cwd;
    std::string dir = scratch / "Größe Ordner";
    ASSERT_TRUE(MakeFolder(dir));
    ASSERT_EQ(DosSetCurrentDir(dir.c_str()), ULONG(NO_ERROR));
    ULONG disk = 0, map = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), ULONG(NO_ERROR));
    ASSERT_GE(dir.size(), 3u);
    EXPECT_EQ(disk, ULONG((dir[0] | 0x20) - 'a' + 1));
    EXPECT_NE(map & (1u << (disk - 1)), 0u);

    BYTE buf[1024];
    ULONG cb = sizeof buf;
    ASSERT_EQ(DosQueryCurrentDir(0, buf, &cb), ULONG(NO_ERROR));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), dir.substr(3));
    cb = sizeof buf;
    ASSERT_EQ(DosQueryCurrentDir(disk, buf, &cb), ULONG(NO_ERROR));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), dir.substr(3));
    cb = 3;
    EXPECT_EQ(DosQueryCurrentDir(0, buf, &cb), ULONG(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(cb, dir.size() - 2); // the room needed: the text without "X:\" and its terminator

    // A relative change, and the root of the drive.
    ASSERT_EQ(DosSetCurrentDir(".."), ULONG(NO_ERROR));
    cb = sizeof buf;
    ASSERT_EQ(DosQueryCurrentDir(0, buf, &cb), ULONG(NO_ERROR));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), scratch.Path().substr(3));
    ASSERT_EQ(DosSetCurrentDir(dir.substr(0, 3).c_str()), ULONG(NO_ERROR));
    cb = sizeof buf;
    ASSERT_EQ(DosQueryCurrentDir(0, buf, &cb), ULONG(NO_ERROR));
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "");

    ASSERT_TRUE(WriteWhole(scratch / "file", "x"));
    for (std::string bad : {std::string(""), scratch / "missing", scratch / "file"})
        EXPECT_EQ(DosSetCurrentDir(bad.c_str()), ULONG(ERROR_PATH_NOT_FOUND)) << bad;
    EXPECT_EQ(DosQueryCurrentDir(27, buf, &cb), ULONG(ERROR_INVALID_DRIVE));
}

// Module 0 is this program: its own file by name, and by its base name in any case.
TEST(DosModuleWin32, RunningProgramIsModuleZero) {
    std::string path = ThisProgramPath();
    char name[4096];
    ASSERT_EQ(DosQueryModuleName(0, sizeof name, name), ULONG(NO_ERROR));
    EXPECT_EQ(std::string(name), path);
    std::string base = path.substr(path.find_last_of('\\') + 1), upper = base;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& query : {path, base, upper}) {
        HMODULE h = 77;
        ASSERT_EQ(DosQueryModuleHandle(query.c_str(), &h), ULONG(NO_ERROR)) << query;
        EXPECT_EQ(h, 0u);
    }
    EXPECT_EQ(DosQueryModuleName(0, 4, name), ULONG(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(DosQueryModuleName(12345, sizeof name, name), ULONG(ERROR_INVALID_HANDLE));
}

// A process whose module is RAVLOX (here its program, a copy of this one) is
// found by that name with or without extension and in any case, and no
// longer once it has ended.
TEST(DosModuleWin32, ModuleOfAnotherProcessIsFoundByItsStem) {
    WinScratch dir;
    std::string copy = dir / "RavloX.Exe";
    ASSERT_TRUE(CopyWhole(ThisProgramPath(), copy));
    std::string unique = "NoSuchModule" + std::to_string(reinterpret_cast<uintptr_t>(&dir));
    HMODULE h = 0;
    {
        HeldFile running("-", copy);
        ASSERT_TRUE(running.Holding());
        for (const char* query : {"RAVLOX", "ravlox", "RAVLOX.DLL", "ravlox.exe"}) {
            h = 0;
            ASSERT_EQ(DosQueryModuleHandle(query, &h), ULONG(NO_ERROR)) << query;
            EXPECT_GE(h, 0x1000u);
            char name[4096];
            ASSERT_EQ(DosQueryModuleName(h, sizeof name, name), ULONG(NO_ERROR));
            EXPECT_TRUE(SameName(name, copy)) << name;
        }
        // A library that a process has loaded counts too: every process here has kernel32.
        EXPECT_EQ(DosQueryModuleHandle("KERNEL32", &h), ULONG(NO_ERROR));
        EXPECT_EQ(DosQueryModuleHandle(unique.c_str(), &h), ULONG(ERROR_MOD_NOT_FOUND));
    }
    EXPECT_EQ(DosQueryModuleHandle("RAVLOX", &h), ULONG(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(DosQueryModuleHandle("", &h), ULONG(ERROR_MOD_NOT_FOUND));
}
