// mkupgrade's command line as a user meets it, run as the program: the help
// (whole, per command, after --help), the version, refused command lines
// (usage on stderr, exit 2); inspect, verify and build refusing at once what
// is no regular file (a FIFO must not stop them: each run has a time limit, so
// a reader that waits fails the test rather than hanging it); inspect of a
// file that is no installer, and of a store that is damaged; the names inspect
// shows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/commands/help.h"
#include "builder/tree/name_rules.h"
#include "installer/resource.h"
#include "rcformat.h"
#include "support/engine_env.h"
#include "support/minisign_keys.h"
#include "support/process.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs mkupgrade with args, killed after 60 s: a run that waits on a FIFO ends
// with 128 + SIGKILL instead of hanging the test.
ProcessResult Mkupgrade(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "-s", "KILL", "60",
                                     UPRAVLO_BIN_DIR "/mkupgrade"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, ".", {}, false);
}

// The arguments as one line, for a failure's trace.
std::string Joined(const std::vector<std::string>& args) {
    std::string line = "mkupgrade";
    for (const std::string& a : args)
        line += " " + a;
    return line;
}

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

const char* const kCommands[] = {"build", "inspect", "verify", "compress", "expand"};

// Two tiny releases and a sound installer of them.
class MkupgradeCli : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteTree(dir_.Path() / "v1", {{"program/RAVLO.EXE", {std::string(3000, 'a')}},
                                       {"data/sub/notes.txt", {"notes one"}}});
        WriteTree(dir_.Path() / "v2", {{"program/RAVLO.EXE", {std::string(3000, 'a') + "tail"}},
                                       {"data/sub/notes.txt", {"notes two"}}});
        installer_ = dir_ / "setup";
        ASSERT_EQ(BuildInstaller(dir_.Path() / "v1", dir_.Path() / "v2", installer_), "");
        pub_ = dir_ / "key.pub";
        WriteFile(pub_, PublicKeyFile(MakeTestKeyPair()));
    }

    ScratchDir dir_;
    std::string installer_, pub_;
};

} // namespace

