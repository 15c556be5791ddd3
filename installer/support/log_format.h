// printf-style log lines of the upgrade engine and the payload checks, built in a
// 256-byte buffer (a longer line is cut, never overflowed) and written with
// LogWrite1.
#ifndef UPRAVLO_INSTALLER_SUPPORT_LOG_FORMAT_H
#define UPRAVLO_INSTALLER_SUPPORT_LOG_FORMAT_H

void LogFormat(int iLevel, const char* lpFormat, ...) __attribute__((format(printf, 2, 3)));

// The cause of a failure whose line (at iLevel) the caller has just written:
// "Cause: " and the system's text for the error number err, one level deeper. A silent run writes
// it to stderr after the text of the failure line ("Failed to ... NAME. Cause: ..."). Nothing
// for err 0.
void LogCause(int iLevel, int err);

// The line (at iLevel) that the installer's own file lpName was not used,
// and why (refusal: an FsRefusal of platform/fileops.h): "The file NAME is a
// symbolic link; the installer does not use it." A silent run writes the same
// line to stderr.
void LogRefusal(int iLevel, const char* lpName, int refusal);

// The same, for a file that cannot be opened for writing: an error that means
// the user may not write it says so, apart from a missing or locked file.
void LogWriteCause(int iLevel, int err);

#endif
