// Texts of what a Win32 window shows, for the window tests' read-back
// (win32_readback.cpp, window_reader.cpp): its window text in UTF-8, and
// a rectangle as "X Y W H".
#ifndef UPRAVLO_TESTS_WINDOWS_WINDOW_WIN32_TEXT_H
#define UPRAVLO_TESTS_WINDOWS_WINDOW_WIN32_TEXT_H

#include <string>

#include <windows.h>

#include "platform/win32/wide.h"

inline std::string RectText(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
}

// The window text as Windows keeps it (not asked of the window's program).
inline std::string TextOf(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::wstring text(size_t(n > 0 ? n : 0) + 1, L'\0');
    n = GetWindowTextW(hwnd, text.data(), int(text.size()));
    text.resize(size_t(n > 0 ? n : 0));
    return WideToUtf8(text);
}

#endif
