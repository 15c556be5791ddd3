// printf-style log lines of the upgrade engine and the payload checks, built in a
// 256-byte buffer (a longer line is cut, never overflowed) and written with
// LogWrite1.
#ifndef UPRAVLO_INSTALLER_SUPPORT_LOG_FORMAT_H
#define UPRAVLO_INSTALLER_SUPPORT_LOG_FORMAT_H

void LogFormat(int iLevel, const char* lpFormat, ...) __attribute__((format(printf, 2, 3)));

#endif
