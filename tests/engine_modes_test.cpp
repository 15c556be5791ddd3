// File modes: a mode the release changes is the one its file entry gives the
// release the engine writes (an added program stays executable, a revert
// brings the old mode back); a mode the release keeps is the installed file's,
// so an owner's tighter modes stay through an upgrade and its revert; an
// installer whose entries carry no modes gives each file the mode of the file
// it replaces, as before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "builder/commands/installer_audit.h"
#include "support/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr mode_t kAbsent = 01; // no such file in that release

// One file of the two releases: content and mode in each (kAbsent: none),
// and the mode its owner gave it in the installation of the old release
// (0: the release's).
struct ModeCase {
    const char* name;
    const char* oldContent;
    mode_t oldMode;
    const char* newContent;
    mode_t newMode;
    mode_t ownerMode;
};

const ModeCase kModeCases[] = {
    {"program/RAVLO.EXE", "reference, release one", 0644, "reference, release two", 0644, 0},
    {"program/tool.sh", nullptr, kAbsent, "#!/bin/sh\necho added\n", 0755, 0}, // added executable
    {"program/conf.txt", "same content\n", 0644, "same content\n", 0600, 0},   // mode alone changes
    {"data/sub/secret.dat", "secret one\n", 0644, "secret two, longer\n", 0600, 0},
    {"program/RO.DAT", "read-only one\n", 0644, "read-only two\n", 0444, 0},
    {"data/run.sh", "#!/bin/sh\necho one\n", 0755, "#!/bin/sh\necho two\n", 0755, 0},
    {"program/README.TXT", "whole one\n", 0644, "whole two\n", 0640, 0}, // a whole file
    {"program/EMPTY.LCK", "", 0644, "", 0600, 0}, // empty, mode alone changes
    {"program/OLD.SH", "#!/bin/sh\n", 0700, nullptr, kAbsent, 0},
    // The owner tightened these; the release keeps their modes: they stay.
    {"program/HELP.TXT", "help one\n", 0644, "help two\n", 0644, 0600},
    {"program/tool2.sh", "#!/bin/sh\necho one\n", 0755, "#!/bin/sh\necho two\n", 0755, 0700},
    {"data/LICENSE.TXT", "licence one\n", 0644, "licence two\n", 0644, 0600}, // a whole file
    // The owner tightened this one, and the release changes its mode: the
    // release's mode is applied, and the revert brings back the backup with
    // the owner's (a whole file).
    {"data/notes.txt", "notes one\n", 0644, "notes two\n", 0664, 0600},
};

Tree Release(bool bNew) {
    Tree t;
    for (const ModeCase& c : kModeCases)
        if (const char* content = bNew ? c.newContent : c.oldContent)
            t[c.name] = {content, bNew ? kNewTime : kOldTime};
    return t;
}

mode_t ModeOf(const fs::path& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : kAbsent;
}

class Modes : public EngineTest {
  protected:
    // Writes a release tree with its files' modes.
    void WriteRelease(const fs::path& root, bool bNew) {
        WriteTree(root, Release(bNew));
        for (const ModeCase& c : kModeCases)
            if (mode_t m = bNew ? c.newMode : c.oldMode; m != kAbsent)
                fs::permissions(root / c.name, static_cast<fs::perms>(m));
    }

    std::string BuildWithModes() {
        WriteRelease(dir_.Path() / "old", false);
        WriteRelease(dir_.Path() / "new", true);
        std::string out = Path("modes.upr");
        EXPECT_EQ(BuildInstaller(
                      dir_.Path() / "old", dir_.Path() / "new", out,
                      {"--whole", "README.TXT", "--whole", "LICENSE.TXT", "--whole", "notes.txt"}),
                  "");
        return out;
    }

    void InstallRelease(bool bNew) {
        fs::remove_all(dir_.Path() / "inst");
        WriteRelease(dir_.Path() / "inst", bNew);
    }

