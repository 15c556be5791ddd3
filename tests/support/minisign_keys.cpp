// Test key pairs in minisign's formats (see minisign_keys.h).
#include "minisign_keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

#include <sodium.h>

#include "builder/signing/minisign_secret.h"

// crypto_sign_keypair writes the public half into pub.key and the 64-byte secret key into secret;
// the key id is random, so two pairs made in one test differ in id as well as in key.
TestKeyPair MakeTestKeyPair() {
    MinisignInit();
    TestKeyPair kp;
    crypto_sign_keypair(kp.pub.key, kp.secret);
    randombytes_buf(kp.pub.keyId, sizeof kp.pub.keyId);
    return kp;
}

// The comment line names the key by the text of its random id, so it differs from one pair to the
// next.
std::string PublicKeyFile(const TestKeyPair& kp) {
    return FormatMinisignPublicKey(kp.pub,
                                   "minisign public key " + MinisignKeyIdText(kp.pub.keyId));
}

std::string SecretKeyFile(const TestKeyPair& kp, const std::string& password, uint64_t opslimit,
                          uint64_t memlimit) {
    // Offsets traced from the writes below: tags at 0, 2 and 4, salt 6..37, opslimit 38..45,
    // memlimit 46..53, key id 54..61, secret 62..125, checksum 126..157. Without a password the
    // second tag, salt, limits and checksum all stay zero.
    uint8_t b[158] = {};
    std::memcpy(b, "Ed", 2);
    std::memcpy(b + 4, "B2", 2);
    std::memcpy(b + 54, kp.pub.keyId, 8);
    std::memcpy(b + 62, kp.secret, 64);
    if (!password.empty()) {
        std::memcpy(b + 2, "Sc", 2);
        randombytes_buf(b + 6, 32);
        for (int i = 0; i < 8; ++i) {
            b[38 + i] = uint8_t(opslimit >> (8 * i));
            b[46 + i] = uint8_t(memlimit >> (8 * i));
        }
        crypto_generichash_state st;
        crypto_generichash_init(&st, nullptr, 0, 32);
        crypto_generichash_update(&st, b, 2);
        // BLAKE2b-256 over the first tag and the 72 bytes of key id and secret, taken before the
        // XOR below, so it covers the plain key.
        crypto_generichash_update(&st, b + 54, 72);
        crypto_generichash_final(&st, b + 126, 32);
        // Limits past the builder's maxima are for refusals: nothing to encrypt.
        uint8_t stream[104] = {};
        if (opslimit <= kMinisignMaxOpsLimit && memlimit <= kMinisignMaxMemLimit &&
            crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password.data(),
                                               password.size(), b + 6, opslimit, memlimit) != 0)
            std::abort(); // out of memory: no key to make
        // The 104 stream bytes cover key id, secret and checksum together; a stream left all zero
        // leaves them as they are.
        for (size_t i = 0; i < sizeof stream; ++i)
            b[54 + i] ^= stream[i];
    }
    char text[sodium_base64_ENCODED_LEN(sizeof b, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, b, sizeof b, sodium_base64_VARIANT_ORIGINAL);
    return std::string("untrusted comment: minisign encrypted secret key\n") + text + "\n";
}

int Shell(const std::string& command, std::string* out) {
    // Stderr joins stdout in the pipe, so *out holds both in the order written; a failed popen
    // returns -1 and leaves *out untouched, and death by a signal also gives -1.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    int status = pclose(p);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveMinisign() {
    return Shell("command -v minisign") == 0;
}
