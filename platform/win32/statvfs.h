// Windows has no statvfs: the fields of Linux's struct statvfs that the
// free-space calls read (platform/dos_fsinfo.cpp), filled from the volume's
// figures (platform/win32/fs_query.cpp) or by a test's hook (DosSetFSQuery).
#ifndef UPRAVLO_PLATFORM_WIN32_STATVFS_H
#define UPRAVLO_PLATFORM_WIN32_STATVFS_H

struct statvfs {
    unsigned long f_bsize;       // bytes per cluster
    unsigned long f_frsize;      // the unit of the counts below: bytes per cluster
    unsigned long long f_blocks; // units in all
    unsigned long long f_bfree;  // free units
    unsigned long long f_bavail; // free units this user may take (quotas allowed for)
    unsigned long f_fsid;        // the volume's serial number
};

#endif
