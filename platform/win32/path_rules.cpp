// Paths as Windows writes and compares them (see platform/path_rules.h):
// names compared as the file system compares them, by CompareStringOrdinal
// without regard to case (the upper-case table of NTFS, not a locale's).
#include "platform/path_rules.h"

#include <cstring>
#include <string>

#include <windows.h>

#include "platform/win32/wide.h"

namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool OsIsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

bool OsIsAbsolutePath(const char* lpPath) {
    return OsIsPathSeparator(lpPath[0]) || (IsLetter(lpPath[0]) && lpPath[1] == ':');
}

size_t OsPathRootLength(const char* lpPath) {
    if (IsLetter(lpPath[0]) && lpPath[1] == ':')
        return OsIsPathSeparator(lpPath[2]) ? 3 : 2;
    return OsIsPathSeparator(lpPath[0]) ? 1 : 0;
}

char OsPathListSeparator(void) {
    return ';';
}

int OsCompareNames(const char* a, const char* b, size_t cb) {
    size_t cbA = strnlen(a, cb), cbB = strnlen(b, cb);
    std::wstring wa, wb;
    if (!Utf8ToWide(std::string_view(a, cbA), &wa) || !Utf8ToWide(std::string_view(b, cbB), &wb))
        return cbA == cbB && std::memcmp(a, b, cbA) == 0 ? 0 : 1;
    return CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) ==
                   CSTR_EQUAL
               ? 0
               : 1;
}

const char* OsDefaultProductDirectory(void) {
    return "C:\\MERIN\\VELMOR";
}

// The Windows directory, where Windows itself looks for a program's INI file
// that names no folder.
const char* OsConfigFallbackDirectory(void) {
    static const std::string dir = [] {
        wchar_t buf[MAX_PATH];
        UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
        return n > 0 && n < MAX_PATH ? WideToUtf8(std::wstring_view(buf, n))
                                     : std::string("C:\\Windows");
    }();
    return dir.c_str();
}
