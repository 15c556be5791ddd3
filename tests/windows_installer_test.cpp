// Windows installers built on Linux: a PE stub (a small program made by the
// mingw-w64 cross-compiler here, upravlo.exe in a release) makes a Windows
// installer that inspect and verify recognise, whose store ends on a multiple
// of 8 bytes; --target finds the stub beside mkupgrade. Signed with
// Authenticode through osslsigncode (a test certificate made by openssl), the
// installer's own readers still find its store, its self-check sum and its
// minisign signature, osslsigncode verify accepts it, a changed byte before
// the certificate table is refused, and the key's password never reaches a
// command line. Skipped where mingw-w64, openssl or osslsigncode is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/commands/installer_audit.h"
#include "installer/payload/installer_signature.h"
#include "installer/shell/integrity.h"
#include "platform/pe_layout.h"
#include "platform/store.h"
#include "support/engine_env.h"
#include "support/minisign_keys.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/windows_stub.h"

namespace fs = std::filesystem;

namespace {

const std::string kMkupgrade = UPRAVLO_BIN_DIR "/mkupgrade";
const char kPassword[] = "correct horse 42";

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::string s = ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

ProcessResult Sh(const std::string& command, const fs::path& cwd,
                 const std::map<std::string, std::optional<std::string>>& env = {}) {
    return RunProcess({"/bin/sh", "-c", command}, cwd.string(), env, false);
}

bool Have(const char* tool) {
    return Sh(std::string("command -v ") + tool, "/").exitCode == 0;
}

class WindowsInstaller : public ::testing::Test {
  protected:
    void SetUp() override {
        stub_ = MakeWindowsStub(dir_.Path());
        if (stub_.empty())
            GTEST_SKIP() << "the mingw-w64 cross-compiler is not installed "
                            "(scripts/setup_windows.sh installs it)";
        WriteTree(dir_.Path() / "v1", {{"program/RAVLO.EXE", {std::string(5000, 'a')}},
                                       {"data/notes.txt", {"notes one"}}});
        WriteTree(dir_.Path() / "v2", {{"program/RAVLO.EXE", {std::string(5000, 'a') + "2"}},
                                       {"data/notes.txt", {"notes two"}},
                                       {"data/new.txt", {"new"}}});
        keys_ = MakeTestKeyPair();
        WriteFile(dir_ / "key.pub", PublicKeyFile(keys_));
        WriteFile(dir_ / "key.sec", SecretKeyFile(keys_, ""));
        chmod((dir_ / "key.sec").c_str(), 0600);
    }

    // mkupgrade with args; env changes its environment.
    ProcessResult Mkupgrade(std::vector<std::string> args,
                            const std::map<std::string, std::optional<std::string>>& env = {}) {
        args.insert(args.begin(), kMkupgrade);
        return RunProcess(args, dir_.Path().string(), env, false);
    }

    // mkupgrade build of v1 -> v2 into out, with extra arguments.
    ProcessResult Build(const std::string& out, std::vector<std::string> extra = {},
                        const std::map<std::string, std::optional<std::string>>& env = {}) {
        std::vector<std::string> args = {"build", "--quiet",   "--old", dir_ / "v1",
                                         "--new", dir_ / "v2", "-o",    out};
        args.insert(args.end(), extra.begin(), extra.end());
        return Mkupgrade(args, env);
    }

    ScratchDir dir_;
    std::string stub_;
    TestKeyPair keys_;
};

// The installer's own readers over a file's bytes: store, self-check sum,
// embedded signature against the test key.
struct Checks {
    bool store = false, sum = false, signature = false;
};
Checks InstallerChecks(const std::vector<uint8_t>& file, const MinisignPublicKey& key) {
    Checks c;
    StoreReader store;
    c.store = store.Parse(file.data(), file.size()) == STORE_OK;
    c.sum = CheckBytesSum(file.data(), file.size(), NULLHANDLE) == TRUE;
    c.signature =
        c.store &&
        CheckEmbeddedSignature(store.File(), store, SelfCheckOffset(file.data()), key).check ==
            EmbeddedCheck::kGood;
    return c;
}

} // namespace

