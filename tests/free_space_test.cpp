// Free space is judged per file system: the program directory's needs the
// manifest's figure (every temp file lies there); a data directory on another
// file system needs what lands there, counted once in its allocation units.
// A shortage on either stops identification with result 5 and names the
// directory that is short; nothing changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include "installer/ravlo.h"
#include "installer/shell/silent.h"
#include "platform/dos.h"
#include "support/engine_fixture.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

// The injected file systems: the data directory's (shared with the system
// directory, when there is one) and everything else's.
struct FakeDisks {
    std::string dataDir;     // real path of the data directory
    std::string systemDir;   // real path of the system directory, if any
    bool dataApart = true;   // the data directory on a file system of its own
    uint64_t programKiB = 0; // free KiB of the program directory's
    uint64_t dataKiB = 0;    // free KiB of the data directory's
} g_disks;

int FakeQuery(const char* pszPath, struct statvfs* psv, unsigned long long* pqwFsId) {
    char real[PATH_MAX];
    if (!realpath(pszPath, real))
        return -1;
    bool data = g_disks.dataApart &&
                (std::string(real) == g_disks.dataDir || std::string(real) == g_disks.systemDir);
    *psv = {};
    psv->f_frsize = psv->f_bsize = 1024;
    psv->f_bavail = psv->f_bfree = data ? g_disks.dataKiB : g_disks.programKiB;
    psv->f_blocks = 1 << 30;
    *pqwFsId = data ? 2 : 1;
    return 0;
}

class FreeSpace : public EngineTest {
  protected:
    void TearDown() override {
        DosSetFSQuery(nullptr);
        gpSystem = nullptr;
        g_disks = FakeDisks{};
        EngineTest::TearDown();
    }
};

// The bytes that land on a file system of its own for the data files of a
// release pair (all, or those `only` names): the larger of each carried
// file's two sizes (removed files land nothing), each in whole units of `unit`
// bytes.
uint64_t DataLandsBytes(const Tree& oldTree, const Tree& newTree, uint64_t unit,
                        const std::set<std::string>& only = {}) {
    uint64_t sum = 0;
    for (const auto& [name, file] : newTree) {
        if (name.rfind("data/", 0) != 0 || (!only.empty() && !only.count(name)))
            continue;
        auto old = oldTree.find(name);
        if (old != oldTree.end() && old->second.content == file.content)
            continue;
        uint64_t size = std::max<uint64_t>(file.content.size(),
                                           old == oldTree.end() ? 0 : old->second.content.size());
        sum += (size + unit - 1) / unit * unit;
    }
    return sum;
}

// What a file system of its own needs for the sample's data files, in KiB
// rounded up (the injected file systems count in units of 1 KiB).
uint64_t SampleDataNeedKiB(const std::set<std::string>& only = {}) {
    return (DataLandsBytes(SampleOld(), SampleNew(), 1024, only) + 1023) / 1024;
}

} // namespace

