// What a program's window shows, read through Win32 from outside the
// program, for the window tests under Wine: the installer's own windows carry
// no test code, so the test scripts ask this program.
//
//   window_reader show TITLE     the visible top-level window whose title
//                                   is TITLE and every window inside it
//
// It writes, in UTF-8:
//   window TITLE
//   rect X Y W H client X Y W H            on the screen
//   control ID CLASS visible V enabled E rect X Y W H text TEXT    one a window
// Exit code 0; 1 when no such window is shown; 2 for a wrong command line.
#include <cstdio>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32/wide.h"
#include "win32_text.h"

namespace {

// An entry field keeps its text to itself: asked for it (the system carries
// the answer across the processes), as long as its program answers.
std::string EntryText(HWND hwnd) {
    std::wstring text(4096, L'\0');
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 2000, &n))
        return TextOf(hwnd);
    text.resize(n < text.size() ? n : text.size() - 1);
    return WideToUtf8(text);
}

BOOL CALLBACK ShowControl(HWND hwnd, LPARAM) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    bool entry = _wcsicmp(cls, L"Edit") == 0;
    RECT r{};
    GetWindowRect(hwnd, &r);
    std::printf("control %d %s visible %d enabled %d rect %s text %s\n", GetDlgCtrlID(hwnd),
                WideToUtf8(cls).c_str(), IsWindowVisible(hwnd) ? 1 : 0,
                IsWindowEnabled(hwnd) ? 1 : 0, RectText(r).c_str(),
                (entry ? EntryText(hwnd) : TextOf(hwnd)).c_str());
    return TRUE;
}

void Show(HWND top) {
    RECT outer{}, client{};
    GetWindowRect(top, &outer);
    GetClientRect(top, &client);
    MapWindowPoints(top, nullptr, reinterpret_cast<POINT*>(&client), 2);
    std::printf("window %s\nrect %s client %s\n", TextOf(top).c_str(), RectText(outer).c_str(),
                RectText(client).c_str());
    EnumChildWindows(top, ShowControl, 0);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || std::wcscmp(argv[1], L"show") != 0)
        return 2;
    _setmode(_fileno(stdout), _O_BINARY); // lines end in \n alone
    HWND top = FindWindowW(nullptr, argv[2]);
    if (top == nullptr || !IsWindowVisible(top))
        return 1;
    Show(top);
    std::fflush(stdout);
    return 0;
}
