// printf-style log lines of the upgrade engine, built in a 256-byte buffer (a
// longer line is cut, never overflowed) and written with LogWrite1.
#ifndef UPRAVLO_INSTALLER_ENGINE_LOG_H
#define UPRAVLO_INSTALLER_ENGINE_LOG_H

void LogFormat(int iLevel, const char* lpFormat, ...) __attribute__((format(printf, 2, 3)));

#endif
