// A file system's figures on Windows (see platform/fs_query.h): the free and
// total bytes of the volume that holds the path (GetDiskFreeSpaceExW, which
// allows for the user's quota), counted in its clusters, and the volume's
// serial number as its id.
#include "platform/fs_query.h"

#include <cerrno>
#include <string>

#include <windows.h>

#include "platform/win32/errors.h"
#include "platform/win32/wide.h"

int SystemFSQuery(const char* pszPath, struct statvfs* psv, unsigned long long* pqwFsId) {
    std::wstring path;
    if (!LongPath(pszPath, &path))
        return -1;
    // The volume's serial number, from a handle of the path itself (a folder).
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FailWithLastError();
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return FailWithLastError();

    // The cluster size, from the root of the volume.
    std::wstring root(path.size() + 1, L'\0');
    if (!GetVolumePathNameW(path.c_str(), root.data(), DWORD(root.size())))
        return FailWithLastError();
    root.resize(wcslen(root.c_str()));
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    unsigned long long unit = 0;
    if (GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                          &clusters))
        unit = (unsigned long long)sectorsPerCluster * bytesPerSector;
    if (unit == 0 || unit > 0xFFFFFFFFull)
        unit = 1; // no cluster size to be had: count in bytes

    ULARGE_INTEGER avail, total, free;
    if (!GetDiskFreeSpaceExW(path.c_str(), &avail, &total, &free))
        return FailWithLastError();
    psv->f_bsize = (unsigned long)unit;
    psv->f_frsize = (unsigned long)unit;
    psv->f_blocks = total.QuadPart / unit;
    psv->f_bfree = free.QuadPart / unit;
    psv->f_bavail = avail.QuadPart / unit;
    psv->f_fsid = info.dwVolumeSerialNumber;
    *pqwFsId = info.dwVolumeSerialNumber;
    return 0;
}
