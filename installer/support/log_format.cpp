// Formatted log lines of the upgrade engine.
#include "installer/support/log_format.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "installer/externs.h"
#include "installer/resource.h"
#include "installer/support/support.h"
#include "installer/utils.h"
#include "platform/fileops.h"

void LogFormat(int iLevel, const char* lpFormat, ...) {
    char canMsg[PATHBUF_SIZE];
    va_list args;
    va_start(args, lpFormat);
    std::vsnprintf(canMsg, sizeof canMsg, lpFormat, args);
    va_end(args);
    LogWrite1(canMsg, iLevel);
}

namespace {

// A line in the log and, in a silent run, on stderr.
void LogAndTell(const char* lpMsg, int iLevel) {
    LogWrite1(lpMsg, iLevel);
    if (gwOptions & OPT_SILENT) {
        std::fprintf(stderr, "%s\n", lpMsg);
        std::fflush(stderr);
    }
}

// The cause line one level below the failure line just written. On stderr,
// where the failure line itself may not be, the cause follows that line's
// text, so that it says which file it belongs to.
void WriteCause(int iLevel, const char* lpText, const char* lpNote) {
    char canMsg[PATHBUF_SIZE];
    std::snprintf(canMsg, sizeof canMsg, "Cause: %s%s", lpText, lpNote);
    std::string failure = LogLastLine();
    LogWrite1(canMsg, iLevel + 1);
    if (gwOptions & OPT_SILENT) {
        std::fprintf(stderr, "%s%s%s\n", failure.c_str(), failure.empty() ? "" : " ", canMsg);
        std::fflush(stderr);
    }
}

} // namespace

void LogRefusal(int iLevel, const char* lpName, int refusal) {
    char canMsg[PATHBUF_SIZE];
    std::snprintf(canMsg, sizeof canMsg, "The file %s %s; the installer does not use it.", lpName,
                  FsRefusalText(static_cast<FsRefusal>(refusal)));
    LogAndTell(canMsg, iLevel);
}

void LogCause(int iLevel, int err) {
    if (err != 0)
        WriteCause(iLevel, std::strerror(err), "");
}

void LogWriteCause(int iLevel, int err) {
    if (err == EACCES || err == EPERM || err == EROFS)
        WriteCause(iLevel, std::strerror(err),
                   " (the file is there, but this user may not write it)");
    else
        LogCause(iLevel, err);
}
