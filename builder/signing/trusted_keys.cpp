// The publisher keys of a release and the build's warnings about them (see
// builder/signing/trusted_keys.h).
#include "builder/signing/trusted_keys.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "installer/shell/signature_check.h"

TrustedKeys TrustedKeysOf(const std::string& releaseTree) {
    TrustedKeys t;
    t.path = (std::filesystem::path(releaseTree) / "program" / PUBLISHER_KEY_FILE).string();
    std::string text;
    int errnum = 0;
    if (!ReadMinisignFile(t.path, &text, &errnum)) {
        t.present = errnum != ENOENT;
        t.why = MinisignFileError(errnum);
        return t;
    }
    t.present = true;
    // Read as installations read it, so that a build warns exactly where they
    // would refuse.
    t.usable = ParseMinisignPublicKeys(text, &t.keys, &t.why);
    if (!t.usable)
        t.keys.clear();
    return t;
}

bool HoldsKey(const TrustedKeys& keys, const MinisignPublicKey& key) {
    for (const MinisignPublicKey& k : keys.keys)
        if (std::memcmp(k.keyId, key.keyId, sizeof k.keyId) == 0 &&
            std::memcmp(k.key, key.key, sizeof k.key) == 0)
            return true;
    return false;
}

namespace {

// "it holds KEYID, KEYID": what a file holds in place of key.
std::string HeldInstead(const TrustedKeys& keys, const MinisignPublicKey& key) {
    std::string ids;
    for (const MinisignPublicKey& k : keys.keys) {
        if (std::memcmp(k.keyId, key.keyId, sizeof k.keyId) == 0)
            return "it holds another key under the same key id";
        ids += (ids.empty() ? "" : ", ") + MinisignKeyIdText(k.keyId);
    }
    return "it holds " + ids;
}

} // namespace

std::vector<std::string> PublisherKeyWarnings(const TrustedKeys& oldKeys,
                                              const TrustedKeys& newKeys,
                                              const MinisignPublicKey* signingKey) {
    // What each release's installations make of the installer, by the state of
    // its keys: unusable, a key but no signature, a key but not the signer's.
    struct Side {
        const TrustedKeys& keys;
        const char* release;
        const char* unusable;
        const char* refused;
    };
    const Side sides[] = {
        {oldKeys, "old", "every installation of the old release refuses every installer",
         "every installation of the old release will refuse this installer"},
        {newKeys, "new", "an upgraded installation refuses every installer, this one's revert too",
         "this installer cannot revert its own upgrade"},
    };
    std::vector<std::string> out;
    for (const Side& s : sides) {
        std::string release = std::string("the ") + s.release + " release";
        if (s.keys.present && !s.keys.usable)
            out.push_back(release + "'s " + s.keys.path + " cannot be used (" + s.keys.why +
                          "): " + s.unusable);
        else if (s.keys.usable && !signingKey)
            out.push_back("the installer is not signed, but " + release + " trusts the key in " +
                          s.keys.path + ": " + s.refused + " (sign it with --sign)");
        else if (s.keys.usable && !HoldsKey(s.keys, *signingKey))
            out.push_back("the signing key " + MinisignKeyIdText(signingKey->keyId) +
                          " is not in " + release + "'s " + s.keys.path + " (" +
                          HeldInstead(s.keys, *signingKey) + "): " + s.refused +
                          (&s.keys == &newKeys ? "; to rotate keys, ship both the old and the "
                                                 "new key in RAVLO.PUB for one release"
                                               : ""));
    }
    return out;
}
