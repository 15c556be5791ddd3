// UTF-8 and UTF-16 conversions and the long form of paths (see
// platform/win32/wide.h).
#include "platform/win32/wide.h"

#include <cerrno>

#include <windows.h>

// Converts in two passes: the first call, with no buffer, returns the count of UTF-16 units, and
// the second fills a string of exactly that size. With MB_ERR_INVALID_CHARS, invalid UTF-8 makes
// the first call return 0, and the function then returns false with out left empty. Empty input is
// answered before any call, because the API would also return 0 for it and the result would read
// as a failure.
bool Utf8ToWide(std::string_view utf8, std::wstring* out) {
    out->clear();
    if (utf8.empty())
        return true;
    // The API takes the length as an int, so a longer view cannot be passed without truncating the
    // count.
    if (utf8.size() > 0x7FFFFFFF)
        return false;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()),
                                nullptr, 0);
    if (n <= 0)
        return false;
    out->resize(size_t(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), out->data(),
                        n);
    return true;
}

// Uses the same two-pass sizing as Utf8ToWide. Empty input, input too long for an int length, and
// a failed size query all give an empty string, so a caller cannot tell these cases from an empty
// result.
std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty() || wide.size() > 0x7FFFFFFF)
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0)
        return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.compare(0, wcslen(prefix), prefix) == 0;
}

// GetFullPathNameW, whose result may be longer than MAX_PATH.
bool Resolve(const std::wstring& wide, std::wstring* out) {
    // The sizing call returns the length including the terminating NUL. The filling call returns
    // the length without it when it fits. For example, need 12 gives got 11, and the resize to 11
    // drops the NUL slot. A result of got >= need is a new, larger size, so the loop asks again,
    // at most three times.
    DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    for (int tries = 0; need != 0 && tries < 3; ++tries) {
        out->resize(need);
        DWORD got = GetFullPathNameW(wide.c_str(), need, out->data(), nullptr);
        if (got < need) {
            out->resize(got);
            return got != 0;
        }
        need = got; // the current directory changed in between: again
    }
    // Reached also when the first sizing call returns 0, because the loop body never runs.
    errno = ENOENT;
    return false;
}

// The path's UTF-16 form, absolute; *already: it needs no prefix.
bool Absolute(const char* path, std::wstring* out, bool* already) {
    std::wstring wide;
    if (path == nullptr || !Utf8ToWide(path, &wide)) {
        errno = EINVAL;
        return false;
    }
    if (wide.empty()) {
        errno = ENOENT;
        return false;
    }
    *already = StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\");
    if (*already) {
        *out = std::move(wide);
        return true;
    }
    return Resolve(wide, out);
}

} // namespace

bool FullPath(const char* path, std::wstring* out) {
    bool already = false;
    return Absolute(path, out, &already);
}

bool LongPath(const char* path, std::wstring* out) {
    bool already = false;
    if (!Absolute(path, out, &already))
        return false;
    if (already || StartsWith(*out, L"\\\\.\\"))
        return true; // a device, such as NUL, stays one
    // A share such as \\srv\s\f loses its two leading backslashes and becomes \\?\UNC\srv\s\f. A
    // drive path such as C:\x becomes \\?\C:\x.
    if (StartsWith(*out, L"\\\\"))
        out->replace(0, 2, L"\\\\?\\UNC\\");
    else
        out->insert(0, L"\\\\?\\");
    return true;
}
