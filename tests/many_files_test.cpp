// Installers of many files: the limit of file numbers and the names that grow
// past file number 999.
//  - backup names of a payload and the refusal of two files that would share
//    one (possible only past 999), in the installer's manifest check and in the
//    builder's plan;
//  - the builder's plan at the limit and one past it;
//  - upgrade and revert, both exact, at 511, 512, 999 and 1,000 files, with the
//    temp and backup names of the files past 999 in the log;
//  - a run killed in its pipeline and in its commit with more than 1,000 files
//    in the journal, finished or undone by the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "builder/tree/build_plan.h"
#include "installer/engine/journal.h"
#include "installer/engine/progress_pace.h"
#include "installer/payload/backup_names.h"
#include "installer/payload/manifest_check.h"
#include "installer/payload/records.h"
#include "support/engine_fixture.h"
#include "support/installer_runs.h"

namespace {

std::string Num(const char* format, unsigned long k) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, k);
    return buf;
}

TEST(BackupNames, NumberGrowsPast999AndTwoFilesMayNotShareOne) {
    struct Case {
        const char* name;
        ULONG k;
        const char* backup;
    } names[] = {
        {"README.TXT", 7, "README007.QVK"},
        {"README.TXT", 999, "README999.QVK"},
        {"README.TXT", 1000, "README1000.QVK"},
        {"sub\\x.tar.gz", RC_MAX_FILES, "sub/x.tar64535.QVK"},
        {"a.b\\FILE", 12, "a.b/FILE012.QVK"}, // only a dot in the last part ends the stem
    };
    for (const Case& c : names)
        EXPECT_EQ(PayloadBackupName(c.name, c.k), c.backup) << c.name << " " << c.k;

    struct Pair {
        const char* what;
        ULONG opA, opB;
        bool clash;
    } pairs[] = {
        {"whole and whole", OP_WHOLE, OP_WHOLE, true},
        {"whole and removed", OP_WHOLE, OP_REMOVED, true},
        {"system and whole", OP_SYSTEM, OP_WHOLE, true},
        {"a patched file keeps no backup", OP_PATCHED, OP_WHOLE, false},
    };
    for (const Pair& p : pairs) {
        BackupNames b;
        std::string other, backup;
        EXPECT_TRUE(b.Add("LIB1.SO", 234, p.opA));
        EXPECT_EQ(!b.Add("LIB.SO", 1234, p.opB, &other, &backup), p.clash) << p.what;
        if (p.clash) {
            EXPECT_EQ(other, "LIB1.SO");
            EXPECT_EQ(backup, "LIB1234.QVK");
        }
    }
}

// A manifest of n patched items "F<k>.DAT"; item 234 becomes LIB1.SO and item
// 1234 LIB.SO with the operands given.
std::vector<BYTE> ManifestItems(ULONG n, ULONG op234, ULONG op1234) {
    std::vector<BYTE> b;
    for (ULONG k = 1; k <= n; ++k) {
        std::string name = k == 234 ? "LIB1.SO" : k == 1234 ? "LIB.SO" : Num("F%luX.DAT", k);
        VERSIONITEM vi{};
        vi.dwOperand = k == 234 ? op234 : k == 1234 ? op1234 : OP_PATCHED;
        vi.dwDir = DIR_PROGRAM;
        vi.dwFileEntry = k;
        const BYTE* p = reinterpret_cast<const BYTE*>(&vi);
        b.insert(b.end(), p, p + sizeof vi);
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
    }
    return b;
}

TEST(BackupNames, ManifestCheckRefusesTwoFilesWithOneBackupName) {
    std::vector<BYTE> clash = ManifestItems(1300, OP_WHOLE, OP_REMOVED);
    EXPECT_FALSE(CheckManifestItems(clash.data(), ULONG(clash.size()), 1300));
    std::vector<BYTE> fine = ManifestItems(1300, OP_PATCHED, OP_REMOVED);
    EXPECT_TRUE(CheckManifestItems(fine.data(), ULONG(fine.size()), 1300));
    std::vector<BYTE> none;
    EXPECT_FALSE(CheckManifestItems(none.data(), 0, RC_MAX_FILES + 1));
}

// Files only in the new release (whole files), named so that they sort in
// the given order; no file is read while the plan is made.
std::vector<ReleaseFile> NewFiles(size_t n, const std::string& prefix = "F") {
    std::vector<ReleaseFile> files;
    files.reserve(n);
    for (size_t i = 0; i < n; ++i)
        files.push_back({DIR_DATA, Num((prefix + "%06luX").c_str(), i), "/nowhere", 1, 0, 0644});
    return files;
}

