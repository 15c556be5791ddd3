// UTF-8 inside, UTF-16 at the Win32 boundary: the conversions, and the form of
// a path that Win32's file calls take without the 260-character limit.
// Plain C++ types only: os2.h and windows.h declare the same names, so the
// files that implement the old platform's calls cannot include windows.h.
#ifndef UPRAVLO_PLATFORM_WIN32_WIDE_H
#define UPRAVLO_PLATFORM_WIN32_WIDE_H

#include <string>
#include <string_view>

// False when utf8 is not valid UTF-8.
bool Utf8ToWide(std::string_view utf8, std::wstring* out);
// An unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// The absolute, normalised form of path as Windows resolves it ('/' and '\\'
// alike, "." and ".." taken out, relative to the current directory), with the
// \\?\ prefix (\\?\UNC\ for a share) so that no length limit applies. A path
// already in that form, and a device (\\.\NUL), stay as they are. False, with
// errno (EINVAL: not UTF-8; ENOENT: empty), when there is no such form.
bool LongPath(const char* path, std::wstring* out);
// The same without the prefix: for the calls that do not take it (the current
// directory).
bool FullPath(const char* path, std::wstring* out);

#endif
