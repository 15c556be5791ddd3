// Painting: invalidation, WinBeginPaint / WinEndPaint and the presentation
// spaces they hand out (the drawing state that the Gpi calls use).
#include <algorithm>

#include "platform/pm/core.h"
#include "platform/pm/ps.h"

namespace pm {

std::map<HPS, Ps>& PresentationSpaces() {
    static std::map<HPS, Ps> spaces;
    return spaces;
}

Ps* FindPs(HPS hps) {
    auto& spaces = PresentationSpaces();
    auto it = spaces.find(hps);
    if (it == spaces.end() || Find(it->second.hwnd) == nullptr)
        return nullptr;
    return &it->second;
}

void FillClipped(HWND hwnd, int64_t x0, int64_t y0, int64_t x1, int64_t y1, LONG clr) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return;
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, w->cx);
    y1 = std::min<int64_t>(y1, w->cy);
    if (x0 >= x1 || y0 >= y1)
        return;
    Backend().FillRect(hwnd, RECTL{LONG(x0), LONG(y0), LONG(x1), LONG(y1)}, clr);
}

} // namespace pm

using namespace pm;

// The whole window is marked (prcl is not consulted); fIncludeChildren marks
// every window below it too.
BOOL WinInvalidateRect(HWND hwnd, PRECTL, BOOL fIncludeChildren) {
    if (hwnd == 0)
        hwnd = HWND_DESKTOP;
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    if (hwnd != HWND_DESKTOP)
        w->invalid = true;
    if (fIncludeChildren || hwnd == HWND_DESKTOP) {
        std::vector<HWND> children = w->children;
        for (HWND c : children)
            WinInvalidateRect(c, nullptr, TRUE);
    }
    return TRUE;
}

// Validates the window and hands out a new presentation space for it (hps is
// not consulted); prclPaint receives the whole window.
HPS WinBeginPaint(HWND hwnd, HPS, PRECTL prclPaint) {
    Window* w = Find(hwnd);
    if (w == nullptr || hwnd == HWND_DESKTOP)
        return 0;
    w->invalid = false;
    if (prclPaint != nullptr)
        *prclPaint = RECTL{0, 0, w->cx, w->cy};
    static HPS next = 0x20000;
    HPS hps = next++;
    PresentationSpaces()[hps] = Ps{hwnd, PsAttrs{}, {}};
    Backend().BeginPaint(hwnd);
    return hps;
}

BOOL WinEndPaint(HPS hps) {
    auto& spaces = PresentationSpaces();
    auto it = spaces.find(hps);
    if (it == spaces.end())
        return FALSE;
    if (Find(it->second.hwnd) != nullptr)
        Backend().EndPaint(it->second.hwnd);
    spaces.erase(it);
    return TRUE;
}