TEST(ManyFilesPlan, TheLimitIsCarriedAndOnePastItRefusedWithTheReason) {
    ReleasePlan plan;
    std::string err;
    ASSERT_TRUE(PlanRelease({}, NewFiles(RC_MAX_FILES), {}, &plan, &err)) << err;
    EXPECT_EQ(plan.files.size(), size_t(RC_MAX_FILES));
    EXPECT_EQ(plan.files.back().number, uint32_t(RC_MAX_FILES));

    EXPECT_FALSE(PlanRelease({}, NewFiles(RC_MAX_FILES + 1), {}, &plan, &err));
    EXPECT_NE(err.find("64536 files differ"), std::string::npos) << err;
    EXPECT_NE(err.find("at most 64535"), std::string::npos) << err;
    EXPECT_NE(err.find("16-bit"), std::string::npos) << err;
}

TEST(ManyFilesPlan, TwoFilesThatWouldShareABackupNameAreRefused) {
    // Whole files come before removed ones: LIB1.SO (whole) is file 234 when
    // 233 whole files sort before it, LIB.SO (removed) file 1234.
    std::vector<ReleaseFile> newFiles = NewFiles(233, "A");
    newFiles.push_back({DIR_PROGRAM, "LIB1.SO", "/new/LIB1.SO", 1, 0, 0644});
    for (const ReleaseFile& f : NewFiles(999, "Z"))
        newFiles.push_back({DIR_PROGRAM, f.name, f.path, 1, 0, 0644});
    for (ReleaseFile& f : newFiles)
        f.dir = DIR_PROGRAM;
    std::vector<ReleaseFile> oldFiles = {{DIR_PROGRAM, "LIB.SO", "/old/LIB.SO", 1, 0, 0644}};
    ReleasePlan plan;
    std::string err;
    EXPECT_FALSE(PlanRelease(oldFiles, newFiles, {}, &plan, &err));
    EXPECT_NE(err.find("LIB1234.QVK"), std::string::npos) << err;
    EXPECT_NE(err.find("/new/LIB1.SO: its backup and that of LIB.SO"), std::string::npos) << err;

    oldFiles[0].name = "LIBX.SO"; // another stem: no clash
    EXPECT_TRUE(PlanRelease(oldFiles, newFiles, {}, &plan, &err)) << err;
}

