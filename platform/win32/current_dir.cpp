// The current directory through Win32 (see platform/win32/current_dir.h).
#include "platform/win32/current_dir.h"

#include <cerrno>

#include <windows.h>

#include "platform/win32/wide.h"

unsigned long Win32SetCurrentDir(const char* utf8Dir) {
    std::wstring dir;
    if (!FullPath(utf8Dir, &dir)) // SetCurrentDirectoryW does not take the \\?\ form
        return errno == EINVAL ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND;
    return SetCurrentDirectoryW(dir.c_str()) ? ERROR_SUCCESS : GetLastError();
}

unsigned long Win32CurrentDir(unsigned long drive, std::string* utf8Dir) {
    if (drive > 26)
        return ERROR_INVALID_DRIVE;
    // "X:" alone names drive X's current directory.
    wchar_t spec[3] = {wchar_t(L'A' + drive - 1), L':', L'\0'};
    const wchar_t* of = drive == 0 ? L"." : spec;
    if (drive != 0 && (GetLogicalDrives() & (1ul << (drive - 1))) == 0)
        return ERROR_INVALID_DRIVE;
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(of, DWORD(buf.size()), buf.data(), nullptr);
        if (n == 0)
            return GetLastError();
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n);
    }
    // Without a trailing backslash, except at a drive's root ("C:\").
    if (buf.size() > 3 && buf.back() == L'\\')
        buf.pop_back();
    *utf8Dir = WideToUtf8(buf);
    return ERROR_SUCCESS;
}

unsigned long Win32DriveMap() {
    return GetLogicalDrives();
}
