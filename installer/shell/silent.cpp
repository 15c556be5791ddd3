// Silent mode: the pieces start-up and the dialogs share (see silent.h).
#include "installer/shell/silent.h"

#include <cstdio>
#include <strings.h>

#include "installer/externs.h"
#include "installer/resource.h"

// Stays EXIT_NOT_IDENTIFIED until the wizard records an outcome, so a run that ends earlier
// reports that.
int giOutcome = EXIT_NOT_IDENTIFIED;

BOOL IsSilentCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* pCommand = argv[i];
        // For the first argument, "/silent" is read as "silent". An empty first argument is
        // skipped.
        if (i == 1 && *pCommand != '\0')
            ++pCommand; // the first word's lead-in character
        else if (i == 1)
            continue;
        if (strcasecmp(pCommand, "silent") == 0)
            return TRUE;
    }
    return FALSE;
}

BOOL IsSilent(void) {
    return (gwOptions & OPT_SILENT) != 0 ? TRUE : FALSE;
}

void SilentStatus(const char* lpText) {
    if (!IsSilent() || lpText == nullptr)
        return;
    std::printf("%s\n", lpText);
    std::fflush(stdout);
}

ULONG SilentAnswer(const char* lpText, const char* lpCaption, ULONG flStyle) {
    std::fprintf(stderr, "%s: %s\n", lpCaption ? lpCaption : "", lpText ? lpText : "");
    std::fflush(stderr);
    // The low four bits hold the button style. Only an OK and Cancel box gets Cancel, so a silent
    // run with the product running ends with EXIT_RUNNING.
    return (flStyle & 0x000F) == MB_OKCANCEL ? MBID_CANCEL : MBID_OK;
}