// The file-name line and the message pump: every file of a run of up to
// 1000 files; in a larger run the first, the last, and between them one per
// interval of time.
TEST(ProgressPace, EveryFileUpTo1000ThenFirstLastAndOnePerInterval) {
    ProgressPace small(ProgressPace::kEveryFileUpTo);
    for (ULONG k = 1; k <= ProgressPace::kEveryFileUpTo; ++k)
        ASSERT_TRUE(small.Due(k)) << k;

    const ULONG n = 50000;
    ProgressPace large(n);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(large.Due(1));
    unsigned shown = 0;
    for (ULONG k = 2; k < n; ++k)
        shown += large.Due(k);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_LE(shown, ms / ProgressPace::kPaceMs + 1);
    EXPECT_TRUE(large.Due(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(ProgressPace::kPaceMs + 5));
    EXPECT_TRUE(large.Due(n - 1));
}

// A release pair in which exactly n files differ: the reference file, about a
// tenth added, a tenth removed, the rest patched, in 20 data folders; names
// end in a letter, so no two backups can share a name. Added and removed files
// take the highest file numbers.
struct Pair {
    Tree oldTree, newTree;
};
Pair ManyFiles(size_t n) {
    Pair p;
    p.oldTree["program/RAVLO.EXE"] = {"Ravlo one\n" + std::string(200, 'r'), 978307200};
    p.newTree["program/RAVLO.EXE"] = {"Ravlo two\n" + std::string(200, 'r'), 1009843200};
    p.oldTree["program/RAVLO.INI"] = p.newTree["program/RAVLO.INI"] = {"[Ravlo]\n", 978307200};
    const size_t added = n / 10, removed = n / 10, patched = n - 1 - added - removed;
    auto name = [](const char* kind, size_t i) {
        return Num("data/d%02lu/", i % 20) + Num(kind, i);
    };
    for (size_t i = 0; i < patched; ++i) {
        p.oldTree[name("f%luX.dat", i)] = {Num("content %lu of release one\n", i), 978307200};
        p.newTree[name("f%luX.dat", i)] = {Num("content %lu of release two!\n", i), 1009843200};
    }
    for (size_t i = 0; i < added; ++i)
        p.newTree[name("new%luX.dat", i)] = {Num("added %lu\n", i), 1009843200};
    for (size_t i = 0; i < removed; ++i)
        p.oldTree[name("gone%luX.dat", i)] = {Num("removed %lu\n", i), 978307200};
    p.oldTree["data/same.txt"] = p.newTree["data/same.txt"] = {"unchanged\n", 978307200};
    return p;
}

class ManyFilesRun : public EngineTest {};

TEST_F(ManyFilesRun, UpgradeAndRevertAreExactAtTheBoundaries) {
    for (size_t n : {511, 512, 999, 1000}) {
        SCOPED_TRACE(n);
        Pair p = ManyFiles(n);
        std::string installer = Build(p.oldTree, p.newTree, {});
        Manifest m;
        ASSERT_TRUE(ReadManifest(installer, &m));
        ASSERT_EQ(m.ve.dwNumFileEntry, n);

        Install(p.oldTree);
        std::remove(LogPath().c_str());
        {
            auto s = Session(installer);
            ASSERT_TRUE(s->RunAll()) << Log();
        }
        EXPECT_TRUE(Installed() == p.newTree);
        // File n is a removed file: its temp and backup names carry n as printed.
        const ManifestEntry* last = m.ByNumber(uint32_t(n));
        ASSERT_NE(last, nullptr);
        ASSERT_EQ(last->vi.dwOperand, uint32_t(OP_REMOVED));
        std::string stem = last->name.substr(0, last->name.rfind('.'));
        std::replace(stem.begin(), stem.end(), '\\', '/');
        const std::string backup = stem + Num("%03lu.QVK", n);
        EXPECT_TRUE(std::filesystem::exists(DataDir() / backup)) << backup;
        EXPECT_NE(Log().find(Num("Temp file size was 0: UPTMP%03lu.TMP", n)), std::string::npos);

        {
            auto s = Session(installer);
            ASSERT_TRUE(s->RunAll()) << Log();
        }
        EXPECT_TRUE(Installed() == p.oldTree);
        EXPECT_EQ(EngineLeftovers(ProgramDir(), DataDir(), true), std::vector<std::string>{});
    }
}

// A run of more than 1,000 files moves the total gauge for every file, but
// the per-file gauge only for the files whose name the line shows: a few per
// 40 ms, not one per file.
TEST_F(ManyFilesRun, PerFileGaugeFollowsOnlyTheFilesShown) {
    Pair p = ManyFiles(1100);
    std::string installer = Build(p.oldTree, p.newTree, {});
    Install(p.oldTree);
    UseRecordingGauges();
    auto s = Session(installer);
    ASSERT_EQ(s->Identify(), 2);
    ASSERT_EQ(s->Verify(), 2);
    GaugeCommands().clear();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(s->Upgrade(), 1) << Log();
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_TRUE(Installed() == p.newTree);
    size_t totalMoves = 0, filesShown = 0;
    for (const GaugeCommand& c : GaugeCommands()) {
        totalMoves += c.hwnd == ghProgress2 && c.cmd == GG_SETPOSITION;
        filesShown += c.hwnd == ghProgress1 && c.cmd == GG_SETLIMIT;
    }
    EXPECT_GE(totalMoves, 990u); // every file that reaches OK (all but the 110 removed)
    EXPECT_GE(filesShown, 1u);   // the first file (the last is a removed one)
    EXPECT_LE(filesShown, size_t(ms / ProgressPace::kPaceMs + 2));
}

// The installer of a 1,100-file pair run as a child process, killed at file
// operations spread over its run until one kill lands in the commit; after
// each, the next run leaves the new release with nothing of the run left
// over: it finishes the interrupted run after the commit began, and before
// that undoes it and upgrades again.
class ManyFilesCrash : public InstallerRuns {};

TEST_F(ManyFilesCrash, KilledRunWithMoreThan1000FilesIsFinishedOrUndone) {
    Pair p = ManyFiles(1100);
    for (auto* t : {&p.oldTree, &p.newTree})
        t->erase("program/RAVLO.INI"); // Install writes it, with the data directory
    std::filesystem::remove_all(dir_.Path() / "old");
    std::filesystem::remove_all(dir_.Path() / "new");
    WriteTree(dir_.Path() / "old", p.oldTree);
    WriteTree(dir_.Path() / "new", p.newTree);
    ASSERT_EQ(BuildInstaller(dir_.Path() / "old", dir_.Path() / "new", installer_,
                             {"--old-label", "1.0", "--new-label", "2.0"}),
              "");
    bool rolledBack = false, rolledForward = false;
    for (unsigned long n = 4000; !rolledForward; n += 1000) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 200000u) << "no kill point in the commit";
        Install(p.oldTree);
        std::filesystem::remove_all(Temp());
        std::filesystem::create_directories(Temp());
        ProcessResult crashed = Run(n);
        if (crashed.exitCode != 128 + SIGKILL) {
            ADD_FAILURE() << "the run ended before operation " << n
                          << " without a kill in the commit";
            break;
        }
        ASSERT_TRUE(std::filesystem::exists(Program() / "UPGRADE.JNL"));
        std::string text = JournalText();
        Journal j;
        ASSERT_TRUE(ParseJournal(text.data(), text.size(), &j));
        ASSERT_EQ(j.files.size(), 1100u);
        // Finished after the commit record; before it undone, and the same
        // run then upgrades again.
        ProcessResult after = Run(0);
        EXPECT_NE(after.out.find(j.bCommitBegun ? "The interrupted upgrade was finished"
                                                : "The interrupted upgrade was undone"),
                  std::string::npos)
            << after.out;
        EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
        EXPECT_TRUE(Installed() == Release(p.newTree));
        EXPECT_EQ(EngineLeftovers(Program(), Data(), false), std::vector<std::string>{});
        (j.bCommitBegun ? rolledForward : rolledBack) = true;
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(rolledBack);
}

} // namespace
