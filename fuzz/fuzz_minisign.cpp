// Fuzz target: arbitrary bytes handed to the parsers of minisign's public key,
// signature and secret key files, which must take them or refuse them with a
// reason, and never read out of bounds. What parses must come back the same
// through its writer; a key without password must unlock or be refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "builder/signing/minisign_secret.h"
#include "installer/payload/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = MinisignInit();
    if (!ready)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;

    MinisignPublicKey key;
    if (ParseMinisignPublicKey(text, &key, &why)) {
        MinisignPublicKey again;
        if (!ParseMinisignPublicKey(FormatMinisignPublicKey(key, "k"), &again, &why) ||
            std::memcmp(&key, &again, sizeof key) != 0)
            std::abort();
    } else if (why.empty()) {
        std::abort();
    }

    MinisignSignature sig;
    why.clear();
    if (ParseMinisignSignature(text, &sig, &why)) {
        MinisignSignature again;
        if (!ParseMinisignSignature(FormatMinisignSignature(sig), &again, &why) ||
            again.trustedComment != sig.trustedComment ||
            std::memcmp(again.signature, sig.signature, sizeof sig.signature) != 0)
            std::abort();
        // Checked against the signature's own key id, so the check goes all the way.
        std::memcpy(key.keyId, sig.keyId, sizeof key.keyId);
        CheckMinisignMessage(key, sig, {data, size});
    } else if (why.empty()) {
        std::abort();
    }

    MinisignSecretKey secret;
    why.clear();
    if (secret.Parse(text, &why)) {
        if (!secret.NeedsPassword())
            secret.Unlock({}, &why);
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
