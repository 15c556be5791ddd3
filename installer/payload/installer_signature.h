// The publisher's signature embedded in an installer file: a block of the
// payload store (RC_TYPE_SIGNATURE, RC_NAME_SIGNATURE) holding a minisign
// signature file's text (installer/payload/minisign.h).
//
// The signature covers the whole installer file in file order except two
// ranges: the four bytes of the self-check sum, which are stamped after
// signing, and the signature block's own bytes. The store's directory, which
// says where that block lies and how long it is, is covered, so the block can
// neither move nor grow without breaking the signature. The builder writes the
// block with its final size first (all zeros), signs, fills it in, then
// stamps the sum; the sum's check is unchanged by all this.
//
// In a Windows installer signed with Authenticode, the certificate table at
// the end and the two header fields the signer rewrites are no part of the
// covered bytes either (platform/pe_layout.h), so the Authenticode signature
// can be added after this one.
//
// A detached signature file (INSTALLER.minisig) is another signature, over the
// finished file's every byte, for checking with minisign itself.
#ifndef UPRAVLO_INSTALLER_PAYLOAD_INSTALLER_SIGNATURE_H
#define UPRAVLO_INSTALLER_PAYLOAD_INSTALLER_SIGNATURE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "installer/payload/minisign.h"
#include "platform/store.h"

// The embedded signature block of file (whose sound store is `store`) into
// *block, a view into file; false when the installer is not signed.
bool FindEmbeddedSignature(const StoreReader& store, std::span<const uint8_t>* block);

// BLAKE2b-512 of the covered bytes: file without the four bytes at
// selfCheckOffset and without block (a view into file, or empty), and, in a
// PE file, up to its certificate table and without the fields a signer
// rewrites. False when either range lies outside the covered bytes.
bool HashCoveredBytes(std::span<const uint8_t> file, size_t selfCheckOffset,
                      std::span<const uint8_t> block, uint8_t hash[kMinisignHashBytes]);

// Outcome of checking an installer's embedded signature against a key.
enum class EmbeddedCheck {
    kGood,
    kUnsigned,         // the store has no signature block
    kMalformed,        // the block is no minisign signature
    kOtherKey,         // signed, but by another key
    kBadSignature,     // the covered bytes were changed after signing
    kBadTrustedComment // the trusted comment was changed after signing
};

struct EmbeddedResult {
    EmbeddedCheck check = EmbeddedCheck::kUnsigned;
    std::string text;      // one line: "signed by key ..." or why the check failed
    MinisignSignature sig; // as parsed, when the block is a signature
};

// Checks the signature embedded in file (sound store `store`, self-check sum
// at selfCheckOffset) against key.
EmbeddedResult CheckEmbeddedSignature(std::span<const uint8_t> file, const StoreReader& store,
                                      size_t selfCheckOffset, const MinisignPublicKey& key);
// The same against several keys: good when a key of the signature's key id
// checks it; else the outcome with the first such key, or kOtherKey (naming
// every key) when none has that id.
EmbeddedResult CheckEmbeddedSignature(std::span<const uint8_t> file, const StoreReader& store,
                                      size_t selfCheckOffset,
                                      std::span<const MinisignPublicKey> keys);

#endif
