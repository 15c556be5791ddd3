// minisign's secret key file and signing (see builder/signing/minisign_secret.h).
#include "builder/signing/minisign_secret.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include "platform/scoped_fd.h"
#include "platform/terminal.h"

namespace {

// Offsets in the decoded key.
constexpr size_t kSigAlg = 0, kKdfAlg = 2, kChkAlg = 4, kSalt = 6, kOps = 38, kMem = 46;
// kKeyId is 6 + 32 + 8 + 8 = 54. kEncryptedBytes is 158 - 54 = 104 (8 + 64 + 32), the part that
// scrypt's stream covers.
constexpr size_t kKeyId = 54, kSecret = 62, kChecksum = 126, kBlobBytes = 158;
constexpr size_t kEncryptedBytes = kBlobBytes - kKeyId; // key id, secret, checksum
static_assert(kChecksum + 32 == kBlobBytes, "secret key layout");
static_assert(crypto_sign_SECRETKEYBYTES == 64, "Ed25519 secret key size");

// Reads eight bytes as little-endian by shifting in from the last byte. For example, 00 00 00 02
// 00 00 00 00 gives 0x02000000 = 33554432.
uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Compares only two bytes, so the literal's terminating zero is never compared.
bool Is(const uint8_t* p, const char (&two)[3]) {
    return p[0] == static_cast<uint8_t>(two[0]) && p[1] == static_cast<uint8_t>(two[1]);
}

} // namespace

bool MinisignSecretKey::Parse(std::string_view text, std::string* why) {
    // This is cleared first so that a key parsed anew never reports itself unlocked. blob_ itself
    // is replaced only after every check below passes.
    unlocked_ = false;
    std::vector<std::string_view> lines;
    if (!SplitMinisignLines(text, 2, &lines, why))
        return false;
    if (lines[0].substr(0, sizeof kUntrustedPrefix - 1) != kUntrustedPrefix) {
        *why = "the first line does not start with \"untrusted comment: \"";
        return false;
    }
    // The key is decoded straight into guarded memory, so its bytes never sit in an ordinary
    // buffer.
    SecretBytes blob(kBlobBytes);
    if (!blob.Ok()) {
        *why = "no memory for the secret key";
        return false;
    }
    if (!DecodeMinisignBase64(lines[1], blob.data(), kBlobBytes)) {
        *why = "the key line is not base64 of 158 bytes";
        return false;
    }
    const uint8_t* b = blob.data();
    if (!Is(b + kSigAlg, "Ed")) {
        *why = "the key is not an Ed25519 key (\"Ed\")";
        return false;
    }
    // The KDF field must be "Sc" or two zero bytes (no protection). Any other value is refused.
    if (!Is(b + kKdfAlg, "Sc") && !(b[kKdfAlg] == 0 && b[kKdfAlg + 1] == 0)) {
        *why = "the key is protected by an unknown method (neither scrypt nor none)";
        return false;
    }
    if (!Is(b + kChkAlg, "B2")) {
        *why = "the key's checksum is not BLAKE2b (\"B2\")";
        return false;
    }
    // The limits apply only to scrypt keys. minisign's own opslimit of 33554432 passes, while
    // anything above 134217728 operations or 2 GiB of memory fails.
    if (Is(b + kKdfAlg, "Sc") &&
        (Le64(b + kOps) > kMinisignMaxOpsLimit || Le64(b + kMem) > kMinisignMaxMemLimit)) {
        *why = "the key's scrypt limits are larger than 4 x 33554432 operations or 2 GiB";
        return false;
    }
    blob_ = std::move(blob);
    return true;
}

bool MinisignSecretKey::NeedsPassword() const {
    return blob_.Ok() && !unlocked_ && Is(blob_.data() + kKdfAlg, "Sc");
}

bool MinisignSecretKey::Unlock(std::span<const uint8_t> password, std::string* why) {
    if (!blob_.Ok()) {
        *why = "no secret key was read";
        return false;
    }
    if (unlocked_)
        return true;
    // Decrypted in a copy: a wrong password leaves the key as it was read.
    SecretBytes work(kBlobBytes);
    if (!work.Ok()) {
        *why = "no memory for the secret key";
        return false;
    }
    std::memcpy(work.data(), blob_.data(), kBlobBytes);
    uint8_t* b = work.data();
    bool encrypted = Is(b + kKdfAlg, "Sc");
    if (encrypted) {
        // With scrypt, a long password only costs time, so it is bounded before scrypt runs.
        if (password.size() > kMinisignPasswordMax) {
            *why = "the password is longer than 1024 bytes";
            return false;
        }
        SecretBytes stream(kEncryptedBytes);
        // This derives 104 bytes of stream from the password, salt and the key's own limits. The
        // XOR below turns the key id, secret and checksum back into plain bytes inside the copy.
        if (!stream.Ok() ||
            crypto_pwhash_scryptsalsa208sha256(stream.data(), kEncryptedBytes,
                                               reinterpret_cast<const char*>(password.data()),
                                               password.size(), b + kSalt, Le64(b + kOps),
                                               static_cast<size_t>(Le64(b + kMem))) != 0) {
            *why = "scrypt cannot run with the key's limits (not enough memory?)";
            return false;
        }
        for (size_t i = 0; i < kEncryptedBytes; ++i)
            b[kKeyId + i] ^= stream.data()[i];
    }
    // BLAKE2b-256 covers the two sig_alg bytes, then the 72 contiguous bytes of key id and secret.
    SecretBytes check(32);
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 32);
    crypto_generichash_update(&st, b + kSigAlg, 2);
    crypto_generichash_update(&st, b + kKeyId, 8 + 64);
    crypto_generichash_final(&st, check.data(), 32);
    sodium_memzero(&st, sizeof st);
    bool zeroChecksum = sodium_is_zero(b + kChecksum, 32) != 0;
    // A mismatch is let through only for a key without a password whose stored checksum is all
    // zero. For an encrypted key, a mismatch is how a wrong password shows.
    if (sodium_memcmp(check.data(), b + kChecksum, 32) != 0 && (encrypted || !zeroChecksum)) {
        *why =
            encrypted ? "wrong password for the secret key" : "the secret key's checksum is wrong";
        return false;
    }
    // The public half must be the one the seed makes.
    uint8_t pk[crypto_sign_PUBLICKEYBYTES];
    SecretBytes sk(crypto_sign_SECRETKEYBYTES);
    // The first 32 bytes of the secret are the seed. Its derived public key must equal the
    // secret's last 32 bytes.
    crypto_sign_seed_keypair(pk, sk.data(), b + kSecret);
    if (sodium_memcmp(pk, b + kSecret + 32, sizeof pk) != 0) {
        *why = "the secret key's public half does not belong to it";
        return false;
    }
    // The decrypted copy replaces the encrypted bytes, which are wiped as they are freed. From
    // here on, blob_ holds plain key bytes.
    blob_ = std::move(work);
    unlocked_ = true;
    return true;
}

