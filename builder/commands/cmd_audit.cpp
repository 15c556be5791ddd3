// mkupgrade inspect: prints what an installer carries and every rule it breaks.
// Exit codes: 0 sound, 1 unsound, 2 unreadable, no installer (no payload store
// at its end) or a wrong command line.
#include <cstdio>
#include <string>

#include "builder/commands/commands.h"
#include "builder/commands/help.h"
#include "builder/commands/installer_audit.h"
#include "builder/tree/name_rules.h"
#include "rcformat.h"

namespace {

// Lists the broken rules; exit code 1.
int Unsound(const InspectReport& r) {
    // Prints the count with a plural only when needed: one rule gives "1 broken rule", three give
    // "3 broken rules". Every broken rule then follows on its own indented line.
    std::printf("unsound: %zu broken rule%s\n", r.broken.size(), r.broken.size() == 1 ? "" : "s");
    for (const std::string& why : r.broken)
        std::printf("  %s\n", why.c_str());
    return 1;
}

} // namespace

// Exit codes: 0 when nothing is broken, 1 when rules are broken, 2 for help misuse, an unreadable
// file or a file with no payload store. Each later step assumes the checks before it passed.
int CmdInspect(int argc, char** argv) {
    if (ShowHelpIfAsked("inspect", argc, argv, {}))
        return 0;
    // Exactly one argument, the installer's path, is taken. An argument starting with '-' is
    // treated as a misused option, not a path.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(CommandUsage("inspect"), stderr);
        return 2;
    }
    InspectReport r;
    InspectInstaller(argv[1], &r);
    if (!r.readable) {
        // For an unreadable file, the first broken rule carries the reason. With no rules
        // recorded, only the path is printed.
        std::fprintf(stderr, "mkupgrade inspect: %s\n",
                     r.broken.empty() ? argv[1] : r.broken[0].c_str());
        return 2;
    }
    if (r.store == STORE_NO_STORE) {
        std::fprintf(stderr,
                     "mkupgrade inspect: %s: not an upravlo installer (no payload store at its "
                     "end; an installer cut short loses it too)\n",
                     argv[1]);
        return 2;
    }
    // A store that exists but cannot be read still counts as unsound (1), not unreadable (2). Only
    // the file size is known then.
    if (r.store != STORE_OK) {
        // Nothing of the payload can be read: the rules it breaks say why.
        std::printf("%s: %llu bytes\n", argv[1], static_cast<unsigned long long>(r.fileBytes));
        return Unsound(r);
    }
    // The store's size is what lies between the program and any Authenticode table. For example, a
    // 1000-byte file with storeStart 600 and a 96-byte table has a 304-byte store.
    std::printf("%s: %llu bytes, program %llu bytes, payload store %llu bytes\n", argv[1],
                static_cast<unsigned long long>(r.fileBytes),
                static_cast<unsigned long long>(r.storeStart),
                static_cast<unsigned long long>(r.fileBytes - r.authenticodeBytes - r.storeStart));
    std::printf("  kind:      %s installer\n", ExecutableKindText(r.kind));
    if (r.authenticodeBytes > 0)
        std::printf("  Authenticode: a certificate table of %llu bytes after the store (checked "
                    "by osslsigncode verify, not here)\n",
                    static_cast<unsigned long long>(r.authenticodeBytes));
    std::printf("  release:   %s -> %s\n", ShownName(r.oldLabel).c_str(),
                ShownName(r.newLabel).c_str());
    std::printf("  reference: %s\n", ShownPayloadName(DIR_PROGRAM, r.reference).c_str());
    // byOperand is indexed by operand number: 1 patched, 2 whole, 3 removed, 5 system and 0
    // unknown.
    std::printf("  files:     %u (patched %u, whole %u, removed %u, system %u, unknown %u)\n",
                r.files, r.byOperand[1], r.byOperand[2], r.byOperand[3], r.byOperand[5],
                r.byOperand[0]);
    std::printf("  sizes:     old %llu, new %llu, update data %llu compressed from %llu\n",
                static_cast<unsigned long long>(r.oldBytes),
                static_cast<unsigned long long>(r.newBytes),
                static_cast<unsigned long long>(r.payloadBytes),
                static_cast<unsigned long long>(r.expandedBytes));
    // The coder line is chosen from which block counts are zero. Both zero means no update data,
    // and both nonzero means mixed coders.
    std::printf("  coder:     %s\n",
                r.zstdBlocks == 0  ? (r.dclBlocks == 0 ? "none (no update data)" : "DCL implode")
                : r.dclBlocks == 0 ? "zstd"
                                   : "DCL implode and zstd, mixed");
    std::printf("  disk space needed: %u KiB\n", r.neededKiB);
    if (r.modes.empty()) {
        std::printf(
            "  modes:     none carried (each file keeps the mode of the file it replaces)\n");
    } else {
        std::printf("  modes:     old -> new\n");
        for (const std::string& line : r.modes)
            std::printf("    %s\n", line.c_str());
    }
    // A signature whose key id could not be read shows as malformed rather than as missing.
    if (!r.isSigned)
        std::printf("  signature: none\n");
    else if (r.signatureKeyId.empty())
        std::printf("  signature: malformed\n");
    else
        std::printf("  signature: key %s, trusted comment: %s\n", r.signatureKeyId.c_str(),
                    r.trustedComment.c_str());
    // The report is sound only when no rule is broken, after all the details above are printed.
    if (r.broken.empty()) {
        std::printf("sound\n");
        return 0;
    }
    return Unsound(r);
}
