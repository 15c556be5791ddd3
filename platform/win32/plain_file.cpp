// The open of a plain file for reading (see platform/win32/plain_file.h).
#include "platform/win32/plain_file.h"

#include <cerrno>
#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/wide.h"

// On any failure after the open, the handle stays in *pFile, so the caller's ScopedHandle closes
// it; *pqwSize is written only on success.
int OpenPlainForReading(const char* path, ScopedHandle* pFile, unsigned long long* pqwSize) {
    std::wstring wpath;
    if (!LongPath(path, &wpath))
        return errno;
    // Without FILE_SHARE_WRITE, this open fails while another handle holds the file for writing,
    // and no later writer can open it while this handle lives.
    pFile->h = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (pFile->h == INVALID_HANDLE_VALUE)
        return ErrnoFromWin32(GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(pFile->h, &info))
        return ErrnoFromWin32(GetLastError());
    // GetFileType tells a pipe or a character device from a disk file, which the attributes alone
    // do not show.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        GetFileType(pFile->h) != FILE_TYPE_DISK)
        return EINVAL;
    *pqwSize = (unsigned long long)info.nFileSizeHigh << 32 | info.nFileSizeLow;
    return 0;
}
