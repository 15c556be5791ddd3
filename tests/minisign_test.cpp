// minisign's formats: golden files made by the minisign tool, tables of
// malformed key and signature files, the check's outcomes, secret keys with
// and without a password, and the bytes an embedded signature covers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sodium.h>

#include "builder/signing/minisign_secret.h"
#include "installer/payload/installer_signature.h"
#include "installer/payload/minisign.h"
#include "support/minisign_keys.h"

namespace {

// Made by minisign 0.11: `minisign -G -W`, then `minisign -S` of "hello\n"
// (prehashed) and `minisign -S -l` of "x" (legacy).
const char kGoldenPub[] = "untrusted comment: minisign public key 37169B617D51540A\n"
                          "RWQKVFF9YZsWN+W7Ft0tVCiOzdXyblIWByt6N940AwV5MJ6vOZDkPLj+\n";
// The test checks this text against the message "hello\n" and expects FormatMinisignSignature to
// give it back byte for byte, so any change to it, even to the line breaks, breaks the round trip
// as well as the check.
const char kGoldenSig[] =
    "untrusted comment: signature from minisign secret key\n"
    "RUQKVFF9YZsWN2PTf4lXpdkxMoe81XbiE7poMD4tAiN6XcTFNwqMZ42sxmgDvT3VCuddeZZeqp/rebrV7ecjJ1cu0f3Wr3"
    "/KUQk=\n"
    "trusted comment: timestamp:1797128945\tfile:f\thashed\n"
    "tyle7loVTqL2RU/41H8xdxo07p0cX3RsaAElNbLoVSl8iGLOdaS1XI8wm44s7h5I55wwfD58bcTYmXxaI37/Cg==\n";
// Checked against the message "x"; it must parse with prehashed false, and its trusted comment
// lacks the "hashed" tag that kGoldenSig's has.
const char kGoldenLegacySig[] =
    "untrusted comment: signature from minisign secret key\n"
    "RWQKVFF9YZsWNzXWJTPgAdtPRijvI+RFhVADMJFJDjCitfdrymWprxvZaCY7BxoOCGuvEe+eLJkR9KUtjJsn4KRAT3CV85"
    "+lYAM=\n"
    "trusted comment: timestamp:1797129932\tfile:tiny\n"
    "2sBDEERVuR7kIgpPwoNIkL09O1mRGM26EIVmgmz0G9LhwJC/wuuuUKG9lqyyXoiyrc3v90As73aP1T/6tSW5AQ==\n";
// Parsed by MinisignSecretKey in the secret key test, which expects it to need no password and to
// give a public key whose id is 37169B617D51540A, the id of kGoldenPub.
const char kGoldenSecret[] = "untrusted comment: minisign encrypted secret key\n"
                             "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                             "AAAClRRfWGbFjfsGZEA6MWhjf07"
                             "4sCZIbzOfe9UuXRf3hIOCQlPcuP62OW7Ft0tVCiOzdXyblIWByt6N940AwV5MJ6vOZDkP"
                             "Lj+AAAAAAAAAAAAAAAAAAAAAAAA"
                             "AAAAAAAAAAAAAAAAAAA=\n";

// No copy is made, so the span is good only while s lives; Bytes("hello\n") builds a temporary
// string that lasts to the end of the full expression, so such a span may only be used as an
// argument of the call it appears in.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A parse failure is recorded with EXPECT, not ASSERT, so the test goes on with an unfilled key
// and its later checks fail too, rather than the test stopping here.
MinisignPublicKey GoldenKey() {
    MinisignPublicKey key;
    std::string why;
    EXPECT_TRUE(ParseMinisignPublicKey(kGoldenPub, &key, &why)) << why;
    return key;
}

// Like GoldenKey: a failed parse is recorded, and the caller gets whatever the parser left in sig.
MinisignSignature ParsedSig(const std::string& text) {
    MinisignSignature sig;
    std::string why;
    EXPECT_TRUE(ParseMinisignSignature(text, &sig, &why)) << why;
    return sig;
}

// text with its first `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Only the first match is replaced, so Replace(kGoldenPub, "\n", "\r\n") changes just the
    // comment line's end; a missing `from` is recorded as a failure and the text comes back
    // unchanged.
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// text with every LF made CR LF.
std::string CrLf(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

} // namespace

TEST(Minisign, GoldenFilesOfTheMinisignToolParseAndCheck) {
    // Each test that checks or signs starts with this, and ASSERT ends the test at once if it
    // fails; the two tests that only parse malformed files do without it.
    ASSERT_TRUE(MinisignInit());
    MinisignPublicKey key = GoldenKey();
    EXPECT_EQ(MinisignKeyIdText(key.keyId), "37169B617D51540A");
    // Formatting the parsed key with the same comment text must give back the golden file exactly.
    EXPECT_EQ(FormatMinisignPublicKey(key, "minisign public key 37169B617D51540A"), kGoldenPub);

    MinisignSignature sig = ParsedSig(kGoldenSig);
    EXPECT_TRUE(sig.prehashed);
    EXPECT_EQ(sig.untrustedComment, "signature from minisign secret key");
    EXPECT_EQ(sig.trustedComment, "timestamp:1797128945\tfile:f\thashed");
    EXPECT_EQ(FormatMinisignSignature(sig), kGoldenSig);
    // The size is worked out from the two comments alone, before any signature exists, and must
    // match the formatted golden text.
    EXPECT_EQ(MinisignSignatureTextSize(sig.untrustedComment, sig.trustedComment),
              std::strlen(kGoldenSig));
    EXPECT_EQ(CheckMinisignMessage(key, sig, Bytes("hello\n")), MinisignCheck::kGood);

    MinisignSignature legacy = ParsedSig(kGoldenLegacySig);
    EXPECT_FALSE(legacy.prehashed);
    EXPECT_EQ(CheckMinisignMessage(key, legacy, Bytes("x")), MinisignCheck::kGood);
    // A legacy signature signs the message itself: no hash can stand for it.
    uint8_t hash[kMinisignHashBytes] = {};
    EXPECT_EQ(CheckMinisignHash(key, legacy, hash), MinisignCheck::kBadSignature);

    // CR LF line ends and empty lines after the last are taken too.
    std::string crlf = Replace(Replace(kGoldenPub, "\n", "\r\n"), "+\n", "+\r\n\n\n");
    MinisignPublicKey again;
    std::string why;
    EXPECT_TRUE(ParseMinisignPublicKey(crlf, &again, &why)) << why;
    // Only the key bytes are compared, which is what a check uses.
    EXPECT_EQ(std::memcmp(again.key, key.key, sizeof key.key), 0);

    // A line may end in several CRs: none of them is part of the comment, so the
    // signature still checks and formats back to text that parses the same.
    MinisignSignature crs = ParsedSig(Replace(kGoldenSig, "hashed\n", "hashed\r\r\r\n"));
    EXPECT_EQ(crs.trustedComment, sig.trustedComment);
    EXPECT_EQ(CheckMinisignMessage(key, crs, Bytes("hello\n")), MinisignCheck::kGood);
    // Formatting drops the CRs, and parsing the result gives the same comment.
    EXPECT_EQ(ParsedSig(FormatMinisignSignature(crs)).trustedComment, crs.trustedComment);
}

TEST(Minisign, CheckTellsOtherKeyChangedMessageAndChangedTrustedComment) {
    ASSERT_TRUE(MinisignInit());
    MinisignPublicKey key = GoldenKey();
    MinisignSignature sig = ParsedSig(kGoldenSig);
    // "hello!" differs from the signed "hello\n" only in its last byte.
    EXPECT_EQ(CheckMinisignMessage(key, sig, Bytes("hello!")), MinisignCheck::kBadSignature);

    MinisignSignature changed = sig;
    // Only the "f" of the file field became "g": the signature over the message still holds, so
    // the result must name the trusted comment, not the signature.
    changed.trustedComment = "timestamp:1797128945\tfile:g\thashed";
    EXPECT_EQ(CheckMinisignMessage(key, changed, Bytes("hello\n")),
              MinisignCheck::kBadTrustedComment);

    TestKeyPair other = MakeTestKeyPair();
    // The other key's id differs from the signature's, and this is reported as kOtherKey rather
    // than as a failed signature.
    EXPECT_EQ(CheckMinisignMessage(other.pub, sig, Bytes("hello\n")), MinisignCheck::kOtherKey);
    // The same key id with another key: the signature itself fails.
    MinisignPublicKey impostor = other.pub;
    // With the key id copied, the id test passes and the check reaches the Ed25519 signature,
    // which fails for the other key's bytes.
    std::memcpy(impostor.keyId, key.keyId, sizeof key.keyId);
    EXPECT_EQ(CheckMinisignMessage(impostor, sig, Bytes("hello\n")), MinisignCheck::kBadSignature);
    EXPECT_EQ(MinisignCheckText(MinisignCheck::kOtherKey, other.pub, sig),
              "signed by key 37169B617D51540A, not by key " + MinisignKeyIdText(other.pub.keyId));
}

TEST(Minisign, MalformedPublicKeyFilesAreRefusedWithAReason) {
    // 56 base64 characters, which decode to 42 bytes; the "key one byte short" case keeps 52 of
    // them, which decode to 39 bytes, and is refused with the same reason.
    const std::string b64 = "RWQKVFF9YZsWN+W7Ft0tVCiOzdXyblIWByt6N940AwV5MJ6vOZDkPLj+";
    const std::string head = "untrusted comment: k\n";
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"empty", "", "ends after 0 of 2 lines"},
        {"comment only", head, "ends after 1 of 2 lines"},
        {"key line not base64", head + "RWQK*VFF9\n", "not base64 of 42 bytes"},
        {"key one byte short", head + b64.substr(0, 52) + "\n", "not base64 of 42 bytes"},
        {"key with trailing space", head + b64 + " \n", "not base64 of 42 bytes"},
        {"not Ed25519", head + "RWUKVFF9YZsWN+W7Ft0tVCiOzdXyblIWByt6N940AwV5MJ6vOZDkPLj+\n",
         "not an Ed25519 key"},
        {"key line cut at a CR", head + b64.substr(0, 20) + "\r" + b64.substr(20) + "\n",
         "not base64 of 42 bytes"},
        {"file too long", head + b64 + "\n" + std::string(kMinisignFileMax, '\n'), "longer than"},
        {"comment too long",
         "untrusted comment: " + std::string(kMinisignLineMax + 1, 'c') + "\n" + b64 + "\n",
         "line 1 is too long"},
    };
    for (const Case& c : cases) {
        MinisignPublicKey key;
        // The fill lets the last check catch a parser that wrote part of a key before refusing the
        // file.
        std::memset(key.key, 0x5A, sizeof key.key);
        std::string why;
        EXPECT_FALSE(ParseMinisignPublicKey(c.text, &key, &why)) << c.name;
        // Only a piece of the reason is matched, so wording around it may change without breaking
        // the test.
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(key.key[0], 0x5A) << c.name << ": the output was changed";
    }
}

