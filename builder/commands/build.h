// mkupgrade build, as a library call: scans two release trees, plans, makes and
// checks every file's payload (in parallel), assembles the installer (stub,
// then the payload store: string table, manifest, file entries, update blocks,
// build info, signature when signed), signs it, stamps the self-check sum and
// writes the file through a temp file beside it (and, when signed, the
// detached signature OUTPUT.minisig). Nothing is written unless every delta list reproduces both
// releases with the installer's own delta step.
#ifndef UPRAVLO_BUILDER_COMMANDS_BUILD_H
#define UPRAVLO_BUILDER_COMMANDS_BUILD_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "builder/differ/differ.h"
#include "builder/signing/authenticode.h"
#include "platform/pe_layout.h"

class MinisignSecretKey;

struct BuildOptions {
    std::string oldTree, newTree;        // release trees (program/, data/)
    std::string output;                  // the installer to write
    std::string oldLabel, newLabel;      // empty: the tree folders' names
    std::string reference = "RAVLO.EXE"; // in program/
    std::string stub;                    // the installer program to copy
    // The kind of installer asked for (--target); kOther: the stub's kind,
    // whatever it is. A Windows stub (MZ) makes a Windows installer: its names
    // keep Windows' rules (builder/tree/windows_names.h) and its store ends on
    // a multiple of 8 bytes, where an Authenticode certificate table can follow.
    ExecutableKind target = ExecutableKind::kOther;
    std::vector<std::string> wholePatterns;
    unsigned jobs = 1;         // worker threads; the output does not depend on it
    std::time_t buildTime = 0; // for the build-info block
    DiffOptions diff;
    // Unlocked: the installer is signed with it (embedded, and OUTPUT.minisig).
    const MinisignSecretKey* signingKey = nullptr;
    // Authenticode signing of a Windows installer, last of all (builder/signing/
    // authenticode.h); the detached minisign signature covers the signed file.
    AuthenticodeOptions authenticode;
    // Called after each file's payload is made (from the calling thread).
    std::function<void(size_t done, size_t total, uint64_t bytes)> progress;
};

// Per operand: files and bytes.
struct OperandTotals {
    uint32_t files = 0;
    uint64_t oldBytes = 0, newBytes = 0, payloadBytes = 0;
};

struct BuildReport {
    OperandTotals patched, whole, removed;
    uint32_t unchanged = 0;
    uint64_t installerBytes = 0, stubBytes = 0;
    ExecutableKind kind = ExecutableKind::kOther; // the stub's, and so the installer's
    std::string signedBy;                         // key id of the signature; empty: not signed
    bool authenticode = false;                    // signed with Authenticode
    // What the publisher should know of a build that succeeded, one line each:
    // an installation that will refuse the installer, a revert it cannot make
    // (builder/signing/trusted_keys.h).
    std::vector<std::string> warnings;
};

// The label a tree gets by default: its folder's name.
std::string DefaultLabel(const std::string& tree);

// Builds the installer. False with *err a one-line reason naming the file
// (the output is then left as it was).
bool BuildInstaller(const BuildOptions& options, BuildReport* report, std::string* err);

#endif
