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

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A device name: the part up to its first '.', trailing spaces dropped.
bool IsDeviceName(const char* lpPart, size_t cb) {
    size_t cbStem = 0;
    while (cbStem < cb && lpPart[cbStem] != '.')
        ++cbStem;
    while (cbStem > 0 && lpPart[cbStem - 1] == ' ')
        --cbStem;
    char stem[5] = {};
    if (cbStem < 3 || cbStem > 4)
        return false;
    for (size_t i = 0; i < cbStem; ++i)
        stem[i] = Upper(lpPart[i]);
    static const char* const kThree[] = {"CON", "PRN", "AUX", "NUL"};
    if (cbStem == 3) {
        for (const char* p : kThree)
            if (std::memcmp(stem, p, 3) == 0)
                return true;
        return false;
    }
    return (std::memcmp(stem, "COM", 3) == 0 || std::memcmp(stem, "LPT", 3) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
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

bool OsIsSafeNamePart(const char* lpPart, size_t cb) {
    if (cb == 1 && lpPart[0] == '.')
        return true;
    if (cb > 0 && (lpPart[cb - 1] == '.' || lpPart[cb - 1] == ' '))
        return false;
    for (size_t i = 0; i < cb; ++i) {
        unsigned char c = static_cast<unsigned char>(lpPart[i]);
        if (c < 0x20 || std::strchr(":<>\"|?*", c) != nullptr)
            return false;
    }
    return !IsDeviceName(lpPart, cb);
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

// Upper-cased by the invariant table, as CompareStringOrdinal compares
// without regard to case; a name that is not UTF-8 is its own key.
std::string OsNameKey(const std::string& name) {
    std::wstring wide;
    if (!Utf8ToWide(name, &wide) || wide.empty())
        return name;
    std::wstring upper(wide.size(), L'\0');
    int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), int(wide.size()),
                          upper.data(), int(upper.size()), nullptr, nullptr, 0);
    if (n <= 0)
        return name;
    upper.resize(size_t(n));
    return WideToUtf8(upper);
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