// Before Unlock, this returns the key as MinisignPublicKey's default construction leaves it.
MinisignPublicKey MinisignSecretKey::PublicKey() const {
    MinisignPublicKey key;
    if (unlocked_) {
        std::memcpy(key.keyId, blob_.data() + kKeyId, sizeof key.keyId);
        std::memcpy(key.key, blob_.data() + kSecret + 32, sizeof key.key);
    }
    return key;
}

// Signs the 64-byte hash ("prehashed"), then signs that signature followed by the trusted comment,
// so the comment cannot be changed without breaking the global signature. Before Unlock, it
// returns an unfilled signature.
MinisignSignature MinisignSecretKey::SignHash(const uint8_t hash[kMinisignHashBytes],
                                              const std::string& untrustedComment,
                                              const std::string& trustedComment) const {
    MinisignSignature sig;
    if (!unlocked_)
        return sig;
    const uint8_t* sk = blob_.data() + kSecret;
    sig.prehashed = true;
    std::memcpy(sig.keyId, blob_.data() + kKeyId, sizeof sig.keyId);
    crypto_sign_detached(sig.signature, nullptr, hash, kMinisignHashBytes, sk);
    sig.untrustedComment = untrustedComment;
    sig.trustedComment = trustedComment;
    // This vector holds only the signature and the comment, not the secret, so it may live in
    // ordinary memory.
    std::vector<uint8_t> global(sig.signature, sig.signature + sizeof sig.signature);
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    crypto_sign_detached(sig.globalSignature, nullptr, global.data(), global.size(), sk);
    return sig;
}

bool ReadSecretFile(const std::string& path, size_t max, SecretBytes* out, size_t* size,
                    std::string* err) {
    // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO. Such a path is then
    // refused as not regular.
    ScopedFd f{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) != 0) {
        *err = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *err = path + ": not a regular file";
        return false;
    }
    // One byte more than max lets an over-long file show itself. With max 1024, a file of 1025
    // bytes makes got exceed max and fails, while exactly 1024 bytes passes.
    SecretBytes buf(max + 1);
    if (!buf.Ok()) {
        *err = path + ": no memory for a secret";
        return false;
    }
    size_t got = 0;
    for (;;) {
        ssize_t n = read(f.fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *err = path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
        if (got > max) {
            *err = path + ": longer than " + std::to_string(max) + " bytes";
            return false;
        }
    }
    *out = std::move(buf);
    *size = got;
    return true;
}

bool LoadMinisignSecretKey(const std::string& keyPath, const std::string& passwordFile,
                           MinisignSecretKey* key, std::string* err) {
    SecretBytes text;
    size_t size = 0;
    std::string why;
    if (!ReadSecretFile(keyPath, kMinisignFileMax, &text, &size, err))
        return false;
    if (!key->Parse(std::string_view(reinterpret_cast<const char*>(text.data()), size), &why)) {
        *err = keyPath + ": " + why;
        return false;
    }
    SecretBytes password;
    size_t length = 0;
    // A password file is read only when the key is protected; otherwise it is ignored. size is
    // reused for its length.
    if (key->NeedsPassword() && !passwordFile.empty()) {
        // The first line, without its end.
        if (!ReadSecretFile(passwordFile, kMinisignFileMax, &password, &size, err))
            return false;
        const uint8_t* p = password.data();
        // Takes the first line only, dropping one trailing '\r', so "pw\r\nrest" gives length 2.
        while (length < size && p[length] != '\n')
            ++length;
        if (length > 0 && p[length - 1] == '\r')
            --length;
        // Checked here as well as in Unlock so that the error names the password file.
        if (length > kMinisignPasswordMax) {
            *err = passwordFile + ": the password is longer than 1024 bytes";
            return false;
        }
    } else if (key->NeedsPassword()) {
        password = SecretBytes(kMinisignPasswordMax);
        std::string prompt = "Password for " + keyPath + ": ";
        if (!password.Ok() || !ReadPasswordFromTerminal(prompt.c_str(), password.data(),
                                                        password.size(), &length, &why)) {
            *err = keyPath + ": the key needs its password: " + why +
                   " (or name a file that holds it with --sign-password-file)";
            return false;
        }
    }
    // For a key without a password, this passes an empty span, which Unlock ignores.
    if (!key->Unlock(std::span<const uint8_t>(password.data(), length), &why)) {
        *err = keyPath + ": " + why;
        return false;
    }
    return true;
}
