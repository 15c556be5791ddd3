// Mouse pointers: the system pointers are the backend's cursors; the current
// one and its visibility are recorded.
#include "platform/pm/core.h"

namespace {

constexpr HPOINTER kSysPointerBase = 0x30000; // handle of system pointer n: base + n

struct PointerState {
    HPOINTER current = kSysPointerBase + SPTR_ARROW;
    bool visible = true;
};

PointerState& Ptr() {
    static PointerState state;
    return state;
}

LONG Shape(HPOINTER hptr) {
    return hptr > kSysPointerBase ? LONG(hptr - kSysPointerBase) : 0;
}

} // namespace

// SPTR_ARROW, SPTR_TEXT and SPTR_WAIT; 0 for any other number.
HPOINTER WinQuerySysPointer(HWND, LONG iptr, BOOL) {
    if (iptr != SPTR_ARROW && iptr != SPTR_TEXT && iptr != SPTR_WAIT)
        return 0;
    return kSysPointerBase + HPOINTER(iptr);
}

BOOL WinSetPointer(HWND, HPOINTER hptrNew) {
    LONG shape = Shape(hptrNew);
    if (hptrNew != 0 && shape != SPTR_ARROW && shape != SPTR_TEXT && shape != SPTR_WAIT)
        return FALSE;
    Ptr().current = hptrNew;
    pm::Backend().SetPointer(shape, Ptr().visible ? TRUE : FALSE);
    return TRUE;
}

BOOL WinShowPointer(HWND, BOOL fShow) {
    Ptr().visible = fShow != FALSE;
    pm::Backend().SetPointer(Shape(Ptr().current), fShow != FALSE ? TRUE : FALSE);
    return TRUE;
}

HPOINTER WinQueryPointer(HWND) {
    return Ptr().current;
}

BOOL PmIsPointerVisible(void) {
    return Ptr().visible ? TRUE : FALSE;
}
