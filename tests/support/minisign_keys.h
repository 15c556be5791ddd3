// Test helpers: minisign key pairs made with libsodium (no minisign tool
// needed), their files written in minisign's formats, and a secret key file
// protected by a password with small scrypt limits, so that tests stay fast.
#ifndef UPRAVLO_TESTS_SUPPORT_MINISIGN_KEYS_H
#define UPRAVLO_TESTS_SUPPORT_MINISIGN_KEYS_H

#include <cstdint>
#include <string>

#include "installer/payload/minisign.h"

struct TestKeyPair {
    MinisignPublicKey pub;
    uint8_t secret[64]; // libsodium's Ed25519 secret key
};

// A new key pair with a random key id.
TestKeyPair MakeTestKeyPair();

// The public key file's text.
std::string PublicKeyFile(const TestKeyPair& kp);

// The secret key file's text: without password (zero checksum, as minisign -W
// writes it) when password is empty, else scrypt-protected with these limits
// (left unencrypted when they pass the builder's maxima: a file to refuse).
std::string SecretKeyFile(const TestKeyPair& kp, const std::string& password,
                          uint64_t opslimit = 32768, uint64_t memlimit = 16777216);

// Runs a command with /bin/sh; its exit code (or -1), stdout+stderr into *out.
int Shell(const std::string& command, std::string* out = nullptr);

// True when the minisign tool is on the PATH.
bool HaveMinisign();

#endif
