// The publisher's signature, with the installer run as a process in silent
// mode: an installation that carries RAVLO.PUB takes only an installer signed
// by that key, whatever byte of the installer was changed and the self-check
// sum restamped; without RAVLO.PUB the installer runs as before and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/image/installer_image.h"
#include "installer/resource.h"
#include "installer/shell/silent.h"
#include "platform/store.h"
#include "rcformat.h"
#include "support/engine_env.h"
#include "support/minisign_keys.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

// The box that closes every refusal for a signature that is missing, from another key or broken;
// stderr carries the "Installer refused:" line first and this box after it, and the wizard shows
// it without its lead-in and final newline.
const char kRefusedBox[] = "Incremental Installer: This installer does not carry a valid signature "
                           "of the publisher of the installed Ravlo (RAVLO.PUB). Nothing has been "
                           "changed.\n";
// The box for a RAVLO.PUB that is there but unusable; it replaces kRefusedBox, so a bad key file
// is never reported as a bad installer or taken for no key.
const char kBadKeyBox[] = "Incremental Installer: The publisher key of the installed Ravlo "
                          "(RAVLO.PUB) cannot be read or is malformed. Nothing has been changed.\n";

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Each test gets a fresh sample product, a new key pair, and upravlo-signed built from the old and
// new trees with --sign; product_.installer stays unsigned, and keyId_ is the key id text that
// every verified or refused line names.
class SignatureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(product_.Ok()) << product_.BuildError();
        key_ = MakeTestKeyPair();
        WriteFile(product_.dir / "publisher.key", SecretKeyFile(key_, ""));
        WriteFile(product_.dir / "publisher.pub", PublicKeyFile(key_));
        signed_ = product_.dir / "upravlo-signed";
        // BuildInstaller returns an error text that is empty on success.
        std::string err =
            BuildInstaller(product_.dir.Path() / "old", product_.dir.Path() / "new", signed_,
                           {"--old-label", "5.00", "--new-label", "5.01", "--sign",
                            product_.dir / "publisher.key"});
        ASSERT_EQ(err, "");
        keyId_ = MinisignKeyIdText(key_.pub.keyId);
    }

    // RAVLO.PUB in the program directory is what makes an installation keyed; with no such file
    // the signature is not checked.
    void InstallKey(const std::string& text) {
        WriteFile((product_.program / "RAVLO.PUB").string(), text);
    }

    // Silent mode only, started in the program directory with this product's TEMP, so the
    // permanent log and the temporary log land where Log() and the tests look.
    ProcessResult Run(const std::string& installer) {
        return RunProcess({installer, "/silent"}, product_.program.string(),
                          {{"TEMP", product_.temp.string()}, {"PATH", "/usr/bin:/bin"}});
    }

    // The installation without RAVLO.INI and RAVLO.PUB.
    Tree Installed() {
        // The key placed by InstallKey is dropped, so that a keyed installation still compares
        // equal to a sample release tree.
        Tree t = product_.Installed();
        t.erase("program/RAVLO.PUB");
        return t;
    }

    static Tree Release(Tree t) {
        t.erase("program/RAVLO.INI");
        return t;
    }

    // The permanent log in the program directory, where the verified and refused lines are also
    // written.
    std::string Log() { return ReadFile((product_.program / "UPGRADE.LOG").string()); }

    // A copy of the signed installer with `bytes` written, the sum restamped.
    std::string Changed(const std::string& name, const std::vector<uint8_t>& bytes) {
        // Restamping the self-check sum lets the changed copy pass the integrity check, so that
        // only the signature check is left to refuse it; an owner_all mode makes the copy
        // runnable.
        std::vector<uint8_t> image = bytes;
        EXPECT_TRUE(StampSelfCheck(&image));
        std::string path = product_.dir / name;
        WriteFile(path, std::string(image.begin(), image.end()));
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    SampleProduct product_;
    TestKeyPair key_;
    std::string signed_, keyId_;
};

