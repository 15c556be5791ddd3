// minisign's public key and signature formats (see installer/payload/minisign.h).
#include "installer/payload/minisign.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "platform/file_status.h"

// MinisignHasher casts its state_ to libsodium's BLAKE2b state. This fails the build if that state
// is larger than 384 bytes.
static_assert(sizeof(crypto_generichash_state) <= 384, "BLAKE2b state fits MinisignHasher");
static_assert(crypto_sign_BYTES == kMinisignSignatureBytes, "Ed25519 signature size");
static_assert(crypto_sign_PUBLICKEYBYTES == kMinisignPublicKeyBytes, "Ed25519 key size");

namespace {

// Keys and signatures over the raw message carry "Ed". A signature over the message's BLAKE2b hash
// carries "ED".
constexpr uint8_t kAlgEd[2] = {'E', 'd'};      // key, legacy signature
constexpr uint8_t kAlgPrehash[2] = {'E', 'D'}; // prehashed signature
// Each decoded blob is 2 algorithm bytes, then the key id, then the key or the signature. The
// error texts below give these sizes as 42 and 74 bytes.
constexpr size_t kKeyBlobBytes = 2 + kMinisignKeyIdBytes + kMinisignPublicKeyBytes;
constexpr size_t kSigBlobBytes = 2 + kMinisignKeyIdBytes + kMinisignSignatureBytes;

} // namespace

namespace {

// Lines of text up to `wanted` of them (0: all), as minisign reads a line:
// up to LF, cut at its first CR. Each line handed back is within the line
// limit; false with *why when one is not.
bool SplitLines(std::string_view text, size_t wanted, std::vector<std::string_view>* lines,
                std::string* why) {
    // A last line without an LF is still returned. A final LF yields no empty line after it,
    // because the loop stops once the text is empty. With wanted set, the lines after the wanted
    // count are not looked at.
    while (!text.empty() && (wanted == 0 || lines->size() < wanted)) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = line.substr(0, line.find('\r'));
        // A line may be as long as kMinisignLineMax plus the untrusted prefix. The sizeof of the
        // prefix array counts its NUL, hence the - 1.
        if (line.size() > kMinisignLineMax + sizeof kUntrustedPrefix - 1) {
            *why = "line " + std::to_string(lines->size() + 1) + " is too long";
            return false;
        }
        lines->push_back(line);
    }
    return true;
}

bool FitsFileLimit(std::string_view text, std::string* why) {
    if (text.size() <= kMinisignFileMax)
        return true;
    *why = "the file is longer than " + std::to_string(kMinisignFileMax) + " bytes";
    return false;
}

} // namespace

// Fails for a text over the file limit, for a line that is too long, or for fewer lines than
// wanted. With wanted 0, any number of lines passes.
bool SplitMinisignLines(std::string_view text, size_t wanted, std::vector<std::string_view>* lines,
                        std::string* why) {
    if (!FitsFileLimit(text, why) || !SplitLines(text, wanted, lines, why))
        return false;
    if (lines->size() < wanted) {
        *why = "the file ends after " + std::to_string(lines->size()) + " of " +
               std::to_string(wanted) + " lines";
        return false;
    }
    return true;
}

namespace {

// The comment of a line that starts with prefix.
bool Comment(std::string_view line, std::string_view prefix, std::string* out) {
    // substr stops at the line's end, so a line shorter than the prefix simply fails the
    // comparison.
    if (line.substr(0, prefix.size()) != prefix)
        return false;
    out->assign(line.substr(prefix.size()));
    return true;
}

} // namespace

