// The installer runs on a stock machine: the program needs no library but the
// C library's, and only its window module needs the X client libraries; a
// silent upgrade and revert run inside a root that holds nothing else.
//
// A sanitizer build links the sanitizers' runtimes and, with them, the shared
// C++ runtime; there these count as allowed too (the build that ships has none).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/scratch_dir.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

const std::string kInstaller = UPRAVLO_BIN_DIR "/upravlo";

// The C library's files: what every Linux machine has.
const std::set<std::string> kCLibrary = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"};

// The X client libraries that the window module may need.
const std::set<std::string> kXLibraries = {
    "libX11.so.6",      "libXext.so.6",       "libXft.so.2",
    "libXrender.so.1",  "libfontconfig.so.1", "libfreetype.so.6",
    "libXinerama.so.1", "libXcursor.so.1",    "libXfixes.so.3"};

// A sanitizer build's runtimes.
bool IsSanitizerRuntime(const std::string& lib) {
#ifdef UPRAVLO_SHARED_RUNTIME
    for (const char* prefix : {"libasan.so", "libubsan.so", "libstdc++.so", "libgcc_s.so"})
        if (lib.rfind(prefix, 0) == 0)
            return true;
#endif
    (void)lib;
    return false;
}

// The output of a command ("" when it cannot run).
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The libraries that an ELF file needs (readelf -d: "Shared library: [name]").
std::vector<std::string> Needed(const std::string& file) {
    std::vector<std::string> libs;
    std::string out = Output("readelf -d '" + file + "' 2>/dev/null");
    const std::string tag = "Shared library: [";
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at)) {
        at += tag.size();
        libs.push_back(out.substr(at, out.find(']', at) - at));
    }
    return libs;
}

TEST(SelfContained, NeededLibrariesAreTheCLibrarysAndTheWindowsXLibraries) {
    if (Output("command -v readelf").empty())
        GTEST_SKIP() << "readelf is not installed (binutils)";
    std::vector<std::string> libs = Needed(kInstaller);
    ASSERT_FALSE(libs.empty()) << kInstaller << " names no library (not a dynamic program?)";
    for (const std::string& lib : libs)
        EXPECT_TRUE(kCLibrary.count(lib) || IsSanitizerRuntime(lib))
            << "upravlo needs " << lib << "; a silent run must start without it";
#ifdef UPRAVLO_DISPLAY_MODULE
    libs = Needed(UPRAVLO_DISPLAY_MODULE);
    ASSERT_FALSE(libs.empty()) << UPRAVLO_DISPLAY_MODULE;
    for (const std::string& lib : libs)
        EXPECT_TRUE(kCLibrary.count(lib) || kXLibraries.count(lib) || IsSanitizerRuntime(lib))
            << "the window module needs " << lib;
#endif
}

