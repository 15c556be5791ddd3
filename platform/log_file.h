// The files of the installer's temporary log: opened only when they are this
// user's own, locked by the run while it lives so that a later run can tell a
// log left by a run that died (flock on Linux, platform/posix/log_file.cpp;
// LockFileEx on Windows, platform/win32/log_file.cpp), and the name of the
// system and the local time for the log's lines.
#ifndef UPRAVLO_PLATFORM_LOG_FILE_H
#define UPRAVLO_PLATFORM_LOG_FILE_H

#include <cstddef>
#include <cstdio>
#include <ctime>

// Opens path for reading and writing ("w+") only when it is missing or this
// user's own empty plain file with a single name, never through a symbolic
// link, and locks it without waiting; null when any of that fails.
FILE* OsOpenOwnLog(const char* path);

// A new file under a name made from path and six random characters
// ("path.XXXXXX"), locked as OsOpenOwnLog locks it; its name into canName
// (cbName bytes). Null when none could be made.
FILE* OsOpenFreshLog(const char* path, char* canName, size_t cbName);

// Makes the directory path for this user alone (mode 0700) when it is
// missing; failures are left to the open that follows.
void OsMakeTempDirectory(const char* path);

// The name of the operating system ("Linux", "Windows") into canName (cb
// bytes); "unknown" when the system does not say.
void OsSystemName(char* canName, size_t cb);

// The local time of t into *ptm (localtime_r); false when it has none.
bool OsLocalTime(time_t t, struct tm* ptm);

#endif