std::vector<uint8_t> Bytes(const std::string& path) {
    std::string s = ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace

// The same signed installer run twice upgrades and then reverts; a verified run prints only the
// verified line on stderr.
TEST_F(SignatureTest, SignedInstallerUpgradesAndRevertsAKeyedInstallation) {
    InstallKey(PublicKeyFile(key_));
    ProcessResult r = Run(signed_);
    EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
    std::string line = "Installer signature verified: signed by key " + keyId_ + ".\n";
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(Installed(), Release(SampleNewRelease()));
    EXPECT_TRUE(Contains(Log(), line)) << Log();

    r = Run(signed_);
    EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
    EXPECT_EQ(Installed(), Release(SampleOldRelease()));
}

// A build without --sign over a signed one leaves no detached signature of the
// earlier installer beside the new one.
TEST_F(SignatureTest, UnsignedRebuildTakesAwayTheEarlierDetachedSignature) {
    // A signed build leaves a detached .minisig beside the installer; the unsigned rebuild to the
    // same path must remove it.
    ASSERT_TRUE(fs::exists(signed_ + ".minisig"));
    ASSERT_EQ(BuildInstaller(product_.dir.Path() / "old", product_.dir.Path() / "new", signed_),
              "");
    EXPECT_FALSE(fs::exists(signed_ + ".minisig"));
}

TEST_F(SignatureTest, OneChangedByteAnywhereIsRefusedWithNothingChanged) {
    InstallKey(PublicKeyFile(key_));
    std::vector<uint8_t> image = Bytes(signed_);
    StoreReader store;
    ASSERT_EQ(store.Parse(image.data(), image.size()), STORE_OK);
    // Entry offsets count from the store's start, so each absolute position is StoreStart() plus
    // the entry's offset.
    size_t storeStart = static_cast<size_t>(store.StoreStart());

    struct Case {
        std::string name;
        size_t offset;
    };
    // The stub: a padding byte of the ELF header, which the loader ignores, so
    // that the changed program still runs as far as the check.
    std::vector<Case> cases = {{"stub", 10}};
    // The signature block is not given a middle-byte case; its separate lines are changed one by
    // one below, each by its own position.
    size_t sigAt = 0, sigSize = 0;
    for (const StoreEntry& e : store.Entries()) {
        size_t at = storeStart + e.offset;
        if (e.type == RC_TYPE_SIGNATURE) {
            sigAt = at;
            sigSize = e.size;
            continue;
        }
        // A block of size 0 has no byte to change; otherwise its middle byte is taken, e.g. size
        // 100 at store offset 40 gives StoreStart()+90.
        if (e.size > 0)
            cases.push_back({"block " + std::to_string(e.type) + "/" + std::to_string(e.name),
                             at + e.size / 2});
    }
    // Three bytes before the footer, which this case treats as part of the store directory.
    cases.push_back({"store directory", image.size() - kStoreFooterSize - 3});
    // A signed build must carry a signature block; without one sig would be empty and the finds
    // below would give npos.
    ASSERT_NE(sigSize, 0u);
    std::string sig(image.begin() + sigAt, image.begin() + sigAt + sigSize);
    // The signature text is taken line by line: 20 bytes past the first newline is inside the
    // second line, the signature itself.
    cases.push_back({"signature", sigAt + sig.find('\n') + 20});
    cases.push_back({"trusted comment", sigAt + sig.find("timestamp:") + 10});
    // Searching back from size-2 skips the final newline, so the newline found opens the last
    // line, the global signature.
    cases.push_back({"global signature", sigAt + sig.rfind('\n', sig.size() - 2) + 20});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy of the image for each case, so exactly one byte differs from the signed
        // installer.
        std::vector<uint8_t> bytes = image;
        // Base64 letters stay base64 letters: the signature still parses.
        bytes[c.offset] = bytes[c.offset] == 'A'   ? 'B'
                          : bytes[c.offset] == 'B' ? 'A'
                                                   : bytes[c.offset] ^ 1;
        ProcessResult r = Run(Changed("changed", bytes));
        // Every changed byte, header padding included, must end in the signature exit code, the
        // refusal box, an untouched installation and no engine leftovers.
        EXPECT_EQ(r.exitCode, EXIT_SIGNATURE) << r.err;
        EXPECT_TRUE(Contains(r.err, "Installer refused: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, kRefusedBox)) << r.err;
        EXPECT_EQ(Installed(), Release(SampleOldRelease()));
        EXPECT_TRUE(EngineLeftovers(product_.program, product_.data, true).empty());
    }

    // The untrusted comment is what its name says: not covered.
    std::vector<uint8_t> bytes = image;
    // Byte 25 lies in the first line, the untrusted comment; flipping its 0x20 bit must still let
    // the upgrade run.
    bytes[sigAt + 25] ^= 0x20;
    ProcessResult r = Run(Changed("comment-changed", bytes));
    EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
}

// A key that did not sign gives a line naming both key ids; an unsigned installer gives its own
// line; both leave the old release.
TEST_F(SignatureTest, AnotherKeyOrNoSignatureOnAKeyedInstallationIsRefused) {
    TestKeyPair other = MakeTestKeyPair();
    InstallKey(PublicKeyFile(other));
    ProcessResult r = Run(signed_);
    EXPECT_EQ(r.exitCode, EXIT_SIGNATURE);
    std::string line = "Installer refused: signed by key " + keyId_ + ", not by key " +
                       MinisignKeyIdText(other.pub.keyId) + ".\n";
    EXPECT_EQ(r.err, line + kRefusedBox);
    EXPECT_TRUE(Contains(Log(), line)) << Log();
    EXPECT_EQ(Installed(), Release(SampleOldRelease()));

    InstallKey(PublicKeyFile(key_));
    r = Run(product_.installer); // built without --sign
    EXPECT_EQ(r.exitCode, EXIT_SIGNATURE);
    EXPECT_EQ(r.err,
              std::string("Installer refused: the installer is not signed.\n") + kRefusedBox);
    EXPECT_EQ(Installed(), Release(SampleOldRelease()));
}

// Reinstalling the old release after each run makes the second installer upgrade too, instead of
// reverting what the first did.
TEST_F(SignatureTest, KeylessInstallationRunsAnyInstallerAndSaysSo) {
    const std::string line = "The installation names no publisher key (RAVLO.PUB): the "
                             "installer's signature is not checked.\n";
    for (const std::string& installer : {signed_, product_.installer}) {
        SCOPED_TRACE(installer);
        ProcessResult r = Run(installer);
        EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
        EXPECT_EQ(r.err, line);
        EXPECT_TRUE(Contains(Log(), line));
        product_.Install(SampleOldRelease());
    }
}

TEST_F(SignatureTest, MalformedOrUnusableKeyFileIsRefusedNotTakenForNoKey) {
    std::string good = PublicKeyFile(key_);
    const std::string goodOutside = product_.dir / "publisher-elsewhere.pub";
    WriteFile(goodOutside, good);
    // How RAVLO.PUB is put in place: text written to a file, a directory, or a symbolic link.
    enum Put { FILE_TEXT, DIRECTORY, LINK_TO_GOOD_KEY, DANGLING_LINK };
    struct Case {
        const char* name;
        Put put;
        std::string text;
        const char* why;
    } cases[] = {
        {"empty file", FILE_TEXT, "\n", "the file ends after 1 of 2 lines"},
        {"key cut short", FILE_TEXT, good.substr(0, good.size() - 5) + "\n",
         "not base64 of 42 bytes"},
        {"secret key in its place", FILE_TEXT, SecretKeyFile(key_, ""), "not base64 of 42 bytes"},
        {"directory", DIRECTORY, "", "cannot be read: it is a directory."},
        // A link is never followed: not to the very key that signed the
        // installer, and a dangling one is no missing key.
        {"link to the good key", LINK_TO_GOOD_KEY, "", "cannot be read: it is a symbolic link."},
        {"dangling link", DANGLING_LINK, "", "cannot be read: it is a symbolic link."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path key = product_.program / "RAVLO.PUB";
        // remove_all clears what the previous case left, whether a file, a directory or a link,
        // before the next one is put there.
        fs::remove_all(key);
        if (c.put == DIRECTORY)
            fs::create_directory(key);
        else if (c.put == LINK_TO_GOOD_KEY)
            fs::create_symlink(goodOutside, key);
        else if (c.put == DANGLING_LINK)
            fs::create_symlink(product_.dir / "no-such-key.pub", key);
        else
            InstallKey(c.text);
        ProcessResult r = Run(signed_);
        EXPECT_EQ(r.exitCode, EXIT_SIGNATURE);
        // The refusal names the key file's full path, then the reason for the case, then
        // kBadKeyBox.
        EXPECT_TRUE(Contains(r.err, "Installer refused: the publisher key " + key.string()))
            << r.err;
        EXPECT_TRUE(Contains(r.err, c.why)) << r.err;
        EXPECT_TRUE(Contains(r.err, kBadKeyBox)) << r.err;
        EXPECT_EQ(Installed(), Release(SampleOldRelease()));
    }
}

// Release 5.01 ships a new publisher key; the installer is signed with the
// old one. The upgrade puts the new RAVLO.PUB in place. Its revert, by the same
// installer, is taken only when the new RAVLO.PUB holds the old key too.
TEST_F(SignatureTest, ANewReleaseCarriesANewKeyAndRotatesIt) {
    const TestKeyPair next = MakeTestKeyPair();
    const std::string nextId = MinisignKeyIdText(next.pub.keyId);
    struct Case {
        const char* name;
        std::string newKeys; // the new release's RAVLO.PUB
        int revertExit;
        std::string revertErr; // a piece of what the revert says on stderr
    } cases[] = {
        {"the new key alone", PublicKeyFile(next), EXIT_SIGNATURE,
         "Installer refused: signed by key " + keyId_ + ", not by key " + nextId + "."},
        {"both keys, the new one first", PublicKeyFile(next) + PublicKeyFile(key_), EXIT_DONE,
         "Installer signature verified: signed by key " + keyId_ + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree oldRelease = SampleOldRelease(), newRelease = SampleNewRelease();
        oldRelease["program/RAVLO.PUB"] = {PublicKeyFile(key_), 975664800};
        newRelease["program/RAVLO.PUB"] = {c.newKeys, 977486585};
        // Trees from the previous case are removed so the next build sees only this case's
        // RAVLO.PUB.
        fs::remove_all(product_.dir.Path() / "old-keyed");
        fs::remove_all(product_.dir.Path() / "new-keyed");
        WriteTree(product_.dir.Path() / "old-keyed", oldRelease);
        WriteTree(product_.dir.Path() / "new-keyed", newRelease);
        std::string installer = product_.dir / "upravlo-rotating";
        // Signed with the old key, whatever key the new release ships.
        ASSERT_EQ(BuildInstaller(product_.dir.Path() / "old-keyed",
                                 product_.dir.Path() / "new-keyed", installer,
                                 {"--old-label", "5.00", "--new-label", "5.01", "--sign",
                                  product_.dir / "publisher.key"}),
                  "");
        product_.Install(oldRelease);
        ProcessResult r = Run(installer);
        EXPECT_EQ(r.exitCode, EXIT_DONE) << r.err;
        // The upgrade installs the new release's RAVLO.PUB exactly.
        EXPECT_EQ(ReadFile((product_.program / "RAVLO.PUB").string()), c.newKeys);

        // The revert is checked against the RAVLO.PUB the upgrade just put there: with the new key
        // alone the old signature is refused, and with both keys it is accepted although the old
        // key comes second.
        r = Run(installer);
        EXPECT_EQ(r.exitCode, c.revertExit) << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, c.revertErr)) << r.err;
        // A taken revert puts the old release's key file back; a refused one leaves the new file.
        EXPECT_EQ(ReadFile((product_.program / "RAVLO.PUB").string()),
                  c.revertExit == EXIT_DONE ? PublicKeyFile(key_) : c.newKeys);
    }
}

// Steps run in order, one per wizard page change: Next triggers the check, the refusal keeps the
// wizard on its page, and after the right key is installed Back then Next runs the check again and
// identification follows.
TEST_F(SignatureTest, WizardShowsTheRefusalAndGoesOnOnceTheKeyAccepts) {
    InstallKey(PublicKeyFile(MakeTestKeyPair()));
    WizardSession s(signed_, product_.program, product_.data, product_.temp, 0);
    ASSERT_TRUE(s.Ok());
    s.Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    s.Step([&](HWND hDlg) {
        std::string box(kRefusedBox);
        // sizeof counts the literal's closing NUL, so minus 1 is the length of the lead-in;
        // pop_back drops the final newline.
        box = box.substr(sizeof "Incremental Installer: " - 1);
        box.pop_back();
        EXPECT_EQ(s.Boxes(), std::vector<std::string>{box});
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "This installer is not signed by the publisher of the installed Ravlo.");
        EXPECT_TRUE(ItemEnabled(hDlg, IDC_BACK));
        EXPECT_FALSE(ItemEnabled(hDlg, IDC_NEXT));
        EXPECT_TRUE(Contains(s.Log(), "Installer refused: signed by key " + keyId_));
        EXPECT_FALSE(Contains(s.Log(), "Identified")) << s.Log();
        // The publisher's own key: Back, Next, and identification runs.
        InstallKey(PublicKeyFile(key_));
        Press(hDlg, IDC_BACK);
    });
    s.Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    s.Step([&](HWND hDlg) {
        // The box count is still 1: the second, accepted check adds no box.
        EXPECT_EQ(s.Boxes().size(), 1u);
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "Identified Release 5.00. Press Next to begin upgrading to Release 5.01");
        EXPECT_TRUE(Contains(s.Log(), "Installer signature verified: signed by key " + keyId_));
        Press(hDlg, IDC_CLOSE);
    });
    // Close ends the wizard with 0, every step was used, and nothing was installed.
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.StepsLeft(), 0u);
    EXPECT_EQ(Installed(), Release(SampleOldRelease()));
}
