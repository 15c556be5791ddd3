// A fixture for the engine's end-to-end tests: two small release trees, an
// installer built from them by mkupgrade, an installation in a scratch folder,
// and a window class that records the gauge commands sent to it.
#ifndef UPRAVLO_TESTS_SUPPORT_ENGINE_FIXTURE_H
#define UPRAVLO_TESTS_SUPPORT_ENGINE_FIXTURE_H

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine_env.h"
#include "scratch_dir.h"

#include "installer/externs.h"
#include "installer/resource.h"
#include "platform/fileops.h"
#include "platform/pm/pm.h"

// Modification times of the two releases.
constexpr time_t kOldTime = 978307200;  // 2001-01-01
constexpr time_t kNewTime = 1009843200; // 2002-01-01

// Content of n bytes that a delta list can only partly reuse.
inline std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// The old release: a reference file and a configuration file that change, a file
// that stays, a file replaced whole (built with --whole README.TXT), a file the
// new release drops, a patched data file in a subfolder, and files that shrink
// to nothing and grow from nothing, and a data file the new release drops.
inline Tree SampleOld() {
    std::string exe = Bytes(5000, 1);
    return Tree{
        {"program/RAVLO.EXE", {exe, kOldTime}},
        {"program/RAVLO.INI", {"[Ravlo]\nDirectory=data\nVersion=1\n", kOldTime}},
        {"program/HELP.TXT", {"Help text that does not change.\n", kOldTime}},
        {"program/README.TXT", {"Read me, release one.\n", kOldTime}},
        {"program/OLD.DLL", {Bytes(1500, 2), kOldTime}},
        {"data/sub/notes.txt", {"Notes of release one, line one.\nLine two.\n", kOldTime}},
        {"data/shrink.bin", {Bytes(3000, 3), kOldTime}},
        {"data/grow.bin", {"", kOldTime}},
        {"data/gone.dat", {"Data the new release drops.\n", kOldTime}},
    };
}

// The new release: the same names changed as described above, plus a new
// program file, a new data file in a folder the old release lacks, and a new
// empty file.
inline Tree SampleNew() {
    std::string exe = Bytes(5000, 1);
    exe.replace(1000, 40, Bytes(40, 9));
    exe += Bytes(700, 10);
    return Tree{
        {"program/RAVLO.EXE", {exe, kNewTime}},
        {"program/RAVLO.INI", {"[Ravlo]\nDirectory=data\nVersion=2\nExtra=1\n", kNewTime}},
        {"program/HELP.TXT", {"Help text that does not change.\n", kOldTime}},
        {"program/README.TXT", {"Read me, release two, which is longer.\n", kNewTime}},
        {"program/NEW.DLL", {Bytes(2100, 4), kNewTime}},
        {"data/sub/notes.txt", {"Notes of release two, line one.\nLine two.\nThree.\n", kNewTime}},
        {"data/shrink.bin", {"", kNewTime}},
        {"data/grow.bin", {Bytes(2500, 5), kNewTime}},
        {"data/deep/er/new.txt", {"A file in a new folder.\n", kNewTime}},
        {"data/empty.new", {"", kNewTime}},
    };
}

// Gauge commands recorded by the test gauge windows: (window, command, value).
struct GaugeCommand {
    HWND hwnd;
    USHORT cmd;
    ULONG value;
    bool operator==(const GaugeCommand&) const = default;
};

inline std::vector<GaugeCommand>& GaugeCommands() {
    static std::vector<GaugeCommand> commands;
    return commands;
}

