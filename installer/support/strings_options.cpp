// The numbered message strings (loaded once from the string table of the
// installer's payload), the option words of the command line and the help
// that lists them.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <strings.h>

#include "installer/externs.h"
#include "installer/resource.h"
#include "installer/strings.h"
#include "installer/support/support.h"
#include "installer/utils.h"
#include "platform/pm/pm.h"

namespace {

int giStringRoom = 0; // entries gpStrings has room for

// Makes room for entry iNum; FALSE when the table cannot grow.
bool ReserveString(int iNum) {
    if (iNum < giStringRoom)
        return true;
    int iRoom = giStringRoom ? giStringRoom * 2 : 64;
    if (giStringRoom > INT_MAX / 2)
        iRoom = INT_MAX;
    void* p = std::realloc(gpStrings, sizeof(char*) * static_cast<size_t>(iRoom));
    if (!p)
        return false;
    gpStrings = static_cast<char**>(p);
    for (int i = giStringRoom; i < iRoom; ++i)
        gpStrings[i] = nullptr;
    giStringRoom = iRoom;
    return true;
}

} // namespace

// Loads strings 0, 1, ... until the first empty or missing one, each cut to 255
// characters. A copy that cannot be allocated ends the load there: the strings
// before it stay loaded and counted.
BOOL LoadResourceStrings(void) {
    char canString[256];
    int iNum = 0;
    LONG iSize = 1;
    while (iSize != 0 && iNum < INT_MAX) {
        canString[0] = '\0';
        iSize =
            WinLoadString(ghab, NULLHANDLE, static_cast<ULONG>(iNum), sizeof canString, canString);
        if (iSize <= 0)
            break;
        if (iSize > 255)
            iSize = 255;
        canString[iSize] = '\0';
        if (!ReserveString(iNum))
            break;
        char* pCopy = static_cast<char*>(std::calloc(static_cast<size_t>(iSize) + 1, 1));
        if (!pCopy)
            break;
        std::memcpy(pCopy, canString, static_cast<size_t>(iSize) + 1);
        gpStrings[iNum] = pCopy;
        ++iNum;
    }
    giStrings = iNum;
    return iNum != 0;
}

BOOL FreeResourceStrings(void) {
    for (int i = giStrings - 1; i >= 0; --i) {
        std::free(gpStrings[i]);
        gpStrings[i] = nullptr;
    }
    std::free(gpStrings);
    gpStrings = nullptr;
    giStringRoom = 0;
    giStrings = 0;
    return TRUE;
}

const char* MsgString(int n) {
    if (n < 0 || n >= giStrings || !gpStrings || !gpStrings[n])
        return "";
    return gpStrings[n];
}

// Arguments 1 to iNum - 1 must each be an option word; the first one is read
// without its first character (a lead-in such as '/'), the others whole. Every
// recognised word sets its bit even when another argument is refused.
BOOL ParseCommandLine(int iNum, char** lpCmdLine) {
    BOOL bRtn = TRUE;
    int i = 1;
    const char* pCommand = nullptr;
    if (lpCmdLine && iNum > 1 && lpCmdLine[1]) {
        pCommand = lpCmdLine[1];
        if (*pCommand)
            ++pCommand; // an empty first argument stays an empty word
    }
    while (pCommand) {
        if (strcasecmp(pCommand, "nochecksum") == 0)
            gwOptions |= OPT_NOCHECKSUM;
        else if (strcasecmp(pCommand, "nouser") == 0)
            gwOptions |= OPT_NOUSER;
        else if (strcasecmp(pCommand, "silent") == 0) // silent mode (installer/shell/silent.h)
            gwOptions |= OPT_SILENT;
        else
            bRtn = FALSE;
        if (i < iNum - 1) {
            ++i;
            pCommand = lpCmdLine[i];
        } else {
            pCommand = nullptr;
        }
    }
    return bRtn;
}

std::string CommandLineHelp(void) {
    // Message string 3's pieces, one a line; an option word at the start of a
    // piece gets the lead-in it is given with.
    static const char* const kWords[] = {"NOCHECKSUM", "NOUSER", "SILENT"};
    bool bListed[std::size(kWords)] = {};
    std::string text;
    std::string_view rest = MsgString(IDS_HELP);
    for (bool bFirst = true; bFirst || !rest.empty(); bFirst = false) {
        size_t end = rest.find('\t');
        std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!text.empty())
            text += '\n';
        for (size_t w = 0; w < std::size(kWords); ++w) {
            size_t n = std::strlen(kWords[w]);
            if (!bFirst && piece.size() > n && strncasecmp(piece.data(), kWords[w], n) == 0 &&
                piece[n] == ' ') {
                text += '/';
                bListed[w] = true;
            }
        }
        text += piece;
    }
    if (!bListed[2])
        text += "\n/SILENT - run without a window; the exit code tells the outcome.";
    text += "\nThe first word starts with / or -, the words after it stand alone: "
            "upravlo /NOCHECKSUM SILENT";
    return text;
}
