// The file layer on Windows: UTF-8 names, long paths, moves that replace, the
// read-only attribute, files held open by another program ("in use"), binary
// streams, times, and the fault injection and crash point shared with Linux.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include <windows.h>

#include "platform/fileops.h"
#include "win_support.h"

namespace {

// Creates path with the given bytes through the file layer.
bool Make(const std::string& path, const std::string& bytes) {
    FILE* f = FsOpen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = FsWrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return FsClose(f) == 0 && ok;
}

// The whole content read through the file layer.
std::string ReadVia(const std::string& path) {
    FILE* f = FsOpen(path.c_str(), "rb");
    if (f == nullptr)
        return "(cannot open)";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    FsClose(f);
    return out;
}

// The last-write time as seconds since 1970, or -1.
long long WriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(LongW(path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    unsigned long long ticks = (unsigned long long)data.ftLastWriteTime.dwHighDateTime << 32 |
                               data.ftLastWriteTime.dwLowDateTime;
    return (long long)(ticks / 10000000ULL) - 11644473600LL;
}

} // namespace

// Names outside ASCII reach the disk as the same characters, and come back.
TEST(FileOpsWin32, Utf8NamesRoundTrip) {
    WinScratch dir;
    const char* names[] = {"Grüße.txt", "日本語のファイル.dat", "emoji 😀 name.bin", "ΑΒΓ δ.ini",
                           "çà et là"};
    for (const char* name : names) {
        std::string path = dir / name;
        ASSERT_TRUE(Make(path, std::string("content of ") + name)) << name;
        std::vector<std::string> listed = ListNames(dir.Path());
        ASSERT_EQ(listed.size(), 1u) << name;
        EXPECT_EQ(listed[0], name);
        std::string moved = dir / (std::string("moved ") + name);
        ASSERT_EQ(FsRename(path.c_str(), moved.c_str()), 0) << name;
        EXPECT_EQ(ReadVia(moved), std::string("content of ") + name);
        EXPECT_EQ(FsRemove(moved.c_str()), 0) << name;
        EXPECT_TRUE(ListNames(dir.Path()).empty());
    }
    // Bytes that are not UTF-8 name no file.
    std::string bad = dir / "bad\xff\xfe";
    errno = 0;
    EXPECT_EQ(FsOpen(bad.c_str(), "wb"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// Folders and files far past 260 characters, made, written, moved and removed.
TEST(FileOpsWin32, LongPathsWork) {
    WinScratch dir;
    std::string path = dir.Path();
    std::vector<std::string> folders;
    while (path.size() < 400) {
        path += "\\" + std::string(50, 'd') + std::to_string(folders.size()) + "ü";
        ASSERT_EQ(FsMkdir(path.c_str(), 0777), 0) << path.size();
        folders.push_back(path);
    }
    std::string file = path + "\\file.bin", other = path + "\\other.bin";
    ASSERT_GT(file.size(), 260u);
    ASSERT_TRUE(Make(file, "long"));
    EXPECT_EQ(ReadWhole(file), "long");
    EXPECT_EQ(FsRename(file.c_str(), other.c_str()), 0);
    EXPECT_EQ(ReadWhole(other), "long");
    // "." and ".." are taken out before the long form is made (it takes them literally).
    std::string last = path.substr(path.find_last_of('\\') + 1);
    std::string dotted = path + "/../" + last + "\\.\\other.bin";
    EXPECT_EQ(ReadVia(dotted), "long");
    EXPECT_EQ(FsRemove(other.c_str()), 0);
    EXPECT_EQ(FsMkdir(path.c_str(), 0777), -1);
    EXPECT_EQ(errno, EEXIST);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        EXPECT_EQ(FsRemove(it->c_str()), 0);
    EXPECT_TRUE(ListNames(dir.Path()).empty());
}

TEST(FileOpsWin32, RenameReplacesItsTarget) {
    WinScratch dir;
    std::string a = dir / "a.new", b = dir / "B.DAT";
    ASSERT_TRUE(Make(a, "new content"));
    ASSERT_TRUE(Make(b, "old"));
    ASSERT_EQ(FsRename(a.c_str(), b.c_str()), 0);
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(ReadWhole(b), "new content");
    // Names are compared without regard to case: b.dat is B.DAT.
    ASSERT_TRUE(Make(a, "newer"));
    ASSERT_EQ(FsRename(a.c_str(), (dir / "b.dat").c_str()), 0);
    EXPECT_EQ(ReadWhole(b), "newer");
    EXPECT_EQ(ListNames(dir.Path()).size(), 1u);
    // A move from a name that is not there changes nothing.
    EXPECT_EQ(FsRename(a.c_str(), b.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FsLastError(), ENOENT);
    EXPECT_EQ(ReadWhole(b), "newer");
}

// The read-only attribute is Linux's missing write permission: no write, no
// removal, until FsChmod gives the write bit back.
TEST(FileOpsWin32, ReadOnlyAttributeBlocksWritesUntilChmodClearsIt) {
    WinScratch dir;
    std::string path = dir / "ravlo.ini";
    ASSERT_TRUE(Make(path, "[Ravlo]"));
    ASSERT_EQ(FsChmod(path.c_str(), 0444), 0);
    EXPECT_NE(GetFileAttributesW(LongW(path).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    for (const char* mode : {"wb", "r+b", "ab"}) {
        errno = 0;
        EXPECT_EQ(FsOpen(path.c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EACCES) << mode;
    }
    EXPECT_EQ(FsRemove(path.c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadVia(path), "[Ravlo]"); // reading is allowed

    ASSERT_EQ(FsChmod(path.c_str(), 0644), 0);
    EXPECT_EQ(GetFileAttributesW(LongW(path).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_TRUE(Make(path, "[Ravlo]\nx=1"));
    EXPECT_EQ(FsRemove(path.c_str()), 0);
    EXPECT_EQ(FsChmod(path.c_str(), 0644), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A file that another program holds open without sharing is "in use": it
// cannot be opened, removed, replaced or moved away, and stays as it was.
TEST(FileOpsWin32, FileHeldByAnotherProgramIsInUse) {
    WinScratch dir;
    std::string held = dir / "RAVLOX.DLL", other = dir / "update.tmp";
    ASSERT_TRUE(Make(held, "old module"));
    ASSERT_TRUE(Make(other, "new module"));
    {
        HeldFile holder(held);
        ASSERT_TRUE(holder.Holding());
        errno = 0;
        EXPECT_EQ(FsOpen(held.c_str(), "rb"), nullptr);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(FsRemove(held.c_str()), -1);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(FsRename(other.c_str(), held.c_str()), -1);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(FsRename(held.c_str(), (dir / "kept").c_str()), -1);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(FsLastError(), EBUSY);
        EXPECT_TRUE(Exists(other));
    }
    // Free again once the other program has ended.
    EXPECT_EQ(ReadVia(held), "old module");
    EXPECT_EQ(FsRename(other.c_str(), held.c_str()), 0);
    EXPECT_EQ(ReadVia(held), "new module");
}

// Streams are binary whatever the mode says, as on Linux: no "\r\n" for
// "\n", no end of file at a Ctrl-Z.
TEST(FileOpsWin32, StreamsAreAlwaysBinary) {
    WinScratch dir;
    std::string path = dir / "journal";
    const std::string bytes("line\n\x1a after\r\n", 15);
    FILE* f = FsOpen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FsWrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(FsClose(f), 0);
    EXPECT_EQ(ReadWhole(path), bytes);
    f = FsOpen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[64];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    FsClose(f);
    EXPECT_EQ(std::string(buf, n), bytes);
}

// No swap of two names in one step (callers keep the old content under a
// second name instead); hard links work.
TEST(FileOpsWin32, ExchangeIsUnavailableLinksWork) {
    WinScratch dir;
    std::string a = dir / "a", b = dir / "b", keep = dir / "a.keep";
    ASSERT_TRUE(Make(a, "A"));
    ASSERT_TRUE(Make(b, "B"));
    FsClearLastError();
    EXPECT_EQ(FsExchange(a.c_str(), b.c_str()), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(FsLastError(), ENOSYS);
    EXPECT_EQ(ReadWhole(a), "A");
    EXPECT_EQ(ReadWhole(b), "B");

    ASSERT_EQ(FsLink(a.c_str(), keep.c_str()), 0);
    ASSERT_EQ(FsRename(b.c_str(), a.c_str()), 0);
    EXPECT_EQ(ReadWhole(a), "B");
    EXPECT_EQ(ReadWhole(keep), "A");
    EXPECT_EQ(FsLink(a.c_str(), keep.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
}

// FsSync flushes the file; the file-system and folder flushes, which Windows
// does not have, only check their path.
TEST(FileOpsWin32, FlushesAndTheirChecks) {
    WinScratch dir;
    std::string path = dir / "f";
    FILE* f = FsOpen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FsWrite("abc", 1, 3, f), 3u);
    EXPECT_EQ(FsSync(f), 0);
    EXPECT_EQ(ReadWhole(path), "abc"); // on the disk before the stream is closed
    FsClose(f);
    EXPECT_EQ(FsSyncFs(dir.Path().c_str()), 0);
    EXPECT_EQ(FsSyncDir(dir.Path().c_str()), 0);
    EXPECT_EQ(FsSyncDir(path.c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(FsSyncDir((dir / "none").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FsSyncFs((dir / "none").c_str()), -1);
}

// Removal takes a file or an empty folder, as remove(3) does.
TEST(FileOpsWin32, RemoveTakesFilesAndEmptyFolders) {
    WinScratch dir;
    std::string sub = dir / "sub", file = dir / "sub\\f";
    ASSERT_EQ(FsMkdir(sub.c_str(), 0755), 0);
    ASSERT_TRUE(Make(file, "x"));
    EXPECT_EQ(FsRemove(sub.c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(FsRemove(file.c_str()), 0);
    EXPECT_EQ(FsRemove(sub.c_str()), 0);
    EXPECT_EQ(FsRemove(sub.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Times set by name and through an open stream stay as set.
TEST(FileOpsWin32, FileTimesAreSet) {
    WinScratch dir;
    std::string a = dir / "a", b = dir / "b";
    ASSERT_TRUE(Make(a, "a"));
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}}; // 2000-01-01
    ASSERT_EQ(FsUtimens(a.c_str(), times), 0);
    EXPECT_EQ(WriteTime(a), 946684800);

    FILE* f = FsOpen(b.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FsWrite("bbbb", 1, 4, f), 4u); // still in the stream's buffer
    times[1].tv_sec = 1000000000;            // 2001-09-09
    ASSERT_EQ(FsFutimens(f, times), 0);
    ASSERT_EQ(FsClose(f), 0);
    EXPECT_EQ(ReadWhole(b), "bbbb");
    EXPECT_EQ(WriteTime(b), 1000000000);

    times[1].tv_nsec = 1000000000; // out of range
    EXPECT_EQ(FsUtimens(a.c_str(), times), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(FsUtimens((dir / "none").c_str(), times), -1);
}

TEST(FileOpsWin32, NthCallFailsWithTheChosenError) {
    WinScratch dir;
    std::string a = dir / "a", b = dir / "b";
    ASSERT_TRUE(Make(a, "x"));
    FsResetFaults();
    FsInjectFault(FS_RENAME, 2, EXDEV);
    EXPECT_EQ(FsRename(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(FsRename(b.c_str(), a.c_str()), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_TRUE(Exists(b));
    EXPECT_EQ(FsRename(b.c_str(), a.c_str()), 0);
    EXPECT_EQ(FsCallCount(FS_RENAME), 3u);

    FsInjectFaultFrom(FS_OPEN, 1, ENOSPC);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FsOpen(a.c_str(), "rb"), nullptr);
        EXPECT_EQ(errno, ENOSPC);
    }
    FsResetFaults();
    EXPECT_EQ(ReadVia(a), "x");
}

// The crash point ends the process at the start of its nth file operation:
// what came before is done, nothing after.
TEST(FileOpsWin32, CrashPointEndsTheProcessBeforeItsOperation) {
    struct Case {
        const char* killAt;
        long exitCode;
        bool a, b, c;
    } cases[] = {
        {"1", 137, false, false, false}, // before the file is made
        {"3", 137, true, false, false},  // before the move
        {"4", 137, false, true, false},  // before the folder
        {"0", 0, false, true, true},     // never
    };
    for (const Case& k : cases) {
        WinScratch dir;
        Child child({"--fs-steps", dir.Path()}, std::string("UPRAVLO_FS_KILL_AT=") + k.killAt);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), k.exitCode) << k.killAt;
        EXPECT_EQ(Exists(dir / "a"), k.a) << k.killAt;
        EXPECT_EQ(Exists(dir / "b"), k.b) << k.killAt;
        EXPECT_EQ(Exists(dir / "c"), k.c) << k.killAt;
    }
}
