// The installer's entry point: real windows when a display is available,
// none in a silent run. Without either, the run cannot show its wizard: one
// line on stderr says so, and the program ends before anything else.
#include <cstdio>

#include "installer/shell/silent.h"
#include "installer/upravlo.h"
#include "platform/pm/display.h"
#include "platform/program_main.h"

int ProgramMain(int argc, char** argv) {
    if (!IsSilentCommandLine(argc, argv) && !PmUseDisplayBackend()) {
        if (PCSZ pszWhy = PmDisplayFailure())
            std::fprintf(stderr,
                         "upravlo: the installer's window cannot be shown (%s); start it "
                         "with /silent to run without one\n",
                         pszWhy);
        else
            std::fputs("upravlo: no display to show the installer on (DISPLAY); start it "
                       "with /silent to run without one\n",
                       stderr);
        return EXIT_STARTUP;
    }
    return UpravloMain(argc, argv);
}
