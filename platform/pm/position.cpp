// Position, size and z-order of windows, and the system values.
#include <algorithm>

#include "platform/pm/core.h"

using namespace pm;

// The desktop handle goes through Desktop() before the lookup, as it does in WinInitialize and
// WinCreateMsgQueue.
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
    if (hwnd == HWND_DESKTOP)
        Desktop();
    Window* w = Find(hwnd);
    if (w == nullptr || pswp == nullptr)
        return FALSE;
    // fl reports the flags of the last WinSetWindowPos call on this window, whether or not that
    // call changed anything.
    pswp->fl = w->lastSwp;
    pswp->cx = w->cx;
    pswp->cy = w->cy;
    pswp->x = w->x;
    pswp->y = w->y;
    pswp->hwndInsertBehind = 0;
    // The reported neighbour is the sibling after hwnd in the parent's children list, or HWND_TOP
    // when hwnd is last or absent. With children {A, B, C}, A reports B, B reports C and C reports
    // HWND_TOP.
    if (Window* p = Find(w->parent); p != nullptr && hwnd != HWND_DESKTOP) {
        auto it = std::find(p->children.begin(), p->children.end(), hwnd);
        pswp->hwndInsertBehind = (it == p->children.end() || std::next(it) == p->children.end())
                                     ? HWND_TOP
                                     : *std::next(it);
    }
    pswp->hwnd = hwnd;
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest) {
    if (hwnd == HWND_DESKTOP)
        Desktop();
    Window* w = Find(hwnd);
    if (w == nullptr || prclDest == nullptr)
        return FALSE;
    *prclDest = RECTL{0, 0, w->cx, w->cy};
    return TRUE;
}

// A size change sends WM_SIZE (mp1: old cx, cy; mp2: new cx, cy, 16 bits each),
// a move WM_MOVE; SWP_SHOW / SWP_HIDE work as WinShowWindow.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    Window* w = Find(hwnd);
    if (w == nullptr || hwnd == HWND_DESKTOP)
        return FALSE;
    // Recorded before any check, so a call that changes nothing still sets the flags
    // WinQueryWindowPos returns.
    w->lastSwp = fl;
    bool moved = false, sized = false;
    LONG oldCx = w->cx, oldCy = w->cy;
    if ((fl & SWP_MOVE) != 0 && (w->x != x || w->y != y)) {
        w->x = x;
        w->y = y;
        moved = true;
    }
    if ((fl & SWP_SIZE) != 0) {
        // Negative sizes clamp to zero: cx -5 becomes 0 and then counts as a change only if the
        // width was not 0 already.
        cx = std::max<LONG>(cx, 0);
        cy = std::max<LONG>(cy, 0);
        if (cx != w->cx || cy != w->cy) {
            w->cx = cx;
            w->cy = cy;
            sized = true;
        }
    }
    if ((fl & SWP_ZORDER) != 0) {
        if (Window* p = Find(w->parent))
            PlaceInZOrder(p->children, hwnd, hwndInsertBehind);
    }
    HWND parent = w->parent;
    // Any change in a child window makes the parent repaint whole. A top-level window instead has
    // its native geometry updated below.
    if ((moved || sized || (fl & SWP_ZORDER) != 0) && parent != HWND_DESKTOP)
        if (Window* p = Find(parent))
            p->invalid = true;
    if (sized)
        WinInvalidateRect(hwnd, nullptr, FALSE);
    if ((moved || sized) && parent == HWND_DESKTOP)
        Backend().NativeGeometry(hwnd);
    if (sized)
        WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(oldCx, oldCy), MPFROM2SHORT(cx, cy));
    // The WM_SIZE handler may have destroyed the window, so WM_MOVE goes only to one that still
    // exists.
    if (moved && Find(hwnd) != nullptr)
        WinSendMsg(hwnd, WM_MOVE, nullptr, nullptr);
    if ((fl & SWP_SHOW) != 0)
        WinShowWindow(hwnd, TRUE);
    else if ((fl & SWP_HIDE) != 0)
        WinShowWindow(hwnd, FALSE);
    // FALSE when a handler destroyed the window during the call, even though the changes were
    // made.
    return Find(hwnd) != nullptr ? TRUE : FALSE;
}

LONG WinQuerySysValue(HWND, LONG iSysValue) {
    LONG cx = 0, cy = 0;
    // The screen size is asked of the backend on every call. Only the two screen dimensions are
    // answered, and any other value gives 0.
    Backend().ScreenSize(&cx, &cy);
    switch (iSysValue) {
    case SV_CXSCREEN:
        return cx;
    case SV_CYSCREEN:
        return cy;
    default:
        return 0;
    }
}