// Succeeds only when the whole line decodes to exactly n bytes. A shorter result, or characters
// left unread before the line's end, fails. An empty line fails before any decoding.
bool DecodeMinisignBase64(std::string_view line, uint8_t* out, size_t n) {
    size_t decoded = 0;
    const char* end = nullptr;
    if (line.empty() || sodium_base642bin(out, n, line.data(), line.size(), nullptr, &decoded, &end,
                                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return decoded == n && end == line.data() + line.size();
}

namespace {

std::string ToBase64(const uint8_t* bytes, size_t n) {
    std::string text(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_ENCODED_LEN counts the terminating NUL that sodium_bin2base64 writes, so the
    // string is one byte shorter than the buffer.
    text.resize(text.size() - 1); // the NUL
    return text;
}

// The global signature covers the signature bytes followed by the trusted comment. A changed
// comment therefore fails here even when the signature over the message holds.
bool CheckGlobal(const MinisignPublicKey& key, const MinisignSignature& sig) {
    std::vector<uint8_t> signedText(sig.signature, sig.signature + sizeof sig.signature);
    signedText.insert(signedText.end(), sig.trustedComment.begin(), sig.trustedComment.end());
    return crypto_sign_verify_detached(sig.globalSignature, signedText.data(), signedText.size(),
                                       key.key) == 0;
}

// The order of the tests decides which outcome is reported: the key id first, then the signature
// over the message, then the global signature.
MinisignCheck Check(const MinisignPublicKey& key, const MinisignSignature& sig,
                    const uint8_t* message, size_t size) {
    if (std::memcmp(key.keyId, sig.keyId, sizeof key.keyId) != 0)
        return MinisignCheck::kOtherKey;
    if (crypto_sign_verify_detached(sig.signature, message, size, key.key) != 0)
        return MinisignCheck::kBadSignature;
    return CheckGlobal(key, sig) ? MinisignCheck::kGood : MinisignCheck::kBadTrustedComment;
}

} // namespace

bool ReadMinisignFile(const std::string& path, std::string* text, int* errnum) {
    // A non-zero result is passed on as the error number. *errnum is written only when the read
    // fails.
    int err = FsReadSmallFile(path.c_str(), kMinisignFileMax, text);
    if (err != 0) {
        *errnum = err;
        return false;
    }
    return true;
}

// EFBIG and EINVAL get texts of their own. Any other number gets the C library's message.
std::string MinisignFileError(int errnum) {
    if (errnum == EFBIG)
        return "longer than " + std::to_string(kMinisignFileMax) + " bytes";
    if (errnum == EINVAL)
        return "not a regular file";
    return std::strerror(errnum);
}

bool MinisignInit() {
    // sodium_init returns 0 when it initialises and 1 when already initialised; only a negative
    // result is a failure.
    return sodium_init() >= 0;
}

namespace {

// A key line: base64 of "Ed", the key id and the key. False with *why.
bool KeyLine(std::string_view line, MinisignPublicKey* out, std::string* why) {
    uint8_t blob[kKeyBlobBytes];
    if (!DecodeMinisignBase64(line, blob, sizeof blob)) {
        *why = "the key line is not base64 of 42 bytes";
        return false;
    }
    if (std::memcmp(blob, kAlgEd, 2) != 0) {
        *why = "the key is not an Ed25519 key (\"Ed\")";
        return false;
    }
    std::memcpy(out->keyId, blob + 2, sizeof out->keyId);
    std::memcpy(out->key, blob + 2 + sizeof out->keyId, sizeof out->key);
    return true;
}

} // namespace

// The first two lines are required, and their failure is reported in *why. Further keys are
// optional, and a damaged further key is skipped without error.
bool ParseMinisignPublicKeys(std::string_view text, std::vector<MinisignPublicKey>* out,
                             std::string* why) {
    std::vector<std::string_view> lines;
    if (!SplitMinisignLines(text, 2, &lines, why))
        return false;
    // The first line is minisign's comment, whatever it says.
    MinisignPublicKey first;
    if (!KeyLine(lines[1], &first, why))
        return false;
    std::vector<MinisignPublicKey> keys{first};
    // Further keys: an untrusted comment line, then a key line. A line of the
    // rest that cannot be split (too long) ends the search, as does the limit.
    size_t end = text.find('\n', static_cast<size_t>(lines[1].data() - text.data()));
    std::vector<std::string_view> rest;
    std::string ignored;
    if (end != std::string_view::npos)
        SplitLines(text.substr(end + 1), 0, &rest, &ignored);
    // A line that starts with the untrusted prefix, followed by a key line that decodes, adds one
    // key and moves past both lines. Any other line is passed over on its own. For example, [junk,
    // "untrusted comment: x", key] adds one key.
    for (size_t i = 0; i + 1 < rest.size(); ++i) {
        MinisignPublicKey more;
        if (rest[i].substr(0, sizeof kUntrustedPrefix - 1) == kUntrustedPrefix &&
            KeyLine(rest[i + 1], &more, &ignored)) {
            keys.push_back(more);
            ++i;
        }
    }
    *out = std::move(keys);
    return true;
}

bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey* out, std::string* why) {
    std::vector<MinisignPublicKey> keys;
    if (!ParseMinisignPublicKeys(text, &keys, why))
        return false;
    *out = keys.front();
    return true;
}

// Only the first four lines are read, and any later lines are ignored. *out is written only on
// success.
bool ParseMinisignSignature(std::string_view text, MinisignSignature* out, std::string* why) {
    std::vector<std::string_view> lines;
    MinisignSignature sig;
    uint8_t blob[kSigBlobBytes];
    if (!SplitMinisignLines(text, 4, &lines, why))
        return false;
    if (!Comment(lines[0], kUntrustedPrefix, &sig.untrustedComment)) {
        *why = "the first line does not start with \"untrusted comment: \"";
        return false;
    }
    if (!DecodeMinisignBase64(lines[1], blob, sizeof blob)) {
        *why = "the signature line is not base64 of 74 bytes";
        return false;
    }
    if (std::memcmp(blob, kAlgPrehash, 2) == 0) {
        sig.prehashed = true;
    } else if (std::memcmp(blob, kAlgEd, 2) == 0) {
        sig.prehashed = false;
    } else {
        *why = "the signature is neither \"ED\" nor \"Ed\"";
        return false;
    }
    if (!Comment(lines[2], kTrustedPrefix, &sig.trustedComment)) {
        *why = "the third line does not start with \"trusted comment: \"";
        return false;
    }
    // The line test allowed the prefix on top of kMinisignLineMax. The trusted comment itself must
    // stay within kMinisignLineMax.
    if (sig.trustedComment.size() > kMinisignLineMax) {
        *why = "the trusted comment is too long";
        return false;
    }
    if (!DecodeMinisignBase64(lines[3], sig.globalSignature, sizeof sig.globalSignature)) {
        *why = "the global signature line is not base64 of 64 bytes";
        return false;
    }
    std::memcpy(sig.keyId, blob + 2, sizeof sig.keyId);
    std::memcpy(sig.signature, blob + 2 + sizeof sig.keyId, sizeof sig.signature);
    *out = std::move(sig);
    return true;
}

// The two lines ParseMinisignPublicKey reads back. The comment is written as given, with no test
// for line breaks.
std::string FormatMinisignPublicKey(const MinisignPublicKey& key, std::string_view comment) {
    uint8_t blob[kKeyBlobBytes];
    std::memcpy(blob, kAlgEd, 2);
    std::memcpy(blob + 2, key.keyId, sizeof key.keyId);
    std::memcpy(blob + 2 + sizeof key.keyId, key.key, sizeof key.key);
    return std::string(kUntrustedPrefix) + std::string(comment) + "\n" +
           ToBase64(blob, sizeof blob) + "\n";
}

// Four lines, each ending in LF, in the order ParseMinisignSignature reads them.
std::string FormatMinisignSignature(const MinisignSignature& sig) {
    uint8_t blob[kSigBlobBytes];
    std::memcpy(blob, sig.prehashed ? kAlgPrehash : kAlgEd, 2);
    std::memcpy(blob + 2, sig.keyId, sizeof sig.keyId);
    std::memcpy(blob + 2 + sizeof sig.keyId, sig.signature, sizeof sig.signature);
    return std::string(kUntrustedPrefix) + sig.untrustedComment + "\n" +
           ToBase64(blob, sizeof blob) + "\n" + kTrustedPrefix + sig.trustedComment + "\n" +
           ToBase64(sig.globalSignature, sizeof sig.globalSignature) + "\n";
}

// The base64 lines have a fixed length for their fixed blob sizes. The text's length therefore
// depends only on the two comments, not on the key id or the signatures.
size_t MinisignSignatureTextSize(std::string_view untrustedComment,
                                 std::string_view trustedComment) {
    MinisignSignature sig;
    sig.untrustedComment = untrustedComment;
    sig.trustedComment = trustedComment;
    return FormatMinisignSignature(sig).size();
}

// Tab and bytes from 0x80 up are allowed. Other control bytes and DEL are refused, LF and CR among
// them, since they would split or cut the line.
bool IsMinisignComment(std::string_view text) {
    if (text.size() > kMinisignLineMax)
        return false;
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    return true;
}

// Replaces each byte that IsMinisignComment refuses with '?', keeping the comment's length. A
// comment that is too long is not shortened here.
std::string PrintableComment(std::string_view comment) {
    std::string shown(comment);
    for (char& c : shown)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            c = '?';
    return shown;
}

// The id bytes are read as a little-endian number, with the last byte most significant. For
// example, a first byte of 01 and the rest 00 give 0000000000000001.
std::string MinisignKeyIdText(const uint8_t keyId[kMinisignKeyIdBytes]) {
    uint64_t id = 0;
    for (size_t i = kMinisignKeyIdBytes; i-- > 0;)
        id = id << 8 | keyId[i];
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIX64, id);
    return text;
}

// Unkeyed BLAKE2b with an output of kMinisignHashBytes. Update may be called any number of times
// before the one call to Final.
MinisignHasher::MinisignHasher() {
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0,
                            kMinisignHashBytes);
}

