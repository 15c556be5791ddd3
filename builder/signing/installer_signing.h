// builder/signing: minisign secret keys held in guarded memory, the
// embedded and detached signatures of a built installer, and Authenticode
// signing of a Windows installer (builder/signing/authenticode.h). Uses no other folder
// of the builder.
//
// Signing a built installer: the embedded signature (layout in
// installer/payload/installer_signature.h) and the detached INSTALLER.minisig
// over the finished file, which minisign -V accepts.
#ifndef UPRAVLO_BUILDER_SIGNING_INSTALLER_SIGNING_H
#define UPRAVLO_BUILDER_SIGNING_INSTALLER_SIGNING_H

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "builder/signing/minisign_secret.h"

// The untrusted comment of both signatures.
constexpr char kInstallerSignatureComment[] = "signature from mkupgrade secret key";

// minisign's own form of trusted comment: "timestamp:<when>\tfile:<name>\thashed";
// false when the name cannot go into a comment line (a control character).
bool InstallerTrustedComment(std::time_t when, const std::string& fileName, std::string* comment);

// The block the store carries until SignInstallerImage fills it: zeros, as
// long as the signature's text will be.
std::vector<uint8_t> SignaturePlaceholder(const std::string& trustedComment);

// Fills the placeholder of image (the stub and its store, self-check sum not
// yet stamped) with the embedded signature. False with *err when the image has
// no sound store or no placeholder of the right size.
bool SignInstallerImage(const MinisignSecretKey& key, const std::string& trustedComment,
                        std::vector<uint8_t>* image, std::string* err);

// The text of a detached signature of every byte of file.
std::string DetachedSignature(const MinisignSecretKey& key, const std::string& trustedComment,
                              std::span<const uint8_t> file);

#endif
