// The program's entry on Windows (see platform/program_main.h), linked with
// -municode: the UTF-16 arguments as UTF-8. The program is one of the window
// subsystem, so Windows gives it no console of its own; a run started from a
// console (cmd, PowerShell) writes its lines to that console, and a run whose
// parent handed it a pipe or a file keeps writing there.
#include "platform/program_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/win32/wide.h"

namespace {

bool Usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// Standard output and error to the parent's console where the parent handed
// over none.
void ReportToParentConsole() {
    const bool bOut = Usable(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool bErr = Usable(GetStdHandle(STD_ERROR_HANDLE));
    if ((bOut && bErr) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!bOut && std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!bErr && std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}

} // namespace

int wmain(int argc, wchar_t** wargv) {
    ReportToParentConsole();
    std::vector<std::string> args;
    args.reserve(argc > 0 ? size_t(argc) : 0);
    for (int i = 0; i < argc; ++i)
        args.push_back(WideToUtf8(wargv[i]));
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return ProgramMain(argc, argv.data());
}