TEST(MkupgradeHelp, HelpAndVersionGoToStdoutWithExitZero) {
    const std::string full = FullHelp();
    const struct {
        std::vector<std::string> args;
        std::string out; // the whole of stdout
    } cases[] = {
        {{"--help"}, full},
        {{"-h"}, full},
        {{"--version"}, std::string("mkupgrade ") + INSTALLER_VERSION + "\n"},
        {{"build", "--help"}, CommandHelp("build")},
        {{"build", "--old", "v1", "-h"}, CommandHelp("build")},
        {{"--help", "build"}, CommandHelp("build")},
        {{"inspect", "-h"}, CommandHelp("inspect")},
        {{"verify", "--key", "k.pub", "--help"}, CommandHelp("verify")},
        {{"compress", "--help"}, CommandHelp("compress")},
        {{"expand", "-h"}, CommandHelp("expand")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        ProcessResult r = Mkupgrade(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }

    // The whole help holds every command's help; each names its usage, its
    // options and its exit codes.
    for (const char* cmd : kCommands) {
        SCOPED_TRACE(cmd);
        std::string help = CommandHelp(cmd);
        EXPECT_TRUE(Contains(full, help));
        EXPECT_EQ(help.rfind(std::string("usage: mkupgrade ") + cmd, 0), 0u) << help;
        EXPECT_TRUE(Contains(help, "Exit codes: 0 ")) << help;
        EXPECT_TRUE(Contains(help, "-h, --help")) << help;
        EXPECT_TRUE(Contains(full, "\n  " + std::string(cmd) + " ")) << "not in the list";
    }
    for (const char* option :
         {"--old OLD", "--new NEW", "-o INSTALLER", "--old-label", "--new-label", "--reference",
          "--stub", "--target", "--whole", "--jobs", "--quiet", "--sign SECRETKEY",
          "--sign-password-file", "--authenticode-cert", "--authenticode-key",
          "--authenticode-password-file", "--authenticode-description", "--authenticode-timestamp"})
        EXPECT_TRUE(Contains(CommandHelp("build"), "\n  " + std::string(option))) << option;
    EXPECT_TRUE(Contains(CommandHelp("verify"), "\n  --key KEY.pub"));
    EXPECT_TRUE(Contains(CommandHelp("compress"), "\n  --ascii"));
    EXPECT_TRUE(Contains(CommandHelp("compress"), "\n  --dict SIZE"));
}

TEST(MkupgradeHelp, UnknownArgumentsAreRefusedWithTheUsageOnStderr) {
    const struct {
        std::vector<std::string> args;
        std::string first; // the first line of stderr
    } cases[] = {
        {{}, "usage: mkupgrade build"},
        {{"--bogus"}, "mkupgrade: unknown option '--bogus'"},
        {{"bogus"}, "mkupgrade: unknown command 'bogus'"},
        {{"--help", "bogus"}, "mkupgrade: unknown command 'bogus'"},
        {{"--help", "build", "x"}, "mkupgrade: unexpected argument 'x'"},
        {{"--version", "x"}, "mkupgrade: unexpected argument 'x'"},
        {{"-V"}, "mkupgrade: unknown option '-V'"},
        {{"build", "--bogus"}, "mkupgrade build: unknown argument '--bogus'"},
        // An option's value is no request for help.
        {{"build", "--old", "--help"}, "mkupgrade build: --old, --new and -o are needed"},
        {{"inspect"}, "usage: mkupgrade inspect INSTALLER"},
        {{"inspect", "a", "b"}, "usage: mkupgrade inspect INSTALLER"},
        {{"verify", "--key"}, "usage: mkupgrade verify --key KEY.pub INSTALLER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        ProcessResult r = Mkupgrade(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.first, 0), 0u) << r.err;
        EXPECT_TRUE(Contains(r.err, "usage: mkupgrade ")) << r.err;
    }
}

// Whatever is no regular file is refused at once, naming the file and what it
// is; no FIFO is waited on, no device read or replaced.
TEST_F(MkupgradeCli, WhatIsNoRegularFileIsRefusedAtOnce) {
    const std::string fifo = dir_ / "fifo", folder = dir_ / "folder";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    // A null device of the test's own: a regression that renamed over it
    // replaces this node, never the system's /dev/null.
    const std::string device = dir_ / "null";
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (!haveDevice)
        std::printf("device cases left out: mknod: %s (a device needs root)\n",
                    std::strerror(errno));
    const std::string key = dir_ / "s.key";
    WriteFile(key, SecretKeyFile(MakeTestKeyPair(), ""));
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> build = {"build", "--old",     dir_ / "v1",
                                      "--new", dir_ / "v2", "--quiet"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = build;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const std::string out = dir_ / "out";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err; // stderr, whole
    } cases[] = {
        {"inspect a FIFO", {"inspect", fifo}, fifo + ": is a FIFO, not a regular file"},
        {"inspect a folder", {"inspect", folder}, folder + ": is a directory, not a regular file"},
        {"inspect a device", {"inspect", device}, device + ": is a device, not a regular file"},
        {"verify a FIFO",
         {"verify", "--key", pub_, fifo},
         fifo + ": is a FIFO, not a regular file"},
        {"verify with a FIFO for the key",
         {"verify", "--key", fifo, installer_},
         fifo + ": is a FIFO, not a regular file"},
        {"build with a FIFO for the stub", with({"-o", out, "--stub", fifo}),
         fifo + ": the installer program (stub) is a FIFO, not a regular file"},
        {"build over a FIFO", with({"-o", fifo}),
         fifo + ": is a FIFO, not a regular file; name the installer to write"},
        {"build over a folder", with({"-o", folder}),
         folder + ": is a directory, not a regular file; name the installer to write"},
        {"build over a device", with({"-o", device}),
         device + ": is a device, not a regular file; name the installer to write"},
        {"build with a FIFO for the key", with({"-o", out, "--sign", fifo}),
         fifo + ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!haveDevice && std::count(c.args.begin(), c.args.end(), device) > 0)
            continue;
        ProcessResult r = Mkupgrade(c.args);
        ASSERT_TRUE(r.exitCode != 124 && r.exitCode != 128 + 9)
            << "still running after 60 s: it waited on the FIFO";
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, "mkupgrade " + c.args[0] + ": " + c.err + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(out));
    }
    struct stat st;
    if (haveDevice) {
        ASSERT_EQ(lstat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A file without a store at its end is no installer: one line says so. A store
// whose footer is there but whose directory is damaged is an unsound installer,
// and nothing is shown of a payload that cannot be read.
TEST_F(MkupgradeCli, InspectSaysWhatIsNoInstallerInOneLine) {
    const std::string text = dir_ / "notes.txt";
    WriteFile(text, "some notes, no installer\n");
    const std::string cut = dir_ / "cut";
    std::string bytes = ReadFile(installer_);
    WriteFile(cut, bytes.substr(0, bytes.size() - 10));
    const std::string empty = dir_ / "empty";
    WriteFile(empty, "");
    for (const std::string& file : {text, cut, empty}) {
        SCOPED_TRACE(file);
        ProcessResult r = Mkupgrade({"inspect", file});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "mkupgrade inspect: " + file +
                             ": not an upravlo installer (no payload store at its end; an "
                             "installer cut short loses it too)\n");
    }

    // The footer's directory offset pointing past the file: a damaged store.
    std::string damaged = bytes;
    damaged[damaged.size() - 32 + 16] ^= 0x40;
    WriteFile(dir_ / "damaged", damaged);
    ProcessResult r = Mkupgrade({"inspect", dir_ / "damaged"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(Contains(r.out, ", program ")) << r.out;
    EXPECT_FALSE(Contains(r.out, "release:")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  payload store: ")) << r.out;
    EXPECT_EQ(r.out.rfind(dir_ / "damaged" + ": " + std::to_string(damaged.size()) + " bytes\n"),
              0u)
        << r.out;
}

TEST_F(MkupgradeCli, InspectShowsNamesWithTheirFolderAndSlashes) {
    ProcessResult r = Mkupgrade({"inspect", installer_});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "  reference: program/RAVLO.EXE\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, " (data/sub/notes.txt): ")) << r.out;
    EXPECT_TRUE(Contains(r.out, " (program/RAVLO.EXE): ")) << r.out;
    EXPECT_FALSE(Contains(r.out, "\\")) << r.out;
}

TEST(ShownPayloadName, FolderThenPartsWithSlashes) {
    const struct {
        uint32_t dir;
        std::string name, shown;
    } cases[] = {
        {DIR_PROGRAM, "RAVLO.EXE", "program/RAVLO.EXE"},
        {DIR_PROGRAM, "bin\\x\\RAVLO.DLL", "program/bin/x/RAVLO.DLL"},
        {DIR_DATA, "sub\\notes.txt", "data/sub/notes.txt"},
        {DIR_SYSTEM, "X.DLL", "system/X.DLL"},
        {7, "X", "kind 7/X"},
        {DIR_DATA, "a\nb\\c\x7f", "data/a\\x0ab/c\\x7f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownPayloadName(c.dir, c.name), c.shown);
}