TEST_F(WindowsInstaller, APeStubMakesAWindowsInstallerThatInspectAndVerifyRecognise) {
    const std::string out = dir_ / "setup.exe";
    ProcessResult r = Build(out, {"--stub", stub_, "--sign", dir_ / "key.sec"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> file = Bytes(out);
    EXPECT_EQ(KindOfExecutable(file), ExecutableKind::kWindows);
    EXPECT_EQ(file.size() % kPeCertificateAlign, 0u) << "room for a certificate table";
    Checks c = InstallerChecks(file, keys_.pub);
    EXPECT_TRUE(c.store && c.sum && c.signature);
    // The stub's bytes come first, unchanged; zeros pad it up to the store.
    std::vector<uint8_t> stub = Bytes(stub_);
    StoreReader store;
    ASSERT_EQ(store.Parse(file.data(), file.size()), STORE_OK);
    ASSERT_GE(store.StoreStart(), stub.size());
    EXPECT_LT(store.StoreStart() - stub.size(), kPeCertificateAlign);
    for (size_t i = stub.size(); i < store.StoreStart(); ++i)
        EXPECT_EQ(file[i], 0) << i;

    r = Mkupgrade({"inspect", out});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "kind:      Windows (PE) installer")) << r.out;
    EXPECT_FALSE(Contains(r.out, "Authenticode")) << r.out;
    r = Mkupgrade({"verify", "--key", dir_ / "key.pub", out});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "setup.exe: Windows (PE) installer")) << r.out;

    // The same trees with the Linux stub: a Linux installer.
    r = Build(dir_ / "setup", {"--stub", UPRAVLO_BIN_DIR "/upravlo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Mkupgrade({"inspect", dir_ / "setup"});
    EXPECT_TRUE(Contains(r.out, "kind:      Linux (ELF) installer")) << r.out;
}

TEST_F(WindowsInstaller, TargetFindsTheStubBesideMkupgradeAndHoldsAStubToItsKind) {
    fs::create_directories(dir_.Path() / "bin");
    fs::copy_file(kMkupgrade, dir_.Path() / "bin/mkupgrade");
    fs::copy_file(stub_, dir_.Path() / "bin/upravlo.exe");
    const std::string mk = dir_ / "bin/mkupgrade";
    auto build = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {mk,      "build",     "--quiet", "--old", dir_ / "v1",
                                         "--new", dir_ / "v2", "-o",      out};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProcess(args, dir_.Path().string(), {}, false);
    };
    ProcessResult r = build(dir_ / "win.exe", {"--target", "windows"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(KindOfExecutable(Bytes(dir_ / "win.exe")), ExecutableKind::kWindows);
    // No upravlo beside this mkupgrade.
    r = build(dir_ / "linux", {"--target", "linux"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "bin/upravlo: the installer program (stub) is not there")) << r.err;
    // A stub of the other kind.
    struct Case {
        const char* target;
        std::string stub;
        const char* why;
    } cases[] = {
        {"windows", UPRAVLO_BIN_DIR "/upravlo",
         "a Linux (ELF) program, not the installer program for Windows (PE)"},
        {"linux", stub_, "a Windows (PE) program, not the installer program for Linux (ELF)"},
        {"windows", dir_ / "stub.c", "no program of a known kind"},
    };
    for (const Case& c : cases) {
        r = build(dir_ / "x", {"--target", c.target, "--stub", c.stub});
        EXPECT_EQ(r.exitCode, 2) << c.target;
        EXPECT_TRUE(Contains(r.err, c.why)) << r.err;
        EXPECT_FALSE(fs::exists(dir_.Path() / "x"));
    }
    r = build(dir_ / "x", {"--target", "macos"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "--target takes linux or windows")) << r.err;
}

class Authenticode : public WindowsInstaller {
  protected:
    void SetUp() override {
        WindowsInstaller::SetUp();
        if (IsSkipped())
            return;
        if (!Have("openssl") || !Have("osslsigncode"))
            GTEST_SKIP() << "openssl or osslsigncode is not installed";
        // A self-made code-signing certificate whose key has a password.
        ProcessResult r =
            Sh("openssl req -x509 -newkey rsa:2048 -keyout cert.key -out cert.pem -days 2 "
               "-subj '/CN=Ravlo Test Publisher' -addext extendedKeyUsage=codeSigning "
               "-passout env:PW 2>&1",
               dir_.Path(), {{"PW", kPassword}});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        WriteFile(dir_ / "cert.pass", std::string(kPassword) + "\n");
    }

    std::vector<std::string> SignArgs() {
        return {"--stub",
                stub_,
                "--sign",
                dir_ / "key.sec",
                "--authenticode-cert",
                dir_ / "cert.pem",
                "--authenticode-key",
                dir_ / "cert.key"};
    }

    // osslsigncode verify against the test certificate.
    ProcessResult OsslVerify(const std::string& file) {
        return Sh("osslsigncode verify -CAfile '" + (dir_ / "cert.pem") + "' -in '" + file + "'",
                  dir_.Path());
    }
};

TEST_F(Authenticode, ASignedInstallerKeepsItsStoreSumAndSignatureAndAChangedByteIsRefused) {
    const std::string out = dir_ / "setup.exe";
    std::vector<std::string> args = SignArgs();
    args.insert(args.end(), {"--authenticode-password-file", dir_ / "cert.pass",
                             "--authenticode-description", "Ravlo upgrade"});
    ProcessResult r = Build(out, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> file = Bytes(out);
    size_t covered = PeCoveredSize(file);
    ASSERT_LT(covered, file.size()) << "a certificate table after the store";

    ProcessResult v = OsslVerify(out);
    EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
    // The installer's own readers: over the bytes, and by the file's name.
    Checks c = InstallerChecks(file, keys_.pub);
    EXPECT_TRUE(c.store && c.sum && c.signature);
    EXPECT_EQ(CheckFileSum(out.c_str(), NULLHANDLE), TRUE);
    StoreReader opened;
    EXPECT_EQ(opened.Open(out), STORE_OK);
    r = Mkupgrade({"verify", "--key", dir_ / "key.pub", out});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "embedded signature: good")) << r.out;
    EXPECT_TRUE(Contains(r.out, "setup.exe.minisig: good")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Authenticode")) << r.out;
    r = Mkupgrade({"inspect", out});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Authenticode: a certificate table of " +
                                    std::to_string(file.size() - covered) + " bytes"))
        << r.out;

    // One changed byte: before the table, every check of ours refuses it (and
    // so does osslsigncode); in the table, osslsigncode does.
    StoreReader store;
    ASSERT_EQ(store.Parse(file.data(), file.size()), STORE_OK);
    PeSignedFields fields = PeSigningFields(file);
    struct Place {
        const char* name;
        size_t at;
        bool ours; // our checks see it
    } places[] = {
        {"the MZ header", 2, true},
        {"the self-check sum", SELFCHECK_OFFSET_MZ, true},
        {"the program's code", 0x400 + 7, true},
        {"the padding before the store", store.StoreStart() - 1, true},
        {"the payload store", store.StoreStart() + 3, true},
        {"the store's footer", covered - 1, true},
        {"the certificate table", covered + 100, false},
    };
    ASSERT_NE(fields.security, 0u);
    for (const Place& p : places) {
        std::vector<uint8_t> bad = file;
        bad[p.at] ^= 0x20;
        Checks k = InstallerChecks(bad, keys_.pub);
        EXPECT_EQ(k.store && k.sum && k.signature, !p.ours) << p.name;
        const std::string badPath = dir_ / "bad.exe";
        WriteFile(badPath, std::string(bad.begin(), bad.end()));
        EXPECT_NE(OsslVerify(badPath).exitCode, 0) << p.name;
    }
}

