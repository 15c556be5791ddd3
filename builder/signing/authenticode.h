// Authenticode: the finished Windows installer signed with the publisher's
// code-signing certificate by osslsigncode (Debian package osslsigncode), so
// that Windows and SmartScreen know who published it.
//
// The signer pads the file to a multiple of 8 bytes (the builder has made it
// one already), appends the certificate table and rewrites the PE header's
// CheckSum and security entry; the installer's self-check sum, its store and
// its embedded minisign signature leave exactly those out (platform/
// pe_layout.h), so they hold in the signed file as they did before. The
// result is taken only when everything before the certificate table, apart
// from the two header fields, is byte for byte what was signed.
//
// The key's password never goes on a command line: osslsigncode reads it
// from the password file, or from a pipe that carries the environment
// variable's value (and that variable is kept from its environment).
#ifndef UPRAVLO_BUILDER_SIGNING_AUTHENTICODE_H
#define UPRAVLO_BUILDER_SIGNING_AUTHENTICODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "installer/payload/minisign.h"

// The environment variable that may hold the key's password.
constexpr char kAuthenticodePasswordVariable[] = "MKUPGRADE_AUTHENTICODE_PASSWORD";

struct AuthenticodeOptions {
    std::string cert;             // the certificate (and its chain), PEM or DER
    std::string key;              // its private key, PEM or DER
    std::string passwordFile;     // the key's password: the file's first line; empty: none
    bool passwordFromEnv = false; // the password is kAuthenticodePasswordVariable's value
    std::string description;      // the program's name shown by Windows; empty: none
    std::string timestampUrl;     // an RFC 3161 time-stamp server; empty: none
};

// True when signing was asked for.
inline bool WantsAuthenticode(const AuthenticodeOptions& o) {
    return !o.cert.empty() || !o.key.empty();
}

// Signs *image (a finished Windows installer: store, self-check sum, minisign
// signature in place) in a temp folder beside `beside` (the output's path),
// and puts the signed bytes in *image once the installer's own readers find
// its store, its self-check sum and (with minisignKey) its embedded signature
// in them. False with *err one line (osslsigncode's last line of output when
// it failed), *image unchanged.
bool SignAuthenticode(const AuthenticodeOptions& options, const std::string& beside,
                      const MinisignPublicKey* minisignKey, std::vector<uint8_t>* image,
                      std::string* err);

#endif
