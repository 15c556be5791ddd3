// mkupgrade's signatures with the minisign tool as an independent peer: keys
// made by minisign -G (with and without password) sign through mkupgrade,
// minisign -V accepts the detached signature, mkupgrade verify accepts what
// minisign -S made, and the key and signature files minisign accepts are
// read alike. Skipped where minisign is not installed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/minisign_keys.h"
#include "support/scratch_dir.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

const std::string kMkupgrade = UPRAVLO_BIN_DIR "/mkupgrade";

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

class MinisignInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveMinisign())
            GTEST_SKIP() << "minisign is not installed (Debian package minisign)";
        WriteTree(dir_.Path() / "old", SampleOldRelease());
        WriteTree(dir_.Path() / "new", SampleNewRelease());
    }

    // mkupgrade build --sign key [extra]; empty on success, else its output.
    std::string Build(const std::string& out, const std::string& key,
                      std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--sign", key});
        return BuildInstaller(dir_.Path() / "old", dir_.Path() / "new", out, extra);
    }

    int Verify(const std::string& pub, const std::string& installer, std::string* out) {
        return Shell(kMkupgrade + " verify --key '" + pub + "' '" + installer + "'", out);
    }

    ScratchDir dir_;
};

} // namespace

TEST_F(MinisignInterop, KeyWithoutPasswordSignsAndBothToolsAcceptBothSignatures) {
    std::string pub = dir_ / "m.pub", key = dir_ / "m.key", inst = dir_ / "installer";
    std::string out;
    ASSERT_EQ(Shell("minisign -G -W -p '" + pub + "' -s '" + key + "'", &out), 0) << out;
    ASSERT_EQ(Build(inst, key), "");

    // minisign checks the detached signature of the whole file.
    EXPECT_EQ(Shell("minisign -V -m '" + inst + "' -p '" + pub + "'", &out), 0) << out;
    EXPECT_TRUE(Contains(out, "Trusted comment: timestamp:")) << out;
    EXPECT_TRUE(Contains(out, "\tfile:installer\thashed")) << out;
    EXPECT_EQ(Verify(pub, inst, &out), 0) << out;
    EXPECT_TRUE(Contains(out, "installer: embedded signature: good")) << out;
    EXPECT_TRUE(Contains(out, "installer.minisig: good")) << out;

    // A detached signature minisign made, hashed and legacy, is accepted as well.
    for (const char* legacy : {"", " -l"}) {
        SCOPED_TRACE(legacy);
        ASSERT_EQ(Shell("minisign -S" + std::string(legacy) + " -s '" + key + "' -m '" + inst + "'",
                        &out),
                  0)
            << out;
        EXPECT_EQ(Verify(pub, inst, &out), 0) << out;
        EXPECT_TRUE(Contains(out, "installer.minisig: good")) << out;
    }

    // A detached signature of another file is bad.
    WriteFile(dir_ / "other", "another file");
    ASSERT_EQ(Shell("minisign -S -s '" + key + "' -m '" + (dir_ / "other") + "' -x '" + inst +
                        ".minisig'",
                    &out),
              0)
        << out;
    EXPECT_EQ(Verify(pub, inst, &out), 1) << out;
    EXPECT_TRUE(Contains(out, "installer.minisig: bad")) << out;
}

TEST_F(MinisignInterop, PasswordProtectedKeySignsWithItsPasswordFileOnly) {
    std::string pub = dir_ / "p.pub", key = dir_ / "p.key", inst = dir_ / "installer";
    std::string out;
    // minisign reads the password twice from stdin when it is no terminal.
    ASSERT_EQ(
        Shell("printf 'pass word\\npass word\\n' | minisign -G -p '" + pub + "' -s '" + key + "'",
              &out),
        0)
        << out;
    WriteFile(dir_ / "wrong", "pass words\n");
    WriteFile(dir_ / "right", "pass word\n");

    std::string err = Build(inst, key, {"--sign-password-file", dir_ / "wrong"});
    EXPECT_TRUE(Contains(err, "wrong password for the secret key")) << err;
    EXPECT_FALSE(fs::exists(inst));
    // No password file and no terminal to ask on: refused at once, no hang.
    EXPECT_EQ(Shell("setsid -w " + kMkupgrade + " build --old '" + (dir_ / "old") + "' --new '" +
                        (dir_ / "new") + "' -o '" + inst + "' --sign '" + key + "' </dev/null",
                    &out),
              2);
    EXPECT_TRUE(Contains(out, "--sign-password-file")) << out;
    EXPECT_FALSE(fs::exists(inst));

    ASSERT_EQ(Build(inst, key, {"--sign-password-file", dir_ / "right"}), "");
    EXPECT_EQ(Shell("minisign -V -m '" + inst + "' -p '" + pub + "'", &out), 0) << out;
    EXPECT_EQ(Verify(pub, inst, &out), 0) << out;
}

