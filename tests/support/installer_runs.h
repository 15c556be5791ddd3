// A fixture for runs of a whole installer as a child process (UpravloMain in a
// forked copy of the test program, silent mode): a product of patched, whole,
// added and removed files in the program directory, the data directory and a
// data subfolder, its installer, an installation and a TEMP directory in a
// scratch folder.
#ifndef UPRAVLO_TESTS_SUPPORT_INSTALLER_RUNS_H
#define UPRAVLO_TESTS_SUPPORT_INSTALLER_RUNS_H

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "engine_env.h"
#include "installer/shell/silent.h"
#include "installer/upravlo.h"
#include "platform/dos.h"
#include "platform/fileops.h"
#include "scratch_dir.h"
#include "shell_env.h"

// One journal line: the text, " #", its CRC-32 in 8 hex digits, a line feed.
inline std::string JournalLine(const std::string& text) {
    char crc[16];
    std::snprintf(crc, sizeof crc, " #%08lx\n",
                  static_cast<unsigned long>(crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                                   static_cast<uInt>(text.size()))));
    return text + crc;
}

inline std::string Filler(uint32_t seed, size_t n) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

inline constexpr time_t kT1 = 978307200, kT2 = 1009843200;

// Patched, whole, added and removed files in the program directory, the data
// directory and a data subfolder. RAVLO.INI is the same in both releases.
inline Tree CrashOld() {
    return Tree{
        {"program/RAVLO.EXE", {Filler(1, 9000), kT1}},
        {"program/RAVLO.INI", {"[Ravlo]\n", kT1}},
        {"program/HELP.TXT", {"Help, release one.\n" + Filler(2, 2000), kT1}},
        {"program/README.TXT", {"Read me, release one.\n", kT1}},
        {"program/OLD.DLL", {Filler(3, 1500), kT1}},
        {"data/main.dat", {Filler(4, 3000), kT1}},
        {"data/note.txt", {"A note the user edits, one.\n", kT1}},
        {"data/gone.dat", {"Data the new release drops.\n", kT1}},
        {"data/sub/notes.txt", {"Notes of release one.\nLine two.\n", kT1}},
        {"data/sub/user.cfg", {"user=one\n", kT1}},
        {"data/sub/old.bin", {Filler(5, 700), kT1}},
    };
}

inline Tree CrashNew() {
    std::string exe = Filler(1, 9000);
    exe.replace(2000, 64, Filler(9, 64));
    exe += Filler(10, 900);
    return Tree{
        {"program/RAVLO.EXE", {exe, kT2}},
        {"program/RAVLO.INI", {"[Ravlo]\n", kT1}},
        {"program/HELP.TXT", {"Help, release two.\n" + Filler(2, 2000) + "more\n", kT2}},
        {"program/README.TXT", {"Read me, release two, which is longer.\n", kT2}},
        {"program/NEW.DLL", {Filler(6, 2100), kT2}},
        {"data/main.dat", {Filler(4, 2500) + Filler(11, 800), kT2}},
        {"data/note.txt", {"A note the user edits, two.\n", kT2}},
        {"data/added.dat", {"Data the new release adds.\n", kT2}},
        {"data/sub/notes.txt", {"Notes of release two.\nLine two.\nThree.\n", kT2}},
        {"data/sub/user.cfg", {"user=two\nmore=1\n", kT2}},
        {"data/sub/deep/new.txt", {"A file in a new folder.\n", kT2}},
    };
}

// Files whose old content lives on only in their backups once the new release
// is installed (whole and removed files).
inline const char* const kBackedUp[] = {"program/README.TXT", "program/OLD.DLL",
                                        "data/note.txt",      "data/gone.dat",
                                        "data/sub/user.cfg",  "data/sub/old.bin"};

class InstallerRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteTree(dir_.Path() / "old", CrashOld());
        WriteTree(dir_.Path() / "new", CrashNew());
        installer_ = dir_ / "setup";
        ASSERT_EQ(BuildInstaller(dir_.Path() / "old", dir_.Path() / "new", installer_,
                                 {"--old-label", "1.0", "--new-label", "2.0", "--whole",
                                  "README.TXT", "--whole", "note.txt", "--whole", "sub/user.cfg"}),
                  "");
        std::filesystem::create_directories(Temp());
    }

    std::filesystem::path Inst() const { return dir_.Path() / "inst"; }
    std::filesystem::path Program() const { return Inst() / "program"; }
    std::filesystem::path Data() const { return Inst() / "data"; }
    std::filesystem::path Temp() const { return dir_.Path() / "temp"; }
    std::string UpgradeLog() const { return Slurp((Program() / "UPGRADE.LOG").string()); }

    void Install(const Tree& t) {
        std::filesystem::remove_all(Inst());
        Tree copy = t;
        copy["program/RAVLO.INI"].content = "[Ravlo]\nDirectory=" + Data().string() + "\n";
        WriteTree(Inst(), copy);
    }

    Tree Installed() const {
        Tree t = ReadInstallation(Program(), Data());
        t.erase("program/RAVLO.INI");
        return t;
    }
    static Tree Release(Tree t) {
        t.erase("program/RAVLO.INI");
        return t;
    }

    // The installer run as a child process: UpravloMain in a forked copy of this
    // program with the installer's store, in the program directory, silent; it
    // dies at its killAt-th file-system operation (0: never). A run that finds
    // a RAVLOX process of another test (exit 4) is run again.
    ProcessResult Run(unsigned long killAt, const std::filesystem::path& cwd = {}) {
        for (int attempt = 0;; ++attempt) {
            ProcessResult o = RunOnce(killAt, cwd.empty() ? Program() : cwd);
            if (o.exitCode != EXIT_RUNNING || attempt == 5)
                return o;
            sleep(1);
        }
    }

    ProcessResult RunOnce(unsigned long killAt, const std::filesystem::path& cwd) {
        return RunInChild(cwd, [&] {
            setenv("TEMP", Temp().c_str(), 1);
            setenv("PATH", "/usr/bin:/bin", 1);
            if (DosSetResourceFile(installer_.c_str()) != NO_ERROR)
                return 125;
            FsResetFaults();
            FsSetKillAt(killAt);
            std::string name = installer_;
            char w0[] = "/nochecksum", w1[] = "silent";
            char* argv[] = {name.data(), w0, w1, nullptr};
            return UpravloMain(3, argv);
        });
    }

    std::string JournalText() const { return Slurp((Program() / "UPGRADE.JNL").string()); }
    void WriteJournal(const std::string& text) const {
        std::FILE* f = std::fopen((Program() / "UPGRADE.JNL").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // Installs the old release and runs the upgrade killed at its 1st, 2nd, ...
    // file-system operation until what the killed run left satisfies `left`;
    // the installation stays as it left it. FALSE (with a failure) when no
    // kill point leaves that.
    bool KillWhere(const std::function<bool()>& left) {
        for (unsigned long n = 1; n < 20000; ++n) {
            Install(CrashOld());
            std::filesystem::remove_all(Temp());
            std::filesystem::create_directories(Temp());
            if (Run(n).exitCode != 128 + SIGKILL)
                break;
            if (left())
                return true;
        }
        ADD_FAILURE() << "no kill point of the upgrade leaves that";
        return false;
    }

    // The installation is file for file as `before` (a copy made with
    // CopyInstallation), the installer's own files included (UPGRADE.LOG apart,
    // and the lock file's content, which names the last run's log).
    void ExpectUnchanged(const std::filesystem::path& before) {
        std::vector<std::string> extrasBefore, extrasAfter;
        Tree was = ReadInstallation(before / "program", before / "data", &extrasBefore);
        Tree now = ReadInstallation(Program(), Data(), &extrasAfter);
        EXPECT_EQ(now, was);
        for (auto* extras : {&extrasBefore, &extrasAfter}) {
            std::erase_if(*extras, [](const std::string& e) { return e == "program/UPGRADE.LOG"; });
            std::sort(extras->begin(), extras->end());
        }
        EXPECT_EQ(extrasAfter, extrasBefore);
        for (const std::string& e : extrasBefore) {
            if (e == "program/UPGRADE.LCK")
                continue;
            EXPECT_EQ(Slurp((Inst() / e).string()), Slurp((before / e).string())) << e;
        }
    }

    // One run that must stop with exitCode, saying `says` on stdout, and change
    // nothing in the installation; its outcome.
    ProcessResult RunChangingNothing(int exitCode, const std::string& says) {
        const std::filesystem::path before = dir_.Path() / "before";
        std::filesystem::remove_all(before);
        CopyInstallation(Inst(), before);
        ProcessResult o = Run(0);
        EXPECT_EQ(o.exitCode, exitCode) << o.out << o.err;
        EXPECT_NE(o.out.find(says), std::string::npos) << o.out;
        ExpectUnchanged(before);
        return o;
    }

    // One run that recovers an interrupted run: exit code 0, `says` on stdout,
    // `release` installed, nothing of the installer's left but backups.
    void RunRecovering(const std::string& says, const Tree& release) {
        ProcessResult o = Run(0);
        EXPECT_EQ(o.exitCode, EXIT_DONE) << o.out << o.err;
        EXPECT_NE(o.out.find(says), std::string::npos) << o.out;
        EXPECT_EQ(Installed(), Release(release));
        EXPECT_EQ(EngineLeftovers(Program(), Data(), false), std::vector<std::string>{});
    }

    // Every whole or removed file's old content is in a backup beside it.
    void ExpectOldContentInBackups(const std::string& row) {
        const Tree old = CrashOld();
        for (const char* key : kBackedUp) {
            std::filesystem::path file = Inst() / key;
            bool found = false;
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(file.parent_path(), ec))
                if (e.path().extension() == ".QVK" &&
                    Slurp(e.path().string()) == old.at(key).content)
                    found = true;
            EXPECT_TRUE(found) << row << ": the old content of " << key << " is lost";
        }
    }

    ScratchDir dir_;
    std::string installer_;
};

#endif
