// Formatted log lines of the upgrade engine.
#include "installer/support/log_format.h"

#include <cstdarg>
#include <cstdio>

#include "installer/externs.h"
#include "installer/utils.h"

void LogFormat(int iLevel, const char* lpFormat, ...) {
    char canMsg[PATHBUF_SIZE];
    va_list args;
    va_start(args, lpFormat);
    std::vsnprintf(canMsg, sizeof canMsg, lpFormat, args);
    va_end(args);
    LogWrite1(canMsg, iLevel);
}
