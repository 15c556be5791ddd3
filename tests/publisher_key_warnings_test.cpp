// mkupgrade build's warnings, run as the program: a build that installations
// of the old release will refuse (unsigned, or signed by a key their RAVLO.PUB
// does not hold), one that cannot revert its own upgrade (the new release's
// RAVLO.PUB does not hold its key), a RAVLO.PUB that cannot be used, and a
// secret key or password file that group or others have access to. Each is one
// line on stderr, the build still succeeds (exit 0), and a build where all is
// well says nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "builder/signing/trusted_keys.h"
#include "support/engine_env.h"
#include "support/minisign_keys.h"
#include "support/process.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Every expected line is this prefix followed by the case's text.
const std::string kWarning = "mkupgrade build: warning: ";

// Splits on newlines with getline, so a final line without a newline still counts. Empty text
// gives no lines, which matches a case that expects no warnings.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each test gets a fresh scratch directory and three fresh key pairs.
class PublisherKeyWarnings : public ::testing::Test {
  protected:
    void SetUp() override {
        a_ = MakeTestKeyPair();
        b_ = MakeTestKeyPair();
        // The same key id as a, another key.
        aTwin_ = MakeTestKeyPair();
        // Copying a's key id over aTwin_'s own gives a different key under the same id, so a trust
        // check that compared ids alone would pass where it must warn.
        std::memcpy(aTwin_.pub.keyId, a_.pub.keyId, sizeof a_.pub.keyId);
        // Both keys have an empty password and mode 0600, so they never cause an access warning.
        // The second test changes a.key's mode case by case.
        WriteSecret(dir_ / "a.key", SecretKeyFile(a_, ""), 0600);
        WriteSecret(dir_ / "b.key", SecretKeyFile(b_, ""), 0600);
    }

    // Sets the mode with chmod after writing, so the file gets exactly `mode` whatever the umask.
    // If chmod fails, the ASSERT ends this helper and fails the test.
    static void WriteSecret(const std::string& path, const std::string& text, mode_t mode) {
        WriteFile(path, text);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }

    // Two tiny releases under root, each with its RAVLO.PUB text when given.
    static void Releases(const fs::path& root, const std::optional<std::string>& oldPub,
                         const std::optional<std::string>& newPub) {
        // The two releases differ only by a 4-byte tail on RAVLO.EXE, which gives the build one
        // changed file. A missing RAVLO.PUB stands for a release with no key.
        Tree v1 = {{"program/RAVLO.EXE", {std::string(2000, 'a')}}};
        Tree v2 = {{"program/RAVLO.EXE", {std::string(2000, 'a') + "tail"}}};
        if (oldPub)
            v1["program/RAVLO.PUB"] = {*oldPub};
        if (newPub)
            v2["program/RAVLO.PUB"] = {*newPub};
        // Callers pass a root that is new or has just been removed, so files from an earlier case
        // cannot leak in.
        WriteTree(root / "v1", v1);
        WriteTree(root / "v2", v2);
    }

    // mkupgrade build --quiet of root's releases with extra arguments.
    static ProcessResult Build(const fs::path& root, const std::vector<std::string>& extra) {
        // UPRAVLO_BIN_DIR names the built tool's directory. With --quiet, stdout is expected to be
        // empty, so stderr holds only the warnings under test.
        std::vector<std::string> argv = {UPRAVLO_BIN_DIR "/mkupgrade",
                                         "build",
                                         "--old",
                                         (root / "v1").string(),
                                         "--new",
                                         (root / "v2").string(),
                                         "-o",
                                         (root / "setup").string(),
                                         "--quiet"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunProcess(argv, ".", {}, false);
    }

    ScratchDir dir_;
    TestKeyPair a_, b_, aTwin_;
};

} // namespace

