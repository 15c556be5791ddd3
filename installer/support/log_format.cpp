// Formatted log lines of the upgrade engine.
#include "installer/support/log_format.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "installer/externs.h"
#include "installer/resource.h"
#include "installer/utils.h"

void LogFormat(int iLevel, const char* lpFormat, ...) {
    char canMsg[PATHBUF_SIZE];
    va_list args;
    va_start(args, lpFormat);
    std::vsnprintf(canMsg, sizeof canMsg, lpFormat, args);
    va_end(args);
    LogWrite1(canMsg, iLevel);
}

namespace {

void WriteCause(int iLevel, const char* lpText, const char* lpNote) {
    char canMsg[PATHBUF_SIZE];
    std::snprintf(canMsg, sizeof canMsg, "Cause: %s%s", lpText, lpNote);
    LogWrite1(canMsg, iLevel + 1);
    if (gwOptions & OPT_SILENT) {
        std::fprintf(stderr, "%s\n", canMsg);
        std::fflush(stderr);
    }
}

} // namespace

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