    // The old release installed, with the modes its owner gave.
    void InstallOwnersRelease() {
        InstallRelease(false);
        for (const ModeCase& c : kModeCases)
            if (c.ownerMode != 0)
                fs::permissions(dir_.Path() / "inst" / c.name, static_cast<fs::perms>(c.ownerMode));
    }

    // The installation's mode of every case's file against the release's
    // (with bOwner, the owner's where the release keeps the mode).
    void ExpectModes(bool bNew, const char* when, bool bOwner = false) {
        for (const ModeCase& c : kModeCases) {
            fs::path p = dir_.Path() / "inst" / c.name;
            mode_t want = bNew ? c.newMode : c.oldMode;
            if (bOwner && c.ownerMode != 0 && (c.oldMode == c.newMode || !bNew))
                want = c.ownerMode;
            EXPECT_EQ(ModeOf(p), want) << c.name << " after " << when;
        }
    }
};

TEST_F(Modes, UpgradeGivesTheNewModesAndRevertTheOldOnes) {
    std::string installer = BuildWithModes();
    InstallRelease(false);
    ASSERT_TRUE(Session(installer)->RunAll()) << Log();
    EXPECT_EQ(Installed(), Release(true));
    ExpectModes(true, "the upgrade");

    ASSERT_TRUE(Session(installer)->RunAll()) << Log();
    EXPECT_EQ(Installed(), Release(false));
    ExpectModes(false, "the revert");
}

TEST_F(Modes, AnOwnersModesStayWhereTheReleaseKeepsTheMode) {
    std::string installer = BuildWithModes();
    InstallOwnersRelease();
    ASSERT_TRUE(Session(installer)->RunAll()) << Log();
    EXPECT_EQ(Installed(), Release(true));
    ExpectModes(true, "the upgrade", true);

    ASSERT_TRUE(Session(installer)->RunAll()) << Log();
    EXPECT_EQ(Installed(), Release(false));
    ExpectModes(false, "the revert", true);
}

TEST_F(Modes, InspectListsTheModesOfEveryFile) {
    std::string installer = BuildWithModes();
    InspectReport r;
    InspectInstaller(installer, &r);
    EXPECT_TRUE(r.broken.empty()) << r.broken.front();
    auto listed = [&](const std::string& name, const std::string& modes) {
        for (const std::string& line : r.modes)
            if (line.find("(" + name + "): " + modes) != std::string::npos)
                return true;
        return false;
    };
    // Each file by its folder, as the release trees hold it.
    auto text = [](mode_t mode) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(mode));
        return mode == kAbsent ? std::string("-") : std::string(octal);
    };
    for (const ModeCase& c : kModeCases)
        EXPECT_TRUE(listed(c.name, text(c.oldMode) + " -> " + text(c.newMode))) << c.name;
    EXPECT_EQ(r.modes.size(), std::size(kModeCases));
}

// Entries written the old way (4 other bytes after the FILEENTRY): each file
// keeps the mode of the file it replaces, made writable for its owner.
TEST_F(Modes, EntriesWithoutModesKeepTheReplacedFilesModes) {
    std::string installer = WithoutModes(BuildWithModes());
    InstallRelease(false);
    fs::permissions(ProgramDir() / "RAVLO.EXE", static_cast<fs::perms>(0750));
    ASSERT_TRUE(Session(installer)->RunAll()) << Log();
    EXPECT_EQ(Installed(), Release(true));
    EXPECT_EQ(ModeOf(ProgramDir() / "RAVLO.EXE"), mode_t(0750));
    EXPECT_EQ(ModeOf(ProgramDir() / "RO.DAT"), mode_t(0644));
    EXPECT_EQ(ModeOf(ProgramDir() / "conf.txt"), mode_t(0644));
    EXPECT_EQ(ModeOf(DataDir() / "run.sh"), mode_t(0755));
}

} // namespace