void MinisignHasher::Update(std::span<const uint8_t> bytes) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_), bytes.data(),
                              bytes.size());
}

void MinisignHasher::Final(uint8_t hash[kMinisignHashBytes]) {
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_), hash,
                             kMinisignHashBytes);
}

// A signature over the raw message cannot be checked from a hash alone. It is reported as
// kOtherKey when the ids differ, and otherwise as kBadSignature.
MinisignCheck CheckMinisignHash(const MinisignPublicKey& key, const MinisignSignature& sig,
                                const uint8_t hash[kMinisignHashBytes]) {
    if (!sig.prehashed)
        return std::memcmp(key.keyId, sig.keyId, sizeof key.keyId) != 0
                   ? MinisignCheck::kOtherKey
                   : MinisignCheck::kBadSignature;
    return Check(key, sig, hash, kMinisignHashBytes);
}

// A signature over the raw message is checked against the message itself, and a prehashed one
// against its BLAKE2b hash.
MinisignCheck CheckMinisignMessage(const MinisignPublicKey& key, const MinisignSignature& sig,
                                   std::span<const uint8_t> message) {
    if (!sig.prehashed)
        return Check(key, sig, message.data(), message.size());
    MinisignHasher hasher;
    uint8_t hash[kMinisignHashBytes];
    hasher.Update(message);
    hasher.Final(hash);
    return Check(key, sig, hash, sizeof hash);
}

// For example, two keys give "A or key B", with each id as 16 hex digits. No keys give an empty
// string.
std::string MinisignKeyIdsText(std::span<const MinisignPublicKey> keys) {
    std::string text;
    for (const MinisignPublicKey& key : keys)
        text += (text.empty() ? "" : " or key ") + MinisignKeyIdText(key.keyId);
    return text;
}

std::string MinisignCheckText(MinisignCheck check, const MinisignPublicKey& key,
                              const MinisignSignature& sig) {
    switch (check) {
    case MinisignCheck::kGood:
        return "signed by key " + MinisignKeyIdText(key.keyId);
    case MinisignCheck::kOtherKey:
        return "signed by key " + MinisignKeyIdText(sig.keyId) + ", not by key " +
               MinisignKeyIdText(key.keyId);
    case MinisignCheck::kBadSignature:
        return "the signature by key " + MinisignKeyIdText(key.keyId) +
               " does not match the contents";
    case MinisignCheck::kBadTrustedComment:
        return "the trusted comment was changed after signing";
    }
    // Reached only for a value that is not one of the four listed.
    return "unknown signature check result";
}
