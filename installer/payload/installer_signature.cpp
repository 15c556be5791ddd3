// The signature embedded in an installer file (see installer/payload/installer_signature.h).
#include "installer/payload/installer_signature.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/pe_layout.h"
#include "rcformat.h"

namespace {

// A range [begin, end) of file offsets.
struct Range {
    // A slot that is not used stays {0, 0}: its begin never lies past the running position and its
    // end is 0, so it neither hashes nor skips any bytes.
    size_t begin, end;
};

} // namespace

// The span is handed on to HashCoveredBytes, which refuses a block that is not a view into the
// same bytes as the file it hashes.
bool FindEmbeddedSignature(const StoreReader& store, std::span<const uint8_t>* block) {
    return store.Find(RC_TYPE_SIGNATURE, RC_NAME_SIGNATURE, block);
}

// Collects up to four ranges to leave out, sorts them by start and hashes each gap between them in
// one forward pass, so the bytes go to BLAKE2b in file order.
bool HashCoveredBytes(std::span<const uint8_t> file, size_t selfCheckOffset,
                      std::span<const uint8_t> block, uint8_t hash[kMinisignHashBytes]) {
    // A signed Windows installer: up to its certificate table, without the
    // two header fields the Authenticode signer rewrites.
    PeSignedFields fields = PeSigningFields(file);
    // The PE fields are read from the whole file before it is cut. After the cut, a sum or block
    // that lies in the certificate table counts as outside the covered bytes.
    file = file.first(PeCoveredSize(file));
    // The size test comes first so that file.size() - 4 cannot wrap around. For example, a
    // 100-byte covered file allows sum offsets 0 to 96.
    if (file.size() < 4 || selfCheckOffset > file.size() - 4)
        return false;
    // The slots are the self-check sum, the signature block (filled in below), the PE checksum
    // field (4 bytes) and the security directory entry (8 bytes). A field offset of 0 leaves its
    // slot {0, 0}.
    Range skip[4] = {{selfCheckOffset, selfCheckOffset + 4},
                     {0, 0},
                     {fields.checksum, fields.checksum ? fields.checksum + 4 : 0},
                     {fields.security, fields.security ? fields.security + 8 : 0}};
    if (!block.empty()) {
        // Compared as addresses: a view into the file lies between its ends.
        if (block.data() < file.data() || block.data() > file.data() + file.size() ||
            block.size() > static_cast<size_t>(file.data() + file.size() - block.data()))
            return false;
        size_t at = static_cast<size_t>(block.data() - file.data());
        skip[1] = {at, at + block.size()};
    }
    // Ranges may overlap, and max keeps pos from moving back. For example, in a 100-byte file with
    // the sum at 10 and the block at [40, 60), the bytes hashed are [0, 10), [14, 40) and [60,
    // 100).
    std::sort(std::begin(skip), std::end(skip),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    MinisignHasher hasher;
    size_t pos = 0;
    for (const Range& r : skip) {
        if (r.begin > pos)
            hasher.Update(file.subspan(pos, r.begin - pos));
        pos = std::max(pos, r.end);
    }
    if (pos < file.size())
        hasher.Update(file.subspan(pos));
    hasher.Final(hash);
    return true;
}

namespace {

// The return after the switch is reached only for a value that is not one of the four listed.
EmbeddedCheck EmbeddedOf(MinisignCheck check) {
    switch (check) {
    case MinisignCheck::kGood:
        return EmbeddedCheck::kGood;
    case MinisignCheck::kOtherKey:
        return EmbeddedCheck::kOtherKey;
    case MinisignCheck::kBadSignature:
        return EmbeddedCheck::kBadSignature;
    case MinisignCheck::kBadTrustedComment:
        return EmbeddedCheck::kBadTrustedComment;
    }
    return EmbeddedCheck::kBadSignature;
}

} // namespace

EmbeddedResult CheckEmbeddedSignature(std::span<const uint8_t> file, const StoreReader& store,
                                      size_t selfCheckOffset, const MinisignPublicKey& key) {
    return CheckEmbeddedSignature(file, store, selfCheckOffset, std::span(&key, 1));
}

EmbeddedResult CheckEmbeddedSignature(std::span<const uint8_t> file, const StoreReader& store,
                                      size_t selfCheckOffset,
                                      std::span<const MinisignPublicKey> keys) {
    EmbeddedResult r;
    std::span<const uint8_t> block;
    if (!FindEmbeddedSignature(store, &block)) {
        r.check = EmbeddedCheck::kUnsigned;
        r.text = "the installer is not signed";
        return r;
    }
    std::string why;
    std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
    if (!ParseMinisignSignature(text, &r.sig, &why)) {
        r.check = EmbeddedCheck::kMalformed;
        r.text = "the installer's signature is malformed: " + why;
        return r;
    }
    uint8_t hash[kMinisignHashBytes];
    if (!HashCoveredBytes(file, selfCheckOffset, block, hash)) {
        r.check = EmbeddedCheck::kMalformed;
        r.text = "the installer's signature lies outside the file";
        return r;
    }
    // bFirst stays true until a key with the signature's key id has been tried. The first such
    // key's outcome is kept unless a later one checks good, which returns at once.
    bool bFirst = true;
    for (const MinisignPublicKey& key : keys) {
        if (std::memcmp(key.keyId, r.sig.keyId, sizeof key.keyId) != 0)
            continue;
        MinisignCheck check = CheckMinisignHash(key, r.sig, hash);
        if (check == MinisignCheck::kGood || bFirst) {
            r.check = EmbeddedOf(check);
            r.text = MinisignCheckText(check, key, r.sig);
        }
        bFirst = false;
        if (check == MinisignCheck::kGood)
            return r;
    }
    // No key given has the signature's id, so the text names every key passed in.
    if (bFirst) {
        r.check = EmbeddedCheck::kOtherKey;
        r.text = "signed by key " + MinisignKeyIdText(r.sig.keyId) + ", not by key " +
                 MinisignKeyIdsText(keys);
    }
    return r;
}