// Public key files are read as minisign reads them (its first line is not
// looked at, nothing after the first key is needed, a line ends at its first
// CR), and a file may hold further keys, each an untrusted comment line and
// its key line, as minisign writes one; every other line is passed over.
TEST(Minisign, PublicKeyFilesAreReadAsMinisignReadsThemAndMayHoldSeveralKeys) {
    const std::string golden = kGoldenPub;
    TestKeyPair a = MakeTestKeyPair(), b = MakeTestKeyPair();
    const std::string fileA = PublicKeyFile(a), fileB = PublicKeyFile(b);
    // The text after the first LF: the key line of a file written by PublicKeyFile, used on its
    // own without its comment line.
    const std::string lineA = fileA.substr(fileA.find('\n') + 1);
    const std::string lineB = fileB.substr(fileB.find('\n') + 1);
    const std::string goldenId = "37169B617D51540A";
    const std::string idA = MinisignKeyIdText(a.pub.keyId), idB = MinisignKeyIdText(b.pub.keyId);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> ids; // the keys taken, in order
    } cases[] = {
        {"a comment line after the key",
         golden + "untrusted comment: the next key soon\n",
         {goldenId}},
        {"any text after the key", golden + "more\n\nand more", {goldenId}},
        {"a first line without the comment prefix", "my key\n" + lineA, {idA}},
        {"an empty first line", "\n" + lineA, {idA}},
        {"a CR ends the key line", Replace(golden, "Lj+\n", "Lj+\rcomment\n"), {goldenId}},
        {"two keys", fileA + fileB, {idA, idB}},
        {"two keys, CR LF", CrLf(fileA + fileB), {idA, idB}},
        {"two keys with text between", fileA + "\nrotated in May\n" + fileB + "\n", {idA, idB}},
        {"a key line without its comment line is passed over", fileA + lineB, {idA}},
        {"a comment line without a key line after it",
         fileA + "untrusted comment: x\nnot a key\n",
         {idA}},
        {"the same key twice", fileA + fileA, {idA, idA}},
        {"three keys", golden + fileA + fileB, {goldenId, idA, idB}},
    };
    for (const Case& c : cases) {
        std::vector<MinisignPublicKey> keys;
        std::string why;
        // Every key the file holds is collected; the single-key parse below must take the first of
        // them, as minisign does.
        ASSERT_TRUE(ParseMinisignPublicKeys(c.text, &keys, &why)) << c.name << ": " << why;
        std::vector<std::string> ids;
        for (const MinisignPublicKey& k : keys)
            ids.push_back(MinisignKeyIdText(k.keyId));
        EXPECT_EQ(ids, c.ids) << c.name;
        MinisignPublicKey first;
        ASSERT_TRUE(ParseMinisignPublicKey(c.text, &first, &why)) << c.name << ": " << why;
        EXPECT_EQ(std::memcmp(&first, &keys.front(), sizeof first), 0)
            << c.name << ": the first key is the one minisign takes";
    }
    std::vector<MinisignPublicKey> two;
    std::string why;
    ASSERT_TRUE(ParseMinisignPublicKeys(fileA + fileB, &two, &why));
    // Two ids are joined by " or key ", for a message that names every key a signature might have
    // come from.
    EXPECT_EQ(MinisignKeyIdsText(two), idA + " or key " + idB);
}

