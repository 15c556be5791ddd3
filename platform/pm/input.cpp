// The user's input as the core receives it from a backend (or a test): clicks,
// keys and the close box, turned into the old platform's messages.
#include "platform/pm/core.h"

using namespace pm;

namespace {

// The topmost visible window at (x, y) in w's coordinates: w itself or a descendant.
HWND HitTest(const Window& w, LONG x, LONG y) {
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
        Window* c = Find(*it);
        if (c == nullptr || !c->visible)
            continue;
        if (x >= c->x && x < int64_t(c->x) + c->cx && y >= c->y && y < int64_t(c->y) + c->cy)
            return HitTest(*c, x - c->x, y - c->y);
    }
    return w.hwnd;
}

bool EnabledWithAncestors(HWND hwnd) {
    for (Window* w = Find(hwnd); w != nullptr && w->hwnd != HWND_DESKTOP; w = Find(w->parent))
        if (!w->enabled)
            return false;
    return true;
}

} // namespace

BOOL PmPressButton(HWND hwndButton) {
    Window* w = Find(hwndButton);
    if (w == nullptr || w->cls != WC_BUTTON)
        return FALSE;
    return LONGFROMMR(WinSendMsg(hwndButton, BM_CLICK, MPFROMSHORT(FALSE), nullptr)) != 0 ? TRUE
                                                                                          : FALSE;
}

// A disabled window (or one inside a disabled window) takes the click and does nothing.
BOOL PmInputClick(HWND hwndTop, LONG x, LONG y) {
    Window* top = Find(hwndTop);
    if (top == nullptr || hwndTop == HWND_DESKTOP || !ShownOnScreen(*top))
        return FALSE;
    if (x < 0 || y < 0 || x >= top->cx || y >= top->cy)
        return FALSE;
    HWND hit = HitTest(*top, x, y);
    Window* w = Find(hit);
    if (w == nullptr || !EnabledWithAncestors(hit))
        return TRUE;
    if (w->cls == WC_BUTTON) {
        WinSetFocus(HWND_DESKTOP, hit);
        WinSendMsg(hit, BM_CLICK, MPFROMSHORT(TRUE), nullptr);
    } else if (w->cls == WC_ENTRYFIELD) {
        WinSetFocus(HWND_DESKTOP, hit);
    }
    return TRUE;
}

BOOL PmInputChar(ULONG fs, ULONG ch, ULONG vk) {
    HWND target = WinQueryFocus(HWND_DESKTOP);
    if (target == 0)
        target = PmModalDialog();
    if (target == 0)
        return FALSE;
    return WinPostMsg(target, WM_CHAR, MPFROMSHORT(fs), MPFROM2SHORT(ch, vk));
}

BOOL PmInputClose(HWND hwndTop) {
    if (hwndTop == HWND_DESKTOP || Find(hwndTop) == nullptr)
        return FALSE;
    return WinPostMsg(hwndTop, WM_CLOSE, nullptr, nullptr);
}