TEST_F(Authenticode, ThePasswordComesFromTheEnvironmentAndNeverReachesACommandLine) {
    // A stand-in osslsigncode first on PATH writes down its arguments and its
    // environment, then runs the real one.
    ProcessResult which = Sh("command -v osslsigncode", "/");
    std::string real = which.out.substr(0, which.out.find('\n'));
    fs::create_directories(dir_.Path() / "spy");
    const std::string spy = dir_ / "spy/osslsigncode";
    WriteFile(spy, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "spy/args") + "'\nenv > '" +
                       (dir_ / "spy/env") + "'\nexec '" + real + "' \"$@\"\n");
    chmod(spy.c_str(), 0755);
    std::string path = (dir_.Path() / "spy").string() + ":" + std::getenv("PATH");

    const std::string out = dir_ / "setup.exe";
    ProcessResult r =
        Build(out, SignArgs(), {{"PATH", path}, {"MKUPGRADE_AUTHENTICODE_PASSWORD", kPassword}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(OsslVerify(out).exitCode, 0);
    std::string args = ReadFile(dir_ / "spy/args");
    EXPECT_TRUE(Contains(args, "-readpass\n/dev/fd/3\n")) << args;
    EXPECT_FALSE(Contains(args, kPassword)) << args;
    EXPECT_FALSE(Contains(ReadFile(dir_ / "spy/env"), kPassword));

    // A wrong password: refused in one line without the password, nothing
    // written, no temp folder left.
    fs::remove(out);
    fs::remove(out + ".minisig");
    r = Build(out, SignArgs(), {{"PATH", path}, {"MKUPGRADE_AUTHENTICODE_PASSWORD", "wrong"}});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "osslsigncode could not sign the installer")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(Contains(r.err, "wrong")) << r.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".minisig"));
    for (const auto& e : fs::directory_iterator(dir_.Path()))
        EXPECT_FALSE(Contains(e.path().filename().string(), ".mkupgrade-sign")) << e.path();

    // Refused before any work: a Linux stub, half the options, a missing key.
    struct Case {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"--stub", UPRAVLO_BIN_DIR "/upravlo", "--authenticode-cert", dir_ / "cert.pem",
          "--authenticode-key", dir_ / "cert.key"},
         "only a Windows installer"},
        {{"--stub", stub_, "--authenticode-cert", dir_ / "cert.pem"}, "go together"},
        {{"--stub", stub_, "--authenticode-password-file", dir_ / "cert.pass"},
         "go with --authenticode-cert"},
        {{"--stub", stub_, "--authenticode-cert", dir_ / "cert.pem", "--authenticode-key",
          dir_ / "missing.key"},
         "missing.key"},
    };
    for (const Case& c : cases) {
        r = Build(out, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.why;
        EXPECT_TRUE(Contains(r.err, c.why)) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.why;
    }
}