// A root with the C library's files of this machine (and, in a sanitizer
// build, the sanitizers' runtimes), the installer and an installation of the
// sample product; every program of the installer runs in it through unshare
// and chroot, with /proc mounted.
class MinimalRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(product_.Ok()) << product_.BuildError();
        root_ = root_dir_.Path() / "root";
        for (const char* d : {"proc", "tmp", "inst/program", "inst/data"})
            fs::create_directories(root_ / d);
        // Where the loader finds each library the installer needs, by ldd.
        std::string ldd = Output("ldd '" + kInstaller + "' 2>/dev/null");
        size_t line = 0;
        while (line < ldd.size()) {
            size_t end = ldd.find('\n', line);
            std::string text = ldd.substr(line, end - line);
            line = end == std::string::npos ? ldd.size() : end + 1;
            size_t slash = text.find('/');
            if (slash == std::string::npos)
                continue;
            std::string path = text.substr(slash, text.find(' ', slash) - slash);
            std::string name = fs::path(path).filename().string();
            if (!kCLibrary.count(name) && !IsSanitizerRuntime(name))
                continue; // left out: the run must do without it
            fs::path to = root_ / path.substr(1);
            fs::create_directories(to.parent_path());
            fs::copy_file(fs::canonical(path), to, fs::copy_options::overwrite_existing);
            if (name.rfind("ld-linux", 0) == 0)
                loader_ = path;
        }
        fs::copy_file(product_.installer, root_ / "upravlo");
        fs::permissions(root_ / "upravlo", fs::perms::owner_all);
        Tree t = SampleOldRelease();
        t["program/RAVLO.INI"].content = "[Ravlo]\nDirectory=/inst/data\n";
        WriteTree(root_ / "inst", t);
    }

    // The command line that runs `argv` inside the root, or empty when this
    // machine allows no way to (no user namespace and no privilege to mount).
    std::vector<std::string> InRoot(const std::vector<std::string>& argv) {
        for (bool user : {true, false}) {
            std::vector<std::string> cmd = {"/usr/bin/unshare"};
            if (user)
                cmd.insert(cmd.end(), {"--user", "--map-root-user"});
            cmd.insert(cmd.end(),
                       {"--mount", "--pid", "--fork", "--mount-proc=" + (root_ / "proc").string(),
                        "/usr/sbin/chroot", root_.string()});
            std::vector<std::string> probe = cmd;
            probe.insert(probe.end(), {loader_, "--version"}); // the loader alone
            ProcessResult r = RunProcess(probe, "/", {}, false);
            if (r.exitCode == 0) {
                cmd.insert(cmd.end(), argv.begin(), argv.end());
                return cmd;
            }
            why_ += (user ? "unshare --user: " : "unshare: ") + r.err;
        }
        return {};
    }

    Tree InstalledInRoot() {
        Tree t = ReadInstallation(root_ / "inst/program", root_ / "inst/data");
        t.erase("program/RAVLO.INI");
        return t;
    }

    static Tree Release(Tree t) {
        t.erase("program/RAVLO.INI");
        return t;
    }

    SampleProduct product_;
    ScratchDir root_dir_;
    fs::path root_;
    std::string loader_; // the C library's loader, by its path in the root
    std::string why_;
};

TEST_F(MinimalRoot, SilentUpgradeAndRevertNeedOnlyTheCLibrary) {
    ASSERT_FALSE(loader_.empty()) << "ldd names no loader for " << kInstaller;
    std::vector<std::string> cmd = InRoot({"/upravlo", "/silent"});
    if (cmd.empty())
        GTEST_SKIP() << "no root can be made here (unshare and chroot refused): " << why_;
    std::map<std::string, std::optional<std::string>> env = {
        {"PATH", "/inst/program"}, {"TEMP", "/tmp"}, {"DISPLAY", std::nullopt}};
    ProcessResult r = RunProcess(cmd, "/", env, false);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(InstalledInRoot(), Release(SampleNewRelease()));

    r = RunProcess(cmd, "/", env, false);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(InstalledInRoot(), Release(SampleOldRelease()));
}

// Without the X libraries a run that would show its window says why in one
// line and ends with exit code 3, before anything else.
TEST_F(MinimalRoot, WindowWithoutTheXLibrariesEndsWithTheLoadersMessage) {
    ASSERT_FALSE(loader_.empty()) << "ldd names no loader for " << kInstaller;
    std::vector<std::string> cmd = InRoot({"/upravlo"});
    if (cmd.empty())
        GTEST_SKIP() << "no root can be made here (unshare and chroot refused): " << why_;
    ProcessResult r = RunProcess(
        cmd, "/", {{"PATH", "/inst/program"}, {"TEMP", "/tmp"}, {"DISPLAY", ":99"}}, false);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
#ifdef UPRAVLO_DISPLAY_MODULE
    EXPECT_EQ(r.err.rfind("upravlo: the installer's window cannot be shown (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("libX11.so.6"), std::string::npos) << r.err;
#endif
    EXPECT_NE(r.err.find("start it with /silent to run without one\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(root_ / "tmp/UPGRADE.LOG"));
}

} // namespace
