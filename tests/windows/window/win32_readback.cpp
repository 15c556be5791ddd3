// The window demonstration's Win32 side (see win32_readback.h).
#include "win32_readback.h"

#include <cstdio>
#include <fstream>

#include <windows.h>

#include "platform/win32/wide.h"
#include "win32_text.h"

namespace {

std::string ClassOf(HWND hwnd) {
    // Class names longer than 63 characters are cut off. The zeroed buffer gives an empty name if
    // the call fails.
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return WideToUtf8(name);
}

} // namespace

bool WriteState(const std::vector<std::string>& head, uintptr_t nativeDialog,
                const std::vector<ShownControl>& controls, const std::vector<std::string>& tail) {
    // last holds the text written by the previous call in this process, so an unchanged screen
    // costs no write.
    static std::string last;
    HWND dlg = reinterpret_cast<HWND>(nativeDialog);
    std::string s;
    for (const std::string& line : head)
        s += line + "\n";
    RECT outer{}, client{};
    GetWindowRect(dlg, &outer);
    GetClientRect(dlg, &client);
    // Two points are mapped, turning the client rectangle's (0,0)-(w,h) into screen coordinates,
    // so it can be compared with the outer rectangle.
    MapWindowPoints(dlg, nullptr, reinterpret_cast<POINT*>(&client), 2);
    s += "title " + TextOf(dlg) + "\n";
    s += "dialog " + RectText(outer) + " client " + RectText(client) + " dpi " +
         std::to_string(GetDpiForWindow(dlg)) + " visible " +
         std::to_string(IsWindowVisible(dlg) ? 1 : 0) + "\n";
    HWND focus = GetFocus();
    for (const ShownControl& c : controls) {
        HWND h = reinterpret_cast<HWND>(c.native);
        RECT r{};
        GetWindowRect(h, &r);
        s += "control " + c.name + " " + ClassOf(h) + " visible " +
             std::to_string(IsWindowVisible(h) ? 1 : 0) + " enabled " +
             std::to_string(IsWindowEnabled(h) ? 1 : 0) + " focus " +
             std::to_string(focus == h ? 1 : 0) + " rect " + RectText(r) + " text " + TextOf(h) +
             "\n";
    }
    for (const std::string& line : tail)
        s += line + "\n";
    // The comparison is made before the "end" line is added, so only changes in what is shown
    // count.
    if (s == last)
        return false;
    last = s;
    {
        std::ofstream out("state.tmp", std::ios::binary | std::ios::trunc);
        // The whole state goes to state.tmp and is then moved over state.txt. The trailing "end"
        // line lets the script tell whether it read a complete state.
        out << s << "end\n";
    }
    MoveFileExW(L"state.tmp", L"state.txt", MOVEFILE_REPLACE_EXISTING);
    return true;
}

void Trace(const std::string& line) {
    // The file is opened and closed for each line, so every line is on disk when Trace returns.
    std::ofstream out("trace.txt", std::ios::binary | std::ios::app);
    out << line << "\n";
}

bool TakeRelease(const char* name) {
    std::wstring file;
    Utf8ToWide(name, &file);
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    DeleteFileW(file.c_str());
    Trace(std::string("released ") + name);
    return true;
}

void HoldUntilReleased(const char* name, void (*busy)(void*), void* ctx) {
    Trace(std::string("hold ") + name);
    // 6000 tries at 20 ms each give the 120 s limit, plus any time busy takes.
    for (int i = 0; i < 6000; ++i) {
        if (TakeRelease(name))
            return;
        Sleep(20);
        if (busy != nullptr)
            busy(ctx);
    }
    Trace(std::string("not released ") + name);
}

void RepaintIfAsked(uintptr_t nativeTop) {
    // A zero window is checked first, so the "repaint" file is not consumed when there is nothing
    // to repaint.
    if (nativeTop == 0 || !TakeRelease("repaint"))
        return;
    RedrawWindow(reinterpret_cast<HWND>(nativeTop), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Trace("repainted");
}

void WakeEvery(unsigned milliseconds) {
    // With no window, SetTimer makes a thread timer that posts WM_TIMER to this thread's queue.
    // Each call adds another timer.
    SetTimer(nullptr, 0, milliseconds, nullptr);
}

void SendDpiChange(uintptr_t nativeTop, uint32_t dpi) {
    HWND hwnd = reinterpret_cast<HWND>(nativeTop);
    RECT r{};
    GetWindowRect(hwnd, &r);
    UINT old = GetDpiForWindow(hwnd);
    if (old == 0)
        old = 96;
    // Windows suggests the same top left corner with the size in proportion.
    RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, int(dpi), int(old)),
                   r.top + MulDiv(r.bottom - r.top, int(dpi), int(old))};
    // wParam carries the same DPI for x and y. The suggested rectangle lives on this stack, which
    // is fine because SendMessageW returns only after the window has handled the message.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&suggested));
}

std::string DpiAwareness() {
    switch (GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext())) {
    case DPI_AWARENESS_PER_MONITOR_AWARE:
        return "per-monitor";
    case DPI_AWARENESS_SYSTEM_AWARE:
        return "system";
    default:
        // Any other awareness, including an invalid context, is reported as "unaware".
        return "unaware";
    }
}
