// mkupgrade: builds an upravlo installer from two release trees, inspects one,
// checks its signature, and compresses or expands raw DCL streams.
#include <cstdio>
#include <cstring>

#include "builder/commands/commands.h"
#include "builder/commands/help.h"

namespace {

bool Is(const char* arg, const char* a, const char* b = nullptr) {
    return std::strcmp(arg, a) == 0 || (b != nullptr && std::strcmp(arg, b) == 0);
}

int Refuse(const char* why, const char* arg) {
    std::fprintf(stderr, "mkupgrade: %s '%s'\n%s", why, arg, ShortUsage().c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(ShortUsage().c_str(), stderr);
        return 2;
    }
    const char* cmd = argv[1];
    if (Is(cmd, "build"))
        return CmdBuild(argc - 1, argv + 1);
    if (Is(cmd, "inspect"))
        return CmdInspect(argc - 1, argv + 1);
    if (Is(cmd, "verify"))
        return CmdVerify(argc - 1, argv + 1);
    if (Is(cmd, "compress"))
        return CmdCompress(argc - 1, argv + 1);
    if (Is(cmd, "expand"))
        return CmdExpand(argc - 1, argv + 1);
    if (Is(cmd, "--help", "-h")) {
        // mkupgrade --help [COMMAND]
        if (argc == 2) {
            std::fputs(FullHelp().c_str(), stdout);
            return 0;
        }
        if (argc > 3)
            return Refuse("unexpected argument", argv[3]);
        if (CommandHelp(argv[2]).empty())
            return Refuse("unknown command", argv[2]);
        std::fputs(CommandHelp(argv[2]).c_str(), stdout);
        return 0;
    }
    if (Is(cmd, "--version")) {
        if (argc != 2)
            return Refuse("unexpected argument", argv[2]);
        std::fputs(kMkupgradeVersion, stdout);
        return 0;
    }
    return Refuse(cmd[0] == '-' ? "unknown option" : "unknown command", cmd);
}
