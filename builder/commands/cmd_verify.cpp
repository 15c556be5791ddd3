// mkupgrade verify --key KEY.pub INSTALLER: names the installer's kind (Linux or
// Windows, and whether it carries an Authenticode signature), checks its embedded
// signature against the key and, when INSTALLER.minisig lies beside it, that
// detached signature over the whole file too (as minisign -V would).
// Exit codes: 0 every signature good, 1 unsigned or a bad signature, 2 a file
// cannot be read or the key is malformed.
#include <cerrno>
#include <cstdio>
#include <string>

#include "builder/commands/commands.h"
#include "builder/commands/help.h"
#include "builder/commands/input_file.h"
#include "installer/payload/installer_signature.h"
#include "installer/payload/minisign.h"
#include "installer/shell/integrity.h"
#include "platform/pe_layout.h"
#include "platform/store.h"

namespace {

int Refuse(const std::string& why) {
    std::fprintf(stderr, "mkupgrade verify: %s\n", why.c_str());
    return 2;
}

} // namespace

int CmdVerify(int argc, char** argv) {
    if (ShowHelpIfAsked("verify", argc, argv, {"--key"}))
        return 0;
    std::string keyPath, installer;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--key" && i + 1 < argc)
            keyPath = argv[++i];
        else if (!a.empty() && a[0] != '-' && installer.empty())
            installer = a;
        else {
            std::fputs(CommandUsage("verify"), stderr);
            return 2;
        }
    }
    if (keyPath.empty() || installer.empty()) {
        std::fputs(CommandUsage("verify"), stderr);
        return 2;
    }
    if (!MinisignInit())
        return Refuse("the cryptography library cannot start");

    std::string text, why;
    int errnum = 0;
    MinisignPublicKey key;
    if (!ReadMinisignFile(keyPath, &text, &errnum))
        return Refuse(
            keyPath + ": " +
            (errnum == EINVAL ? NotARegularFileText(keyPath) : MinisignFileError(errnum)));
    if (!ParseMinisignPublicKey(text, &key, &why))
        return Refuse(keyPath + ": not a minisign public key: " + why);

    FileImage image;
    std::string err;
    if (!ReadInputFile(installer, &image, &err))
        return Refuse(err);
    StoreReader store;
    StoreStatus status = store.Parse(image.Bytes().data(), image.Bytes().size());
    bool good = true;
    std::printf("%s: %s installer%s\n", installer.c_str(),
                ExecutableKindText(KindOfExecutable(image.Bytes())),
                PeCoveredSize(image.Bytes()) < image.Bytes().size()
                    ? ", with an Authenticode signature (osslsigncode verify checks that one)"
                    : "");
    if (status != STORE_OK) {
        std::printf("%s: embedded signature: bad: %s\n", installer.c_str(),
                    StoreStatusText(status));
        good = false;
    } else {
        std::span<const uint8_t> file = store.File();
        EmbeddedResult r = CheckEmbeddedSignature(file, store, SelfCheckOffset(file.data()), key);
        good = r.check == EmbeddedCheck::kGood;
        std::printf("%s: embedded signature: %s: %s\n", installer.c_str(), good ? "good" : "bad",
                    r.text.c_str());
        if (good)
            std::printf("  trusted comment: %s\n", PrintableComment(r.sig.trustedComment).c_str());
    }

    // The detached signature, when there is one.
    std::string sigPath = installer + ".minisig";
    if (!ReadMinisignFile(sigPath, &text, &errnum)) {
        if (errnum != ENOENT) {
            std::printf("%s: bad: %s\n", sigPath.c_str(), MinisignFileError(errnum).c_str());
            good = false;
        }
        return good ? 0 : 1;
    }
    MinisignSignature sig;
    if (!ParseMinisignSignature(text, &sig, &why)) {
        std::printf("%s: bad: not a minisign signature: %s\n", sigPath.c_str(), why.c_str());
        return 1;
    }
    if (status != STORE_OK) {
        // Without a sound store the file was not kept to check it against.
        std::printf("%s: not checked: the installer is unsound\n", sigPath.c_str());
        return 1;
    }
    MinisignCheck check = CheckMinisignMessage(key, sig, store.File());
    bool detachedGood = check == MinisignCheck::kGood;
    std::printf("%s: %s: %s\n", sigPath.c_str(), detachedGood ? "good" : "bad",
                MinisignCheckText(check, key, sig).c_str());
    return good && detachedGood ? 0 : 1;
}