TEST_F(FreeSpace, EachFileSystemIsComparedWithWhatLandsOnIt) {
    const std::string installer = Build(SampleOld(), SampleNew());
    Install(SampleOld());
    g_disks.dataDir = fs::canonical(DataDir()).string();
    const uint64_t dataNeed = SampleDataNeedKiB();
    uint32_t programNeed = 0;
    {
        StoreBlocks blocks;
        ASSERT_TRUE(ReadStoreBlocks(installer, &blocks));
        Manifest m;
        ASSERT_TRUE(ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], &m));
        programNeed = m.ve.dwNeededDiskSpace;
    }
    ASSERT_GT(dataNeed, 0u);
    struct Case {
        const char* name;
        bool dataApart;
        uint64_t programKiB, dataKiB;
        int result;           // of IdentifyRavloVersion
        const char* shortDir; // "program" or "data" for result 5
        uint64_t available, needed;
    } cases[] = {
        {"both with room", true, programNeed, dataNeed, 2, nullptr, 0, 0},
        {"data directory one KiB short", true, programNeed, dataNeed - 1, 5, "data", dataNeed - 1,
         dataNeed},
        {"data directory full", true, 1 << 20, 0, 5, "data", 0, dataNeed},
        {"program directory one KiB short", true, programNeed - 1, 1 << 20, 5, "program",
         programNeed - 1, programNeed},
        {"both short: the program directory first", true, 0, 0, 5, "program", 0, programNeed},
        {"one file system: the data files counted with the temp files", false, programNeed, 0, 2,
         nullptr, 0, 0},
        {"more than 4 TiB free", true, 5ull << 32, 5ull << 32, 2, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        g_disks.dataApart = c.dataApart;
        g_disks.programKiB = c.programKiB;
        g_disks.dataKiB = c.dataKiB;
        DosSetFSQuery(FakeQuery);
        auto s = Session(installer);
        giMode = MODE_REVERT;
        EXPECT_EQ(s->Identify(), c.result) << c.name;
        if (c.result == 5) {
            std::string dir =
                c.shortDir == std::string("data") ? DataDir().string() : ProgramDir().string();
            EXPECT_EQ(SpaceShortDirectory(), dir) << c.name;
            EXPECT_EQ(std::string(s->src), std::to_string(c.available)) << c.name;
            EXPECT_EQ(std::string(s->dst), std::to_string(c.needed)) << c.name;
            EXPECT_EQ(giMode, MODE_REVERT) << c.name << ": the mode must stay";
        }
        DosSetFSQuery(nullptr);
    }
    EXPECT_EQ(Installed(), SampleOld());
}

// Files of the system directory (directory kind 3) on the data directory's
// file system, apart from the program directory's: that one figure has to hold
// the data files and the system files. A free space between the data files' need and both kinds'
// need is refused, naming the data directory (the first directory found on it).
TEST_F(FreeSpace, ASystemDirectoryOnTheDataFileSystemIsCountedWithIt) {
    // grow.bin becomes a system file: its file entry's directory kind is 3.
    const std::string built = Build(SampleOld(), SampleNew());
    const uint32_t kGrow = NumberOf(built, "grow.bin");
    const std::string installer = Rewrite(built, [&](StoreBlocks& blocks) {
        auto& block = blocks[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + kGrow}];
        FileEntryBlock e;
        ASSERT_TRUE(ParseFileEntry(block, &e));
        e.fe.dwDir = DIR_SYSTEM;
        block = SerializeFileEntry(e);
    });
    Install(SampleOld());
    std::filesystem::create_directories(dir_.Path() / "system");
    std::string systemDir = (dir_.Path() / "system").string();
    gpSystem = systemDir.data();
    g_disks.dataDir = fs::canonical(DataDir()).string();
    g_disks.systemDir = fs::canonical(dir_.Path() / "system").string();

    std::set<std::string> dataFiles;
    for (const auto& [name, file] : SampleNew())
        if (name.rfind("data/", 0) == 0 && name != "data/grow.bin")
            dataFiles.insert(name);
    const uint64_t dataNeed = SampleDataNeedKiB(dataFiles);
    const uint64_t bothNeed = SampleDataNeedKiB();
    ASSERT_LT(dataNeed, bothNeed - 1);
    g_disks.programKiB = 1 << 20;
    g_disks.dataKiB = bothNeed - 1;
    DosSetFSQuery(FakeQuery);
    {
        auto s = Session(installer);
        gpSystem = systemDir.data();
        EXPECT_EQ(s->Identify(), 5);
        EXPECT_EQ(SpaceShortDirectory(), DataDir().string());
        EXPECT_EQ(std::string(s->src), std::to_string(bothNeed - 1));
        EXPECT_EQ(std::string(s->dst), std::to_string(bothNeed));
    }
    g_disks.dataKiB = bothNeed;
    {
        auto s = Session(installer);
        gpSystem = systemDir.data();
        EXPECT_EQ(s->Identify(), 2);
    }
    EXPECT_EQ(Installed(), SampleOld());
}

