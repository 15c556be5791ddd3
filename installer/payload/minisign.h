// Public keys and signatures in minisign's formats, and their check, so that a
// publisher can make keys and check signatures with the minisign tool. All
// cryptography is libsodium's: Ed25519, BLAKE2b-512, base64.
//
// Public key file (two lines; base64 in the standard alphabet with padding):
//
//   untrusted comment: <any text>
//   base64( "Ed" | key id (8) | Ed25519 public key (32) )       42 bytes
//
// Signature file (four lines):
//
//   untrusted comment: <any text>
//   base64( alg (2) | key id (8) | signature (64) )             74 bytes
//   trusted comment: <text>
//   base64( global signature (64) )
//
// alg "ED": the signature signs the BLAKE2b-512 hash (64 bytes, no key) of the
// message; "Ed" (minisign's legacy form): it signs the message itself. The
// global signature signs the 64 signature bytes followed by the trusted
// comment's text (without its prefix), so the trusted comment cannot be
// changed. The key id is shown as minisign shows it: the 8 bytes read as a
// little-endian number, 16 upper-case hex digits.
//
// The files are read as minisign 0.11 reads them: a line ends with LF, and at
// its first CR (minisign cuts it there); only the lines a file is made of are
// read, whatever follows them is passed over. A public key file's first line
// is not looked at (minisign does not), its second is the key. A comment line
// holds at most kMinisignLineMax bytes.
//
// A public key file may hold further keys, each written as minisign writes a
// key file (an "untrusted comment: " line, then the key line), anywhere after
// the first key (ParseMinisignPublicKeys). minisign itself takes the first key
// alone; every line after it that is no such pair is passed over, as minisign
// passes over everything after the first key.
#ifndef UPRAVLO_INSTALLER_PAYLOAD_MINISIGN_H
#define UPRAVLO_INSTALLER_PAYLOAD_MINISIGN_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kMinisignKeyIdBytes = 8;
constexpr size_t kMinisignPublicKeyBytes = 32;
constexpr size_t kMinisignSignatureBytes = 64;
constexpr size_t kMinisignHashBytes = 64;                 // BLAKE2b-512
constexpr size_t kMinisignLineMax = 8192;                 // bytes of one comment line
constexpr size_t kMinisignFileMax = 4 * kMinisignLineMax; // a key or signature file, at most

constexpr char kUntrustedPrefix[] = "untrusted comment: ";
constexpr char kTrustedPrefix[] = "trusted comment: ";

struct MinisignPublicKey {
    uint8_t keyId[kMinisignKeyIdBytes] = {};
    uint8_t key[kMinisignPublicKeyBytes] = {};
};

struct MinisignSignature {
    bool prehashed = true; // "ED"; false: legacy "Ed"
    uint8_t keyId[kMinisignKeyIdBytes] = {};
    uint8_t signature[kMinisignSignatureBytes] = {};
    std::string untrustedComment; // without its prefix
    std::string trustedComment;   // without its prefix
    uint8_t globalSignature[kMinisignSignatureBytes] = {};
};

// Results of a check, worst last.
enum class MinisignCheck {
    kGood,             // both signatures hold
    kOtherKey,         // signed by another key id than the key's
    kBadSignature,     // the signature does not match the message
    kBadTrustedComment // the message matches, the trusted comment was changed
};

// libsodium's set-up; safe to call any number of times. False when the
// library cannot run here (no random source).
bool MinisignInit();

// Reads a key or signature file (at most kMinisignFileMax bytes, a regular
// file) into *text; false with *errnum: the system's error (ENOENT: there is
// no such file), EFBIG when it is longer, EINVAL when it is no regular file.
bool ReadMinisignFile(const std::string& path, std::string* text, int* errnum);
// The reason for ReadMinisignFile's errnum, as a short text.
std::string MinisignFileError(int errnum);

// Parsers: false with *why a short reason ("the key line is not base64 of 42
// bytes") when the text is no such file; *out is then unchanged.
// ParseMinisignPublicKey takes the first key, the one minisign takes.
bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey* out, std::string* why);
bool ParseMinisignSignature(std::string_view text, MinisignSignature* out, std::string* why);
// Every key of a public key file: the first key, then each further key in
// file order. False (with *why, *out unchanged) when the first key is not
// there as minisign reads it.
bool ParseMinisignPublicKeys(std::string_view text, std::vector<MinisignPublicKey>* out,
                             std::string* why);

// The first `wanted` lines of a minisign file, each cut at LF and at its first
// CR, each within the line limit; false with *why when the text is longer than
// kMinisignFileMax or ends early. Lines after them are not looked at. The
// views point into text.
bool SplitMinisignLines(std::string_view text, size_t wanted, std::vector<std::string_view>* lines,
                        std::string* why);
// Exactly n bytes decoded from one base64 line into out (n bytes).
bool DecodeMinisignBase64(std::string_view line, uint8_t* out, size_t n);

// The files' texts, as minisign writes them. A comment must hold no line
// break (the caller checks with IsMinisignComment).
std::string FormatMinisignPublicKey(const MinisignPublicKey& key, std::string_view comment);
std::string FormatMinisignSignature(const MinisignSignature& sig);
// The length of FormatMinisignSignature's text for these comments: the same
// whatever the signature bytes are.
size_t MinisignSignatureTextSize(std::string_view untrustedComment,
                                 std::string_view trustedComment);

// True when text can be a comment line: at most kMinisignLineMax bytes, no
// control character but tab.
bool IsMinisignComment(std::string_view text);

// A comment from a file, safe to show on a terminal or in a log: every control
// character but tab replaced by '?'.
std::string PrintableComment(std::string_view comment);

// The key id as minisign shows it ("37169B617D51540A").
std::string MinisignKeyIdText(const uint8_t keyId[kMinisignKeyIdBytes]);

// Streaming BLAKE2b-512 of a message, for "ED" signatures.
class MinisignHasher {
  public:
    MinisignHasher();
    void Update(std::span<const uint8_t> bytes);
    void Final(uint8_t hash[kMinisignHashBytes]);

  private:
    alignas(64) unsigned char state_[384]; // crypto_generichash_state
};

// Checks sig against key for a message given by its hash: an "ED" signature
// only (a legacy one needs the whole message: kBadSignature).
MinisignCheck CheckMinisignHash(const MinisignPublicKey& key, const MinisignSignature& sig,
                                const uint8_t hash[kMinisignHashBytes]);
// Checks sig against key for the whole message (either algorithm).
MinisignCheck CheckMinisignMessage(const MinisignPublicKey& key, const MinisignSignature& sig,
                                   std::span<const uint8_t> message);

// The key ids of keys as a list for a text: "A", "A or key B", ...
std::string MinisignKeyIdsText(std::span<const MinisignPublicKey> keys);

// One line for a check's result, naming the key ids where they differ.
std::string MinisignCheckText(MinisignCheck check, const MinisignPublicKey& key,
                              const MinisignSignature& sig);

#endif