// Signature files too: lines after the fourth are not read, and a line ends
// at its first CR (the trusted comment minisign checks is the text before it).
TEST(Minisign, SignatureFilesAreReadAsMinisignReadsThem) {
    ASSERT_TRUE(MinisignInit());
    const MinisignPublicKey key = GoldenKey();
    const std::string good = kGoldenSig;
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"a fifth line", good + "a fifth line\n"},
        {"several more lines, no line end at the last", good + "one\ntwo\nthree"},
        {"a CR and more after the global signature", Replace(good, "Cg==\n", "Cg==\rmore\n")},
        {"a CR and more after the trusted comment", Replace(good, "hashed\n", "hashed\rmore\n")},
    };
    for (const Case& c : cases) {
        MinisignSignature sig;
        std::string why;
        ASSERT_TRUE(ParseMinisignSignature(c.text, &sig, &why)) << c.name << ": " << why;
        EXPECT_EQ(sig.trustedComment, "timestamp:1797128945\tfile:f\thashed") << c.name;
        EXPECT_EQ(CheckMinisignMessage(key, sig, Bytes("hello\n")), MinisignCheck::kGood) << c.name;
    }
}

TEST(Minisign, MalformedSignatureFilesAreRefusedWithAReason) {
    const std::string good = kGoldenSig;
    // The "three lines" case cuts the text just before "tyle", where the global signature line
    // starts; the "trusted comment too long" case puts kMinisignLineMax characters in place of
    // "timestamp:" and keeps the rest, so the line ends up over the limit.
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"three lines", good.substr(0, good.rfind("tyle")), "ends after 3 of 4 lines"},
        {"no untrusted prefix", Replace(good, "untrusted comment: ", "untrusted: "),
         "does not start with \"untrusted comment: \""},
        {"signature line cut", Replace(good, "/KUQk=", "/KU="), "not base64 of 74 bytes"},
        {"unknown algorithm", Replace(good, "RUQK", "RVQK"), "neither \"ED\" nor \"Ed\""},
        {"no trusted prefix", Replace(good, "trusted comment: time", "trusted: time"),
         "does not start with \"trusted comment: \""},
        {"global signature not base64", Replace(good, "tyle7", "ty%e7"),
         "global signature line is not base64"},
        {"trusted comment too long",
         Replace(good, "timestamp:", std::string(kMinisignLineMax, 't')), "too long"},
    };
    for (const Case& c : cases) {
        MinisignSignature sig;
        std::string why;
        EXPECT_FALSE(ParseMinisignSignature(c.text, &sig, &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

TEST(MinisignSecret, KeysWithAndWithoutPasswordUnlockAndSignWhatTheKeyChecks) {
    ASSERT_TRUE(MinisignInit());
    TestKeyPair kp = MakeTestKeyPair();
    uint8_t hash[kMinisignHashBytes];
    // An unkeyed BLAKE2b hash of the three bytes "msg", kMinisignHashBytes long, which stands in
    // for a prehashed file.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t*>("msg"), 3, nullptr, 0);
    const std::string password = "correct horse";
    struct Case {
        const char* name;
        std::string file;
        bool needsPassword;
    } cases[] = {
        {"minisign's own key without password (zero checksum)", kGoldenSecret, false},
        {"without password", SecretKeyFile(kp, ""), false},
        {"with password", SecretKeyFile(kp, password), true},
    };
    for (const Case& c : cases) {
        MinisignSecretKey key;
        std::string why;
        ASSERT_TRUE(key.Parse(c.file, &why)) << c.name << ": " << why;
        EXPECT_EQ(key.NeedsPassword(), c.needsPassword) << c.name;
        if (c.needsPassword) {
            // A wrong password must fail with this exact message and must leave the key locked, so
            // a second try with the right one still works.
            EXPECT_FALSE(key.Unlock(Bytes("wrong"), &why)) << c.name;
            EXPECT_EQ(why, "wrong password for the secret key");
            EXPECT_TRUE(key.NeedsPassword()) << c.name << ": a wrong password spoilt the key";
        }
        // Keys that need no password also go through Unlock with a password, and it must succeed
        // for them.
        ASSERT_TRUE(key.Unlock(Bytes(password), &why)) << c.name << ": " << why;
        MinisignSignature sig = key.SignHash(hash, "u", "t");
        MinisignPublicKey pub = key.PublicKey();
        EXPECT_EQ(CheckMinisignHash(pub, sig, hash), MinisignCheck::kGood) << c.name;
        // The golden secret key has no TestKeyPair to compare with, so it is matched to kGoldenPub
        // by key id instead.
        if (c.file != kGoldenSecret)
            EXPECT_EQ(std::memcmp(pub.key, kp.pub.key, sizeof pub.key), 0) << c.name;
        else
            EXPECT_EQ(MinisignKeyIdText(pub.keyId), "37169B617D51540A");
    }
}

TEST(MinisignSecret, UnusableSecretKeysAreRefusedWithAReason) {
    ASSERT_TRUE(MinisignInit());
    TestKeyPair kp = MakeTestKeyPair();
    TestKeyPair other = MakeTestKeyPair();
    // The public half of another key after the seed.
    TestKeyPair mixed = kp;
    // The secret is laid out as the seed and then the public half, so this swaps in another key's
    // public half and leaves the seed alone.
    std::memcpy(mixed.secret + 32, other.pub.key, 32);
    std::string plain = SecretKeyFile(kp, "");
    struct Case {
        const char* name;
        std::string file;
        const char* why; // at Parse, or at Unlock when Parse takes it
    } cases[] = {
        {"public key file", PublicKeyFile(kp), "not base64 of 158 bytes"},
        {"unknown protection", Replace(plain, "RWQAAEIy", "RWRYWEIy"), "unknown method"},
        {"scrypt limits too large", SecretKeyFile(kp, "pw", 1ull << 40), "scrypt limits"},
        {"public half of another key", SecretKeyFile(mixed, ""), "public half"},
        {"one comment line only", "untrusted comment: x\n", "ends after 1 of 2 lines"},
    };
    for (const Case& c : cases) {
        MinisignSecretKey key;
        std::string why;
        // Some files parse and are refused only when unlocked; in both paths `why` must end up
        // holding the reason.
        if (key.Parse(c.file, &why)) {
            EXPECT_FALSE(key.Unlock(Bytes("pw"), &why)) << c.name;
        }
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        // A refused key must stay locked, whichever step refused it.
        EXPECT_FALSE(key.Unlocked()) << c.name;
    }
}

TEST(InstallerSignature, CoveredBytesAreTheFileWithoutTheSumAndTheBlock) {
    ASSERT_TRUE(MinisignInit());
    std::vector<uint8_t> file(1000);
    // i * 7 wraps modulo 256, so neighbouring bytes differ (file[37] is 259 - 256 = 3), and
    // leaving out the wrong bytes changes the hash.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i * 7);
    auto hashOf = [](const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> h(kMinisignHashBytes);
        crypto_generichash(h.data(), h.size(), bytes.data(), bytes.size(), nullptr, 0);
        return h;
    };
    // The sum takes the 4 bytes at offset `sum`, and the block is a span inside `file` at `at`,
    // `size` bytes long.
    auto covered = [&](size_t sum, size_t at, size_t size) {
        std::vector<uint8_t> h(kMinisignHashBytes);
        std::span<const uint8_t> block(file.data() + at, size);
        EXPECT_TRUE(HashCoveredBytes(file, sum, block, h.data()));
        return h;
    };
    // Expected: the bytes outside both ranges, in file order.
    auto without = [&](std::vector<std::pair<size_t, size_t>> ranges) {
        std::vector<uint8_t> kept;
        for (size_t i = 0; i < file.size(); ++i) {
            bool skip = false;
            // A byte in both ranges is skipped once, which is what the overlapping case needs.
            for (auto [a, n] : ranges)
                skip |= i >= a && i < a + n;
            if (!skip)
                kept.push_back(file[i]);
        }
        return hashOf(kept);
    };
    EXPECT_EQ(covered(12, 600, 300), without({{12, 4}, {600, 300}}));
    EXPECT_EQ(covered(12, 900, 100), without({{12, 4}, {900, 100}})); // block at the end
    // The sum at 28..31 overlaps the block at 10..29 in bytes 28 and 29, so 22 bytes are left out,
    // not 24.
    EXPECT_EQ(covered(28, 10, 20), without({{28, 4}, {10, 20}}));     // overlapping ranges
    // The sum fills the last 4 bytes, 996..999, and the empty block leaves out nothing more.
    EXPECT_EQ(covered(996, 0, 0), without({{996, 4}}));               // no block

    uint8_t h[kMinisignHashBytes];
    // 997 + 4 = 1001, one byte past the end of the 1000-byte file.
    EXPECT_FALSE(HashCoveredBytes(file, 997, {}, h)) << "the sum past the end";
    std::vector<uint8_t> elsewhere(10);
    // The block lies in another vector, not inside the file, so it is refused even though its size
    // fits.
    EXPECT_FALSE(HashCoveredBytes(file, 12, elsewhere, h)) << "a block outside the file";
    // 990 + 20 = 1010, ten bytes past the end of the file.
    EXPECT_FALSE(HashCoveredBytes(file, 12, std::span<const uint8_t>(file.data() + 990, 20), h))
        << "a block past the end";
}
