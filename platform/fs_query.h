// The system's figures of the file system that holds a path, as DosQueryFSInfo
// and DosQueryDirFSInfo (platform/dos_fsinfo.cpp) read them: statvfs and the
// device number on Linux (platform/posix/fs_query.cpp); on Windows, which has
// no statvfs, the same fields filled from the volume's figures
// (platform/win32/fs_query.cpp, platform/win32/statvfs.h).
#ifndef UPRAVLO_PLATFORM_FS_QUERY_H
#define UPRAVLO_PLATFORM_FS_QUERY_H

#ifdef _WIN32
#include "platform/win32/statvfs.h"
#else
#include <sys/statvfs.h>
#endif

// The figures of pszPath's file system into *psv and its id (equal for two
// paths exactly when they lie on one file system) into *pqwFsId; 0, or -1
// with errno.
int SystemFSQuery(const char* pszPath, struct statvfs* psv, unsigned long long* pqwFsId);

#endif