TEST_F(PublisherKeyWarnings, EachTrustProblemIsOneLineAndTheBuildStillSucceeds) {
    // idA and idB are the printed key ids that appear in the expected warnings.
    const std::string pubA = PublicKeyFile(a_), pubB = PublicKeyFile(b_);
    const std::string idA = MinisignKeyIdText(a_.pub.keyId), idB = MinisignKeyIdText(b_.pub.keyId);
    const std::string junk = "untrusted comment: no key follows\n";
    std::string junkWhy;
    std::vector<MinisignPublicKey> keys;
    // The parse must fail, and junkWhy keeps the parser's reason. The malformed-file cases embed
    // it verbatim, so the test does not repeat the parser's wording.
    ASSERT_FALSE(ParseMinisignPublicKeys(junk, &keys, &junkWhy));

    // {OLD} and {NEW} stand for the two releases' RAVLO.PUB paths.
    const std::string oldRefuses = ": every installation of the old release will refuse ";
    const std::string noRevert = ": this installer cannot revert its own upgrade";
    const struct {
        const char* name;
        std::optional<std::string> oldPub, newPub;
        const char* signer; // "": unsigned
        std::vector<std::string> warnings;
    } cases[] = {
        {"no key anywhere, unsigned", {}, {}, "", {}},
        {"no key anywhere, signed", {}, {}, "a", {}},
        {"both releases hold the signing key", pubA, pubA, "a", {}},
        {"the new release drops its key", pubA, {}, "a", {}},
        {"unsigned for a keyed old release",
         pubA,
         {},
         "",
         {"the installer is not signed, but the old release trusts the key in {OLD}" + oldRefuses +
          "this installer (sign it with --sign)"}},
        {"signed by a key the old release does not hold",
         pubA,
         pubA,
         "b",
         {"the signing key " + idB + " is not in the old release's {OLD} (it holds " + idA + ")" +
              oldRefuses + "this installer",
          "the signing key " + idB + " is not in the new release's {NEW} (it holds " + idA + ")" +
              noRevert +
              "; to rotate keys, ship both the old and the new key in RAVLO.PUB for one release"}},
        {"the old release holds another key under the same key id",
         PublicKeyFile(aTwin_),
         {},
         "a",
         {"the signing key " + idA +
          " is not in the old release's {OLD} (it holds another key under the same key id)" +
          oldRefuses + "this installer"}},
        {"the new release's key is not the signing key",
         pubA,
         pubB,
         "a",
         {"the signing key " + idA + " is not in the new release's {NEW} (it holds " + idB + ")" +
          noRevert +
          "; to rotate keys, ship both the old and the new key in RAVLO.PUB for one release"}},
        {"unsigned, and the new release is keyed",
         {},
         pubA,
         "",
         {"the installer is not signed, but the new release trusts the key in {NEW}" + noRevert +
          " (sign it with --sign)"}},
        {"unsigned, both releases keyed",
         pubA,
         pubA,
         "",
         {"the installer is not signed, but the old release trusts the key in {OLD}" + oldRefuses +
              "this installer (sign it with --sign)",
          "the installer is not signed, but the new release trusts the key in {NEW}" + noRevert +
              " (sign it with --sign)"}},
        {"a rotating release ships both keys, signed by the old one", pubA, pubA + pubB, "a", {}},
        {"the release after the rotation, signed by the new key", pubA + pubB, pubB, "b", {}},
        {"signed by the new key while the old release holds only the old",
         pubA,
         pubA + pubB,
         "b",
         {"the signing key " + idB + " is not in the old release's {OLD} (it holds " + idA + ")" +
          oldRefuses + "this installer"}},
        {"the old release's RAVLO.PUB is malformed",
         junk,
         {},
         "a",
         {"the old release's {OLD} cannot be used (" + junkWhy +
          "): every installation of the old release refuses every installer"}},
        {"the new release's RAVLO.PUB is malformed",
         {},
         junk,
         "a",
         {"the new release's {NEW} cannot be used (" + junkWhy +
          "): an upgraded installation refuses every installer, this one's revert too"}},
    };
    // Numbers the per-case roots case1, case2 and so on, so that no case reuses another's trees.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path root = dir_.Path() / ("case" + std::to_string(++n));
        Releases(root, c.oldPub, c.newPub);
        std::vector<std::string> extra;
        // A non-empty signer picks a.key or b.key for --sign.
        if (*c.signer)
            extra = {"--sign", dir_ / (std::string(c.signer) + ".key")};
        ProcessResult r = Build(root, extra);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The installer is written whether or not there are warnings.
        EXPECT_TRUE(fs::exists(root / "setup"));
        EXPECT_EQ(r.out, "");
        std::vector<std::string> want;
        for (std::string w : c.warnings) {
            // Replaces the 5-character tag with the case's real path; for example, {OLD} in case 5
            // becomes <scratch>/case5/v1/program/RAVLO.PUB. Only the first match is replaced, and
            // no expected line uses a tag twice.
            for (auto [tag, tree] : {std::pair{"{OLD}", "v1"}, std::pair{"{NEW}", "v2"}}) {
                size_t at = w.find(tag);
                if (at != std::string::npos)
                    w.replace(at, 5, (root / tree / "program" / "RAVLO.PUB").string());
            }
            want.push_back(kWarning + w);
        }
        // The order matters: where both apply, the old release's warning comes before the new
        // release's.
        EXPECT_EQ(LinesOf(r.err), want) << r.err;
    }
}