TEST_F(MinisignInterop, VerifyExitCodesTellBadFromUnreadable) {
    std::string pub = dir_ / "m.pub", key = dir_ / "m.key", inst = dir_ / "installer";
    std::string out;
    ASSERT_EQ(Shell("minisign -G -W -p '" + pub + "' -s '" + key + "'", &out), 0) << out;
    std::string unsignedInst = dir_ / "unsigned";
    ASSERT_EQ(BuildInstaller(dir_.Path() / "old", dir_.Path() / "new", unsignedInst), "");
    EXPECT_EQ(Verify(pub, unsignedInst, &out), 1) << out;
    EXPECT_TRUE(Contains(out, "the installer is not signed")) << out;

    ASSERT_EQ(Build(inst, key), "");
    EXPECT_EQ(Verify(dir_ / "missing.pub", inst, &out), 2) << out;
    EXPECT_EQ(Verify(key, inst, &out), 2) << out; // a secret key is no public key
    EXPECT_EQ(Verify(pub, dir_ / "missing", &out), 2) << out;
    std::string other = dir_ / "o.pub";
    ASSERT_EQ(Shell("minisign -G -W -p '" + other + "' -s '" + (dir_ / "o.key") + "'", &out), 0);
    EXPECT_EQ(Verify(other, inst, &out), 1) << out;
}

// What minisign -V accepts as a public key file and as a signature file is
// taken by the installer's parsers too, with the same key and the same
// trusted comment; what minisign refuses, they refuse. The rows hold what the
// installations' RAVLO.PUB may hold: comments after the key, several keys.
TEST_F(MinisignInterop, KeyAndSignatureFilesMinisignAcceptsAreAccepted) {
    std::string pub = dir_ / "m.pub", key = dir_ / "m.key", msg = dir_ / "msg";
    std::string out;
    ASSERT_EQ(Shell("minisign -G -W -p '" + pub + "' -s '" + key + "'", &out), 0) << out;
    ASSERT_EQ(
        Shell("minisign -G -W -p '" + (dir_ / "o.pub") + "' -s '" + (dir_ / "o.key") + "'", &out),
        0)
        << out;
    WriteFile(msg, "the signed message\n");
    ASSERT_EQ(Shell("minisign -S -s '" + key + "' -m '" + msg + "' -t 'a trusted comment'", &out),
              0)
        << out;
    const std::string keyFile = Slurp(pub), otherFile = Slurp(dir_ / "o.pub");
    const std::string sigFile = Slurp(msg + ".minisig");
    const std::string keyLine = keyFile.substr(keyFile.find('\n') + 1);
    MinisignPublicKey minisignKey;
    std::string why;
    ASSERT_TRUE(ParseMinisignPublicKey(keyFile, &minisignKey, &why)) << why;

    struct KeyCase {
        const char* name;
        std::string text;
        bool accepted; // by minisign -V, and so by the parser
    } keyCases[] = {
        {"as minisign writes it", keyFile, true},
        {"a comment line after the key", keyFile + "untrusted comment: rotated in May\n", true},
        {"a second key after the first", keyFile + otherFile, true},
        {"text after the key", keyFile + "more text\n", true},
        {"a first line without the comment prefix", "my key\n" + keyLine, true},
        {"CR LF line ends",
         "untrusted comment: k\r\n" + keyLine.substr(0, keyLine.size() - 1) + "\r\n", true},
        {"a space after the key", keyFile.substr(0, keyFile.size() - 1) + " \n", false},
        {"another key first", otherFile + keyFile, false},
        {"the comment line only", keyFile.substr(0, keyFile.find('\n') + 1), false},
    };
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir_ / "variant.pub", c.text);
        int rc = Shell("minisign -V -m '" + msg + "' -p '" + (dir_ / "variant.pub") + "'", &out);
        EXPECT_EQ(rc == 0, c.accepted) << "minisign: " << out;
        // The first key of the file is the one minisign takes.
        std::vector<MinisignPublicKey> keys;
        bool parsed = ParseMinisignPublicKeys(c.text, &keys, &why);
        bool first = parsed && std::memcmp(&keys[0], &minisignKey, sizeof keys[0]) == 0;
        EXPECT_EQ(first, c.accepted) << why;
    }

    struct SigCase {
        const char* name;
        std::string text;
    } sigCases[] = {
        {"as minisign writes it", sigFile},
        {"a fifth line", sigFile + "a fifth line\n"},
        {"CR LF line ends",
         [&] {
             std::string t;
             for (char ch : sigFile)
                 t += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return t;
         }()},
    };
    for (const SigCase& c : sigCases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir_ / "variant.minisig", c.text);
        EXPECT_EQ(Shell("minisign -V -m '" + msg + "' -p '" + pub + "' -x '" +
                            (dir_ / "variant.minisig") + "'",
                        &out),
                  0)
            << out;
        MinisignSignature sig;
        ASSERT_TRUE(ParseMinisignSignature(c.text, &sig, &why)) << why;
        EXPECT_EQ(sig.trustedComment, "a trusted comment");
        const std::string m = Slurp(msg);
        EXPECT_EQ(CheckMinisignMessage(minisignKey, sig,
                                       {reinterpret_cast<const uint8_t*>(m.data()), m.size()}),
                  MinisignCheck::kGood);
    }
}