// The data directory on a tmpfs of its own that holds the old release and,
// free, exactly what the upgrade lands there in whole pages, the largest file
// counted once: identification goes on and the upgrade succeeds; one page
// less, and identification says the data directory is short by that page.
TEST_F(FreeSpace, ADataFileSystemThatFitsExactlyIsEnough) {
    Tree oldTree = SampleOld(), newTree = SampleNew();
    oldTree["data/big.dat"] = {Bytes(40000, 21), kOldTime};
    newTree["data/big.dat"] = {Bytes(40000, 21) + Bytes(8000, 22), kNewTime};
    const std::string installer = Build(oldTree, newTree);
    if (const std::string why = MountDataTmpfs("size=1m"); !why.empty())
        GTEST_SKIP() << why;
    WriteTree(dir_.Path() / "inst", oldTree);

    // What lands: the larger size of each data file that is carried and not
    // removed, in whole pages.
    struct statvfs sv;
    ASSERT_EQ(statvfs(DataDir().c_str(), &sv), 0);
    const uint64_t page = sv.f_frsize;
    const uint64_t lands = DataLandsBytes(oldTree, newTree, page);
    const uint64_t used = (sv.f_blocks - sv.f_bfree) * page;
    const std::string size = "size=" + std::to_string(used + lands);
    ASSERT_EQ(mount("tmpfs", DataDir().c_str(), "tmpfs", MS_REMOUNT, size.c_str()), 0);
    ASSERT_EQ(statvfs(DataDir().c_str(), &sv), 0);
    ASSERT_EQ(sv.f_bavail * page, lands);

    WriteFile((DataDir() / "filler").string(), std::string(page, 'f'));
    {
        auto s = Session(installer);
        EXPECT_EQ(s->Identify(), 5);
        EXPECT_EQ(SpaceShortDirectory(), DataDir().string());
        EXPECT_EQ(std::string(s->src), std::to_string((lands - page) / 1024));
        EXPECT_EQ(std::string(s->dst), std::to_string(lands / 1024));
    }
    std::filesystem::remove(DataDir() / "filler");
    {
        auto s = Session(installer);
        ASSERT_EQ(s->Identify(), 2);
        ASSERT_EQ(s->Verify(), 2);
        EXPECT_EQ(s->Upgrade(), 1) << Log();
    }
    EXPECT_EQ(Installed(), newTree);
}

// The real thing: the data directory on a small tmpfs that is full, in a mount
// namespace of the test's own. The installer run silently ends with exit code 7,
// shows the box with the data directory's figures, and changes nothing.
TEST(FreeSpaceOnTmpfs, AFullDataFileSystemStopsASilentRunWithExitCode7) {
    SampleProduct product;
    ASSERT_TRUE(product.Ok()) << product.BuildError();
    const fs::path probe = product.dir.Path() / "probe";
    fs::create_directories(probe);
    ProcessResult p = RunProcess({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh",
                                  "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"", probe.string()},
                                 product.dir.Path().string(), {}, false);
    if (p.exitCode != 0)
        GTEST_SKIP() << "no tmpfs can be mounted in a mount namespace here (unshare -m, mount): "
                     << p.err;
    const Tree before = ReadInstallation(product.program, product.data);
    const fs::path saved = product.dir.Path() / "data-saved";
    CopyInstallation(product.data, saved);
    // Mount over the data directory, put its files back, fill what is left.
    const std::string script =
        "set -e; mount -t tmpfs -o size=256k tmpfs \"$1\"; cp -a \"$2\"/. \"$1\"/; "
        "dd if=/dev/zero of=\"$1\"/filler bs=1k 2>/dev/null || true; cd \"$3\"; "
        "\"$4\" /silent; rc=$?; rm -f \"$1\"/filler; cp -a \"$1\"/. \"$2\"/; exit $rc";
    ProcessResult r = RunProcess(
        {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh",
         product.data.string(), saved.string(), product.program.string(), product.installer},
        product.program.string(), {{"TEMP", product.temp.string()}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(r.exitCode, EXIT_NO_SPACE) << r.err << r.out;
    EXPECT_NE(r.out.find("There is insufficent disk space available on " + product.data.string() +
                         ".  You need "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Kbytes, but have only 0 Kbytes"), std::string::npos) << r.out;
    // What the tmpfs held came back into the data directory: nothing changed.
    EXPECT_EQ(ReadInstallation(product.program, saved), before);
}