TEST_F(PublisherKeyWarnings, ASecretFileOthersCanReadIsNamedWithItsFix) {
    const std::string pw = dir_ / "password";
    // p.key is encrypted with "pass word". The password file below holds the same text plus a
    // newline, and the build is still expected to succeed.
    WriteSecret(dir_ / "p.key", SecretKeyFile(a_, "pass word"), 0600);
    // The mode is printed as octal digits without a leading zero; for example, 0644 gives "644".
    auto warning = [](const std::string& path, const char* mode) {
        return kWarning + path + " holds a secret, but group or others have access to it (mode " +
               mode + "); make it private: chmod 600 " + path;
    };
    const struct {
        const char* name;
        mode_t keyMode, passwordMode;
        bool withPassword;
        std::vector<std::string> warnings; // {KEY} and {PW} for the two paths
    } cases[] = {
        {"a private key", 0600, 0, false, {}},
        {"a key only its owner can read", 0400, 0, false, {}},
        {"a key anyone can read", 0644, 0, false, {"{KEY}:644"}},
        {"a key its group can read", 0640, 0, false, {"{KEY}:640"}},
        {"a key its group can write", 0620, 0, false, {"{KEY}:620"}},
        {"a key others can read", 0604, 0, false, {"{KEY}:604"}},
        {"a private key and password file", 0600, 0600, true, {}},
        {"a password file anyone can read", 0600, 0644, true, {"{PW}:644"}},
        {"both open", 0660, 0640, true, {"{KEY}:660", "{PW}:640"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The password cases sign with p.key and the others with a.key.
        std::string key = c.withPassword ? dir_ / "p.key" : dir_ / "a.key";
        // Set on every pass so that the previous case's mode does not carry over.
        ASSERT_EQ(chmod(key.c_str(), c.keyMode), 0);
        std::vector<std::string> extra = {"--sign", key};
        if (c.withPassword) {
            // Rewritten on every password case with that case's mode.
            WriteSecret(pw, "pass word\n", c.passwordMode);
            extra.insert(extra.end(), {"--sign-password-file", pw});
        }
        // One tree directory, removed before each build. Neither release has a RAVLO.PUB, so only
        // access warnings can appear.
        fs::path root = dir_.Path() / "trees";
        fs::remove_all(root);
        Releases(root, {}, {});
        ProcessResult r = Build(root, extra);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> want;
        for (const std::string& w : c.warnings) {
            // An entry such as "{KEY}:644" splits at the colon into the path tag and the mode
            // text.
            size_t colon = w.find(':');
            want.push_back(
                warning(w.substr(0, colon) == "{KEY}" ? key : pw, w.substr(colon + 1).c_str()));
        }
        EXPECT_EQ(LinesOf(r.err), want) << r.err;
    }
}
