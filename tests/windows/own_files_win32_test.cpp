// The installer's own files, its run lock and the path rules on Windows: a
// link or a junction under an own file's name is refused, never followed; a
// file to be written must have one name; a fresh file replaces only the name;
// the lock of a directory holds against a second lock and is dropped when
// released; names are compared and judged as Windows reads them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "platform/fileops.h"
#include "platform/locks.h"
#include "platform/path_rules.h"
#include "win_support.h"

namespace {

// A symbolic link at `link` to `target` (a directory's with bDirectory);
// false where the system makes none that is seen as a link (Wine 8 only
// pretends to make one).
bool MakeLink(const std::string& target, const std::string& link, bool bDirectory) {
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                  (bDirectory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!CreateSymbolicLinkW(LongW(link).c_str(), LongW(target).c_str(), flags))
        return false;
    DWORD attrs = GetFileAttributesW(LongW(link).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

// Each open of an own file refuses what is not a plain file of its own, and
// leaves what lies behind a link as it was.
TEST(OwnFilesWin32, OpensOnlyPlainFiles) {
    WinScratch dir;
    ASSERT_TRUE(WriteWhole(dir / "target.txt", "target"));
    ASSERT_TRUE(MakeFolder(dir / "folder"));
    ASSERT_TRUE(WriteWhole(dir / "plain.txt", "plain"));
    ASSERT_TRUE(WriteWhole(dir / "twice.txt", "twice"));
    ASSERT_TRUE(CreateHardLinkW(LongW(dir / "second.txt").c_str(), LongW(dir / "twice.txt").c_str(),
                                nullptr));
    const bool bLinks = MakeLink(dir / "target.txt", dir / "link.txt", false);

    struct Case {
        const char* name;
        FsPlainMode mode;
        FsRefusal refusal; // FS_REFUSED_NONE: opened
        int err;
    } cases[] = {
        {"plain.txt", FS_PLAIN_UPDATE, FS_REFUSED_NONE, 0},
        {"folder", FS_PLAIN_READ, FS_REFUSED_DIRECTORY, EISDIR},
        {"folder", FS_PLAIN_KEEP, FS_REFUSED_DIRECTORY, EISDIR},
        {"twice.txt", FS_PLAIN_READ, FS_REFUSED_NONE, 0},
        {"twice.txt", FS_PLAIN_APPEND, FS_REFUSED_LINKED, EMLINK},
        {"link.txt", FS_PLAIN_READ, FS_REFUSED_SYMLINK, ELOOP},
        {"link.txt", FS_PLAIN_KEEP, FS_REFUSED_SYMLINK, ELOOP},
        {"missing.txt", FS_PLAIN_UPDATE, FS_REFUSED_NONE, ENOENT},
    };
    for (const Case& c : cases) {
        if (!bLinks && std::string(c.name) == "link.txt")
            continue;
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        FsRefusal refusal = FS_REFUSED_NONE;
        errno = 0;
        FILE* f = FsOpenPlain((dir / c.name).c_str(), c.mode, &refusal);
        int err = errno;
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(refusal, FsRefusalOf((dir / c.name).c_str(), c.mode != FS_PLAIN_READ));
        if (c.refusal == FS_REFUSED_NONE && c.err == 0) {
            EXPECT_NE(f, nullptr);
        } else {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(err, c.err);
        }
        if (f)
            FsClose(f);
    }
    EXPECT_EQ(ReadWhole(dir / "target.txt"), "target");
    if (!bLinks)
        GTEST_SKIP() << "no symbolic links can be made here";
}

// A fresh file takes the name from whatever had it: a link goes, its target
// stays as it was; a folder is refused; a read-only file goes as on Linux.
TEST(OwnFilesWin32, FreshFileReplacesOnlyTheName) {
    WinScratch dir;
    ASSERT_TRUE(WriteWhole(dir / "target.txt", "target"));
    ASSERT_TRUE(MakeFolder(dir / "folder"));
    ASSERT_TRUE(WriteWhole(dir / "old.txt", "old"));
    ASSERT_TRUE(SetFileAttributesW(LongW(dir / "old.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    const bool bLinks = MakeLink(dir / "target.txt", dir / "link.txt", false) &&
                        MakeLink(dir / "folder", dir / "junction", true);

    for (const char* name : {"old.txt", "link.txt", "junction", "new.txt"}) {
        SCOPED_TRACE(name);
        if (!bLinks && (std::string(name) == "link.txt" || std::string(name) == "junction"))
            continue;
        FsRefusal refusal = FS_REFUSED_NONE;
        FILE* f = FsCreateFresh((dir / name).c_str(), &refusal);
        ASSERT_NE(f, nullptr) << errno;
        ASSERT_EQ(FsWrite("fresh", 1, 5, f), 5u);
        FsClose(f);
        EXPECT_EQ(ReadWhole(dir / name), "fresh");
        EXPECT_EQ(FsRefusalOf((dir / name).c_str(), true), FS_REFUSED_NONE);
    }
    EXPECT_EQ(ReadWhole(dir / "target.txt"), "target");
    EXPECT_TRUE(Exists(dir / "folder"));
    FsRefusal refusal = FS_REFUSED_NONE;
    EXPECT_EQ(FsCreateFresh((dir / "folder").c_str(), &refusal), nullptr);
    EXPECT_EQ(refusal, FS_REFUSED_DIRECTORY);
}

// Rewriting empties the file and puts the text at its start; the same file
// is removed by its name only while the name is still that file.
TEST(OwnFilesWin32, RewriteQueryAndRemoveSame) {
    WinScratch dir;
    const std::string path = dir / "record.txt";
    FsRefusal refusal = FS_REFUSED_NONE;
    FILE* f = FsOpenPlain(path.c_str(), FS_PLAIN_KEEP, &refusal);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FsRewrite(f, "a longer first record\n", 22), 0);
    ASSERT_EQ(FsRewrite(f, "short\n", 6), 0);
    EXPECT_EQ(ReadWhole(path), "short\n");
    FsFileInfo info;
    ASSERT_EQ(FsQueryStream(f, &info), 0);
    EXPECT_EQ(info.size, 6u);
    EXPECT_EQ(info.links, 1u);
    EXPECT_TRUE(info.mine);
    FILE* g = FsOpenPlain(path.c_str(), FS_PLAIN_READ, &refusal);
    ASSERT_NE(g, nullptr);
    FsFileInfo infoG;
    ASSERT_EQ(FsQueryStream(g, &infoG), 0);
    EXPECT_EQ(infoG.id[0], info.id[0]);
    EXPECT_EQ(infoG.id[1], info.id[1]);
    FsClose(g);

    // Another file under the name: not removed.
    ASSERT_TRUE(WriteWhole(dir / "other.txt", "other"));
    FILE* other = FsOpenPlain((dir / "other.txt").c_str(), FS_PLAIN_READ, &refusal);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(FsRemoveSame(path.c_str(), other), -1);
    FsClose(other);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(FsRemoveSame(path.c_str(), f), 0);
    FsClose(f);
    EXPECT_FALSE(Exists(path));
}

// One lock per directory, whatever name reaches it; a second lock of it is
// refused until the first is released; a stream's lock likewise.
TEST(OwnFilesWin32, DirectoryAndStreamLocks) {
    WinScratch dir;
    ASSERT_TRUE(MakeFolder(dir / "Product"));
    OsDirLock first, second;
    ASSERT_EQ(OsLockDirectory((dir / "Product").c_str(), &first), 0);
    EXPECT_TRUE(OsIsLockedDirectory((dir / "PRODUCT").c_str(), first));
    EXPECT_TRUE(OsIsLockedDirectory((dir / "product\\").c_str(), first));
    EXPECT_FALSE(OsIsLockedDirectory(dir.Path().c_str(), first));
    // A mutex is owned per thread: a second lock is taken from another thread,
    // as another process would.
    struct Args {
        std::string name;
        int err = -1;
    } args{dir / "PRODUCT"};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* pArgs = static_cast<Args*>(p);
            OsDirLock lock;
            pArgs->err = OsLockDirectory(pArgs->name.c_str(), &lock);
            OsUnlockDirectory(&lock);
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_NE(t, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    const int err = args.err;
    const std::string name = args.name;
    EXPECT_EQ(err, EWOULDBLOCK);
    OsUnlockDirectory(&first);
    ASSERT_EQ(OsLockDirectory(name.c_str(), &second), 0);
    OsUnlockDirectory(&second);
    EXPECT_EQ(OsLockDirectory((dir / "missing").c_str(), &second), ENOENT);

    FsRefusal refusal = FS_REFUSED_NONE;
    FILE* a = FsOpenPlain((dir / "UPGRADE.LCK").c_str(), FS_PLAIN_KEEP, &refusal);
    FILE* b = FsOpenPlain((dir / "upgrade.lck").c_str(), FS_PLAIN_KEEP, &refusal);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(OsLockStream(a), 0);
    EXPECT_EQ(OsLockStream(b), EWOULDBLOCK);
    FsClose(a);
    EXPECT_EQ(OsLockStream(b), 0);
    FsClose(b);
}

// Names as Windows reads them.
TEST(PathRulesWin32, NamesAsWindowsReadsThem) {
    struct Case {
        const char* part;
        bool safe;
    } parts[] = {
        {"RAVLO.EXE", true}, {".", true},          {"..", false},      {"...", false},
        {".. ", false},      {"name.", false},     {"name ", false},   {"a:b", false},
        {"a<b", false},      {"a|b", false},       {"a?b", false},     {"a*b", false},
        {"a\"b", false},     {"CON", false},       {"con.txt", false}, {"NUL .txt", false},
        {"COM1", false},     {"lpt9.dat", false},  {"COM0", true},     {"CONSOLE", true},
        {"AUXILIARY", true}, {"tab\tname", false}, {".profile", true}, {"Grüße.txt", true},
    };
    for (const Case& c : parts)
        EXPECT_EQ(OsIsSafeNamePart(c.part, std::strlen(c.part)), c.safe) << c.part;

    EXPECT_EQ(OsCompareNames("C:\\Merin\\Ravlo.exe", "c:\\MERIN\\RAVLO.EXE", 100), 0);
    EXPECT_EQ(OsCompareNames("Grüße", "GRÜSSE", 100) == 0, false);
    EXPECT_EQ(OsCompareNames("ÄBC", "äbc", 100), 0);
    EXPECT_NE(OsCompareNames("abc", "abd", 100), 0);
    EXPECT_EQ(OsNameKey("Data/Old011.qvk"), OsNameKey("DATA/OLD011.QVK"));
    EXPECT_NE(OsNameKey("a"), OsNameKey("b"));

    EXPECT_TRUE(OsIsAbsolutePath("C:\\x"));
    EXPECT_TRUE(OsIsAbsolutePath("c:x"));
    EXPECT_TRUE(OsIsAbsolutePath("\\\\server\\share"));
    EXPECT_TRUE(OsIsAbsolutePath("/x"));
    EXPECT_FALSE(OsIsAbsolutePath("x\\y"));
    EXPECT_EQ(OsPathRootLength("C:\\x"), 3u);
    EXPECT_EQ(OsPathRootLength("C:x"), 2u);
    EXPECT_EQ(OsPathRootLength("\\x"), 1u);
    EXPECT_EQ(OsPathRootLength("x"), 0u);
    EXPECT_EQ(OsPathListSeparator(), ';');
}