inline MRESULT RecordingGaugeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND)
        GaugeCommands().push_back({hwnd, SHORT1FROMMP(mp1), LONGFROMMP(mp2)});
    return nullptr;
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        FsResetFaults();
        PmClearMessageBoxes();
        GaugeCommands().clear();
    }
    void TearDown() override {
        if (!dataMount_.empty())
            umount2(dataMount_.c_str(), MNT_DETACH);
        FsResetFaults();
        ghWnd = ghProgress1 = ghProgress2 = NULLHANDLE;
        giMode = MODE_UPGRADE;
    }

    std::string Path(const std::string& rel) const { return dir_ / rel; }
    std::filesystem::path ProgramDir() const { return dir_.Path() / "inst" / "program"; }
    std::filesystem::path DataDir() const { return dir_.Path() / "inst" / "data"; }
    std::string LogPath() const { return dir_ / "engine.log"; }
    std::string Log() const { return Slurp(LogPath()); }

    // Writes both trees and builds their installer; its path.
    std::string Build(const Tree& oldTree, const Tree& newTree,
                      const std::vector<std::string>& extra = {"--whole", "README.TXT"}) {
        std::string name = "installer" + std::to_string(++builds_);
        WriteTree(dir_.Path() / (name + "_old"), oldTree);
        WriteTree(dir_.Path() / (name + "_new"), newTree);
        std::string out = Path(name + ".upr");
        std::vector<std::string> args = {"--old-label", "1.0", "--new-label", "2.0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string err =
            BuildInstaller(dir_.Path() / (name + "_old"), dir_.Path() / (name + "_new"), out, args);
        EXPECT_EQ(err, "");
        return out;
    }

    // Puts a tree in place as the installation (program and data directories).
    void Install(const Tree& tree) {
        std::filesystem::remove_all(dir_.Path() / "inst");
        WriteTree(dir_.Path() / "inst", tree);
    }

    Tree Installed(std::vector<std::string>* extras = nullptr) const {
        return ReadInstallation(ProgramDir(), DataDir(), extras);
    }

    std::unique_ptr<EngineSession> Session(const std::string& store) {
        auto s = std::make_unique<EngineSession>(store, ProgramDir(), DataDir(), LogPath());
        EXPECT_TRUE(s->Ok());
        return s;
    }

    // One run of `installer` with the error `err` injected at the nth call of
    // `op` (and at every later one with `everyLater`): whether the run
    // succeeded, and whether the fault fired (the run made n such calls at least).
    struct FaultedRun {
        bool ok, fired;
    };
    FaultedRun RunWithFault(const std::string& installer, FsOp op, unsigned long n, int err,
                            bool everyLater = false) {
        auto s = Session(installer);
        FsResetFaults();
        if (everyLater)
            FsInjectFaultFrom(op, n, err);
        else
            FsInjectFault(op, n, err);
        FaultedRun run;
        run.ok = s->RunAll();
        run.fired = FsCallCount(op) >= n;
        FsResetFaults();
        return run;
    }

    // An empty installation whose data directory is a tmpfs of `options`
    // ("size=256k"), in a mount namespace of the test's own; unmounted when the
    // test ends. The reason when that cannot be made here (the test skips).
    std::string MountDataTmpfs(const char* options) {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("no private mount namespace here: ") + std::strerror(errno);
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mounts cannot be made private: ") + std::strerror(errno);
        std::filesystem::remove_all(dir_.Path() / "inst");
        std::filesystem::create_directories(DataDir());
        if (mount("tmpfs", DataDir().c_str(), "tmpfs", 0, options) != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        dataMount_ = DataDir().string();
        return "";
    }

    // Two recording gauges as the per-file and the total gauge.
    void UseRecordingGauges() {
        WinRegisterClass(NULLHANDLE, "TESTGAUGE", RecordingGaugeProc, 0, 0);
        ghProgress1 = WinCreateWindow(HWND_DESKTOP, "TESTGAUGE", "", 0, 0, 0, 10, 10, HWND_DESKTOP,
                                      HWND_TOP, 1, nullptr, nullptr);
        ghProgress2 = WinCreateWindow(HWND_DESKTOP, "TESTGAUGE", "", 0, 0, 0, 10, 10, HWND_DESKTOP,
                                      HWND_TOP, 2, nullptr, nullptr);
        ASSERT_NE(ghProgress1, NULLHANDLE);
        ASSERT_NE(ghProgress2, NULLHANDLE);
    }

    // Rewrites the store of `installer` into a new store file through `edit`.
    std::string Rewrite(const std::string& installer,
                        const std::function<void(StoreBlocks&)>& edit) {
        StoreBlocks blocks;
        EXPECT_TRUE(ReadStoreBlocks(installer, &blocks));
        edit(blocks);
        std::string out = Path("rewritten" + std::to_string(++builds_) + ".store");
        EXPECT_TRUE(WriteStoreBlocks(blocks, out));
        return out;
    }

    // The store of `installer` with its file entries written the first way:
    // 4 other bytes after each FILEENTRY, no modes.
    std::string WithoutModes(const std::string& installer) {
        return Rewrite(installer, [](StoreBlocks& blocks) {
            for (auto& [key, block] : blocks) {
                if (key.first != RC_TYPE_RCDATA || key.second <= RC_NAME_FILEENTRY_BASE)
                    continue;
                FileEntryBlock e;
                ASSERT_TRUE(ParseFileEntry(block, &e));
                block = SerializeFileEntry(e);
            }
        });
    }

    // Rewrites the manifest of `installer` through `edit`.
    std::string RewriteManifest(const std::string& installer,
                                const std::function<void(Manifest&)>& edit) {
        return Rewrite(installer, [&](StoreBlocks& blocks) {
            Manifest m;
            auto& block = blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}];
            ASSERT_TRUE(ParseManifest(block, &m));
            edit(m);
            block = SerializeManifest(m);
        });
    }

    // The manifest of `installer`.
    Manifest ManifestOf(const std::string& installer) {
        Manifest m;
        EXPECT_TRUE(ReadManifest(installer, &m));
        return m;
    }

    // The file number of the item named `name` (as stored, with backslashes).
    uint32_t NumberOf(const std::string& installer, const std::string& name) {
        Manifest m = ManifestOf(installer);
        ManifestEntry* it = m.ByName(name);
        EXPECT_NE(it, nullptr) << name;
        return it ? it->vi.dwFileEntry : 0;
    }

    ScratchDir dir_;
    int builds_ = 0;
    std::string dataMount_; // MountDataTmpfs's mount, if any
};

#endif
