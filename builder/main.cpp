// mkupgrade: builds an upravlo installer from two release trees, inspects one,
// checks its signature, and compresses or expands raw DCL streams.
#include <cstdio>
#include <cstring>

#include "builder/commands/commands.h"

namespace {

// Printed to stderr when no command or an unknown one is given, and to stdout for --help or -h.
const char kUsage[] = "usage: mkupgrade build --old OLD --new NEW -o INSTALLER [--old-label TEXT] "
                      "[--new-label TEXT]\n"
                      "                       [--reference NAME] [--stub PATH] [--whole GLOB]... "
                      "[--jobs N] [--quiet]\n"
                      "                       [--sign SECRETKEY [--sign-password-file FILE]]\n"
                      "       mkupgrade inspect INSTALLER\n"
                      "       mkupgrade verify --key KEY.pub INSTALLER\n"
                      "       mkupgrade compress [--ascii] [--dict 1024|2048|4096] IN OUT\n"
                      "       mkupgrade expand IN OUT\n";

} // namespace

// Each command receives argv shifted by one, so its own argv[0] is the command name. Usage errors
// return 2 and help returns 0. Otherwise the command's own exit code is returned.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* cmd = argv[1];
    if (std::strcmp(cmd, "build") == 0)
        return CmdBuild(argc - 1, argv + 1);
    if (std::strcmp(cmd, "inspect") == 0)
        return CmdInspect(argc - 1, argv + 1);
    if (std::strcmp(cmd, "verify") == 0)
        return CmdVerify(argc - 1, argv + 1);
    if (std::strcmp(cmd, "compress") == 0)
        return CmdCompress(argc - 1, argv + 1);
    if (std::strcmp(cmd, "expand") == 0)
        return CmdExpand(argc - 1, argv + 1);
    if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fprintf(stderr, "mkupgrade: unknown command '%s'\n%s", cmd, kUsage);
    return 2;
}
