// The Win32 half of the window backend: the thread's Win32 message queue, the
// dialog keyboard, the user's input recorded for the core, and the pointer.
//
// Keys go through IsDialogMessage, as in every Windows dialog (Enter, Escape,
// Alt with the underlined letter, Space on a button), except Tab, Shift+Tab
// and the arrows between controls: the core moves the focus in its own tab
// order, which is the dialog template's, while Win32 would follow the
// z-order that the core keeps the other way round for overlapping controls.
#include "platform/pm/win32/native_state.h"

namespace pm::win32 {
namespace {

constexpr size_t kMaxRecorded = 4096; // input beyond this, while the core is busy, is dropped
constexpr int kMaxPerPump = 1024;     // messages handled by one pump without waiting

bool FromMouse(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
           (msg >= WM_NCMOUSEMOVE && msg <= WM_NCXBUTTONDBLCLK);
}

bool KeyDown(int vk) {
    return (GetKeyState(vk) & 0x8000) != 0;
}

// A key that moves the focus in the core's tab order: *key says which way.
bool CoreNavigation(const MSG& msg, Key* key) {
    if (msg.message != WM_KEYDOWN || KeyDown(VK_CONTROL) || KeyDown(VK_MENU))
        return false;
    bool back = false;
    switch (msg.wParam) {
    case VK_TAB:
        back = KeyDown(VK_SHIFT);
        break;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        // Left to the control when it takes the arrows itself (an entry field).
        LRESULT code = SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, LPARAM(&msg));
        if ((code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0)
            return false;
        back = msg.wParam == VK_LEFT || msg.wParam == VK_UP;
        break;
    }
    default:
        return false;
    }
    *key = back ? Key::BackTab : Key::Tab;
    return true;
}

void Handle(MSG& msg) {
    NativeState& st = Native();
    HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    const NativeRecord* top = root != nullptr ? RecordOf(root) : nullptr;
    if (top != nullptr && !top->top)
        top = nullptr;
    st.mouseInput = FromMouse(msg.message);
    Key key;
    if (top != nullptr && CoreNavigation(msg, &key)) {
        RecordInput(InputOf(Input::Type::Key, top->core, false, key));
    } else if (top == nullptr || !IsDialogMessageW(root, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    st.mouseInput = false;
}

} // namespace

void RecordInput(const Input& input) {
    auto& inputs = Native().inputs;
    if (inputs.size() < kMaxRecorded)
        inputs.push_back(input);
}

bool NativePump(bool wait) {
    NativeState& st = Native();
    MSG msg;
    if (!st.quit && wait) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0)
            st.quit = true;
        else if (got > 0)
            Handle(msg);
    }
    for (int i = 0; !st.quit && i < kMaxPerPump && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
         ++i) {
        if (msg.message == WM_QUIT)
            st.quit = true;
        else
            Handle(msg);
    }
    return !st.quit;
}

bool NativeHasInput() {
    return !Native().inputs.empty();
}

std::vector<Input> NativeTakeInput() {
    auto& inputs = Native().inputs;
    std::vector<Input> taken(inputs.begin(), inputs.end());
    inputs.clear();
    return taken;
}

bool NativeAnyTopShown() {
    for (const auto& [hwnd, record] : Native().windows)
        if (record.top && IsWindowVisible(hwnd))
            return true;
    return false;
}

void NativeSetCursor(Cursor cursor, bool visible) {
    NativeState& st = Native();
    st.cursor = cursor;
    st.cursorVisible = visible;
    // At once when the pointer is over one of the program's windows.
    POINT pt;
    HWND under = GetCursorPos(&pt) ? WindowFromPoint(pt) : nullptr;
    if (under == nullptr || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId())
        return;
    SendMessageW(under, WM_SETCURSOR, WPARAM(under), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

} // namespace pm::win32
