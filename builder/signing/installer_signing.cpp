// Signing a built installer (see builder/signing/installer_signing.h).
#include "builder/signing/installer_signing.h"

#include <cstring>

#include "installer/payload/installer_signature.h"
#include "installer/shell/integrity.h"
#include "platform/store.h"

// Builds minisign's tab-separated trusted comment, for example when 42 and "setup.exe" give
// "timestamp:42\tfile:setup.exe\thashed". *comment is written only on success.
bool InstallerTrustedComment(std::time_t when, const std::string& fileName, std::string* comment) {
    std::string text = "timestamp:" + std::to_string(static_cast<long long>(when)) +
                       "\tfile:" + fileName + "\thashed";
    // A tab in the name would split the file field into two, so such a name is refused along with
    // any text IsMinisignComment rejects.
    if (!IsMinisignComment(text) || fileName.find('\t') != std::string::npos)
        return false;
    *comment = text;
    return true;
}

// The block's length comes from the same comments that SignInstallerImage will sign with. If a
// different trusted comment is passed there, the length check fails.
std::vector<uint8_t> SignaturePlaceholder(const std::string& trustedComment) {
    return std::vector<uint8_t>(
        MinisignSignatureTextSize(kInstallerSignatureComment, trustedComment), 0);
}

bool SignInstallerImage(const MinisignSecretKey& key, const std::string& trustedComment,
                        std::vector<uint8_t>* image, std::string* err) {
    StoreReader store;
    std::span<const uint8_t> block;
    if (store.Parse(image->data(), image->size()) != STORE_OK ||
        !FindEmbeddedSignature(store, &block)) {
        *err = "the installer image has no signature block";
        return false;
    }
    uint8_t hash[kMinisignHashBytes];
    // The hash leaves out the block itself and the not-yet-stamped self-check sum at
    // SelfCheckOffset, so filling either later does not change what was signed.
    if (!HashCoveredBytes(store.File(), SelfCheckOffset(image->data()), block, hash)) {
        *err = "the installer image's signature block lies outside it";
        return false;
    }
    std::string text =
        FormatMinisignSignature(key.SignHash(hash, kInstallerSignatureComment, trustedComment));
    // The block's length was fixed when the store was laid out. Text of any other length would
    // shift the bytes after it, so it is refused.
    if (text.size() != block.size()) {
        *err = "the signature does not fit its block";
        return false;
    }
    // block points into *image's own buffer, so subtracting the buffer's start gives its offset.
    size_t at = static_cast<size_t>(block.data() - image->data());
    std::memcpy(image->data() + at, text.data(), text.size());
    return true;
}

std::string DetachedSignature(const MinisignSecretKey& key, const std::string& trustedComment,
                              std::span<const uint8_t> file) {
    // The whole file is hashed in a single pass, unlike the embedded signature, and signed with
    // the same prehashed signing and untrusted comment.
    MinisignHasher hasher;
    uint8_t hash[kMinisignHashBytes];
    hasher.Update(file);
    hasher.Final(hash);
    return FormatMinisignSignature(key.SignHash(hash, kInstallerSignatureComment, trustedComment));
}
