// A file system's figures on Linux: statvfs, and the device number as its id.
#include "platform/fs_query.h"

#include <sys/stat.h>

int SystemFSQuery(const char* pszPath, struct statvfs* psv, unsigned long long* pqwFsId) {
    struct stat st;
    if (stat(pszPath, &st) != 0 || statvfs(pszPath, psv) != 0)
        return -1;
    *pqwFsId = static_cast<unsigned long long>(st.st_dev);
    return 0;
}
