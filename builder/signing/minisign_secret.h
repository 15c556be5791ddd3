// minisign's secret key file, and signing with it. The file (two lines):
//
//   untrusted comment: <any text>
//   base64 of 158 bytes:
//     sig_alg   2   "Ed"
//     kdf_alg   2   "Sc" (scrypt, the key is protected by a password) or 0 0 (none)
//     chk_alg   2   "B2" (BLAKE2b)
//     salt     32   scrypt salt
//     opslimit  8   scrypt's opslimit, little-endian
//     memlimit  8   scrypt's memlimit in bytes, little-endian
//     key id    8   -+
//     secret   64    | with "Sc": XORed with 104 bytes of
//     checksum 32   -+ scrypt(password, salt, opslimit, memlimit)
//
// The secret is libsodium's Ed25519 secret key (seed, then public key); the
// checksum is BLAKE2b-256 of sig_alg, key id and secret. minisign writes a key
// without password with a zero checksum, so that one is accepted too. Either
// way the public half must be the one the seed makes.
//
// Every secret byte (the decoded file, the password, the key) lives in
// SecretBytes and is wiped when released.
#ifndef UPRAVLO_BUILDER_SIGNING_MINISIGN_SECRET_H
#define UPRAVLO_BUILDER_SIGNING_MINISIGN_SECRET_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "builder/signing/secret_bytes.h"
#include "installer/payload/minisign.h"

// scrypt limits a key file may ask for: 4 x and 2 x minisign's own (which
// needs 1 GiB); more is refused rather than run for minutes or run out of memory.
constexpr uint64_t kMinisignMaxOpsLimit = 4ull * 33554432;
constexpr uint64_t kMinisignMaxMemLimit = 2ull * 1073741824;
constexpr size_t kMinisignPasswordMax = 1024; // bytes of a password

class MinisignSecretKey {
  public:
    // The key file's text; false with *why when it is no minisign secret key
    // (an Ed25519 key with scrypt or no protection, BLAKE2b checksum, scrypt
    // limits within the maxima above).
    bool Parse(std::string_view text, std::string* why);
    // True for a key protected by a password, until Unlock succeeds.
    bool NeedsPassword() const;
    // Decrypts a protected key with password (ignored for a key without one)
    // and checks it; false with *why "wrong password", or why the key is
    // unusable.
    bool Unlock(std::span<const uint8_t> password, std::string* why);
    bool Unlocked() const { return unlocked_; }

    // After Unlock:
    MinisignPublicKey PublicKey() const;
    // An "ED" signature of the message whose BLAKE2b-512 hash is given.
    MinisignSignature SignHash(const uint8_t hash[kMinisignHashBytes],
                               const std::string& untrustedComment,
                               const std::string& trustedComment) const;

  private:
    SecretBytes blob_; // the 158 decoded bytes; decrypted in place
    bool unlocked_ = false;
};

// Reads a key or password file into secret memory, at most `max` bytes; false
// with *err (naming the file) when it cannot be read or is longer.
bool ReadSecretFile(const std::string& path, size_t max, SecretBytes* out, size_t* size,
                    std::string* err);

// Reads the secret key file at keyPath and unlocks it: with the first line of
// passwordFile when one is named, else with a password asked on the terminal
// (without echo) when the key needs one. False with *err naming the file.
bool LoadMinisignSecretKey(const std::string& keyPath, const std::string& passwordFile,
                           MinisignSecretKey* key, std::string* err);

#endif
