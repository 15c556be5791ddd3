// Window records: classes, creation and destruction, lookup by id, window
// words, texts, visibility, enabled state and the keyboard focus.
#include <algorithm>
#include <cstring>

#include "platform/pm/core.h"

namespace pm {

// A function-local static, so one State exists for the process, built on first use and shared by
// every function below (windows, classes, queue, focus and the handle counter).
State& St() {
    static State state;
    return state;
}

// Handle 0 is never a window. The pointer returned is owned by the map and stays valid only until
// that handle's entry is erased, as WinDestroyWindow and ResetWindows do.
Window* Find(HWND hwnd) {
    if (hwnd == 0)
        return nullptr;
    auto& windows = St().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

// The desktop record is made lazily, visible and sized to the backend's screen, on the first call;
// later calls return that same record.
Window& Desktop() {
    Window* d = Find(HWND_DESKTOP);
    if (d != nullptr)
        return *d;
    auto w = std::make_unique<Window>();
    w->hwnd = HWND_DESKTOP;
    w->visible = true;
    Backend().ScreenSize(&w->cx, &w->cy);
    // The reference is taken before the unique_ptr is moved into the map; the Window itself does
    // not move, so the reference stays good.
    Window& ref = *w;
    St().windows.emplace(HWND_DESKTOP, std::move(w));
    return ref;
}

// Walks parent links to the window whose parent is the desktop. For B inside frame F on the
// desktop, B leads to F and F is returned. The desktop itself, an unknown handle or a broken chain
// gives 0.
HWND TopLevelOf(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w != nullptr && w->parent != HWND_DESKTOP && w->hwnd != HWND_DESKTOP)
        w = Find(w->parent);
    return w != nullptr && w->hwnd != HWND_DESKTOP ? w->hwnd : 0;
}

// The handle is removed first, so placing it again never duplicates it. HWND_BOTTOM puts it at the
// front, so the vector runs bottom to top. A named sibling gets it just before that sibling:
// {A,B,C} with D behind B gives {A,D,B,C}. Anything else, such as a handle not in the list,
// appends it.
void PlaceInZOrder(std::vector<HWND>& siblings, HWND hwnd, HWND hwndInsertBehind) {
    siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    auto behind = std::find(siblings.begin(), siblings.end(), hwndInsertBehind);
    if (hwndInsertBehind == HWND_BOTTOM)
        siblings.insert(siblings.begin(), hwnd);
    else if (behind != siblings.end())
        siblings.insert(behind, hwnd);
    else
        siblings.push_back(hwnd);
}

// True when hwnd is the ancestor or any window up its parent chain is. The desktop is compared
// before the walk stops, so HWND_DESKTOP counts as an ancestor of every attached window.
bool IsWithin(HWND hwnd, HWND ancestor) {
    for (Window* w = Find(hwnd); w != nullptr; w = Find(w->parent)) {
        if (w->hwnd == ancestor)
            return true;
        if (w->hwnd == HWND_DESKTOP)
            break;
    }
    return false;
}

// A window counts as shown only when it and each ancestor up to the desktop have visible set. A
// missing parent record ends the walk as shown.
bool ShownOnScreen(const Window& w) {
    for (const Window* p = &w; p != nullptr;
         p = p->hwnd == HWND_DESKTOP ? nullptr : Find(p->parent))
        if (!p->visible)
            return false;
    return true;
}

void ResetWindows() {
    State& s = St();
    // The desktop is fetched again on each pass because destroying a window changes its children
    // list.
    for (;;) {
        Window& desktop = Desktop();
        if (desktop.children.empty())
            break;
        // The last child is the topmost one, so windows go from the top down.
        HWND top = desktop.children.back();
        if (!WinDestroyWindow(top)) { // being destroyed further up the stack: drop the record
            desktop.children.pop_back();
            s.windows.erase(top);
        }
    }
    // Queued messages and the focus may name handles that no longer exist, so both are cleared
    // after the windows are gone.
    s.queue.clear();
    s.focus = 0;
}

} // namespace pm

using namespace pm;

// A second registration under the same name replaces the class. Windows already made keep the
// procedure they copied at creation.
BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
    if (pszClassName == nullptr || *pszClassName == '\0' || pfnWndProc == nullptr)
        return FALSE;
    if (cbWindowData > 0x10000) // window words are a few bytes; more is a caller's error
        return FALSE;
    RegisterControlClasses();
    St().classes[pszClassName] = Class{pfnWndProc, flStyle, cbWindowData};
    return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID) {
    RegisterControlClasses();
    State& s = St();
    // The desktop must exist before the parent lookup, because a window may be created before
    // anything else touched the desktop.
    Desktop();
    if (hwndParent == 0 || hwndParent == HWND_OBJECT)
        hwndParent = HWND_DESKTOP;
    Window* parent = Find(hwndParent);
    if (parent == nullptr || parent->destroying || pszClass == nullptr)
        return 0;
    auto cls = s.classes.find(pszClass);
    if (cls == s.classes.end())
        return 0;

    auto w = std::make_unique<Window>();
    // Handles come from a rising counter, and nothing shown reuses one.
    HWND hwnd = s.nextHandle++;
    w->hwnd = hwnd;
    w->cls = pszClass;
    w->proc = cls->second.proc;
    w->parent = hwndParent;
    // An owner is kept only if it names an existing window; otherwise it is 0.
    w->owner = Find(hwndOwner) != nullptr ? hwndOwner : 0;
    w->id = id;
    w->text = pszName != nullptr ? pszName : "";
    w->caret = w->text.size();
    // Visibility and the disabled state live in their own flags rather than in style; a QWL_STYLE
    // query puts the two bits back.
    w->style = flStyle & ~(WS_VISIBLE | WS_DISABLED);
    w->visible = (flStyle & WS_VISIBLE) != 0;
    w->enabled = (flStyle & WS_DISABLED) == 0;
    w->x = x;
    w->y = y;
    // Negative sizes clamp to 0.
    w->cx = std::max<LONG>(cx, 0);
    w->cy = std::max<LONG>(cy, 0);
    w->words.assign(cls->second.cbWords, 0);
    // Marked invalid so that its first paint happens.
    w->invalid = true;

    // The window joins the z-order and the map before WM_CREATE, so its procedure can already find
    // itself and its siblings.
    PlaceInZOrder(parent->children, hwnd, hwndInsertBehind);
    s.windows.emplace(hwnd, std::move(w));

    // Only children of the desktop get a native window.
    if (hwndParent == HWND_DESKTOP)
        Backend().NativeCreate(hwnd);
    // A window procedure that answers WM_CREATE with TRUE refuses its creation.
    if (WinSendMsg(hwnd, WM_CREATE, pCtlData, nullptr) != nullptr) {
        WinDestroyWindow(hwnd);
        return 0;
    }
    // Looked up again because the WM_CREATE handler may already have destroyed the window, and
    // then 0 is returned.
    Window* made = Find(hwnd);
    // The native show waits until WM_CREATE has run, so the native window appears only after the
    // procedure has set itself up.
    if (made != nullptr && made->visible && hwndParent == HWND_DESKTOP)
        Backend().NativeShow(hwnd, TRUE);
    return made != nullptr ? hwnd : 0;
}

// WM_DESTROY goes to the window before its children; then the records go.
BOOL WinDestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    // While a window is being destroyed, a second call for it returns FALSE, so a WM_DESTROY
    // handler that destroys its own window does not recurse.
    if (w == nullptr || hwnd == HWND_DESKTOP || w->destroying)
        return FALSE;
    w->destroying = true;
    State& s = St();
    // The focus is dropped without WM_SETFOCUS when it lies anywhere in the dying subtree.
    if (IsWithin(s.focus, hwnd))
        s.focus = 0;
    WinSendMsg(hwnd, WM_DESTROY, nullptr, nullptr);
    // A handler may have removed the record, so each send is followed by a fresh lookup.
    w = Find(hwnd);
    if (w == nullptr)
        return TRUE;
    // The children list is copied because each child erases itself from it during the loop.
    // Reverse order destroys the topmost first.
    std::vector<HWND> children = w->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        WinDestroyWindow(*it);
    w = Find(hwnd);
    if (w == nullptr)
        return TRUE;
    HWND parentHandle = w->parent;
    if (Window* parent = Find(parentHandle)) {
        auto& sib = parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), hwnd), sib.end());
        if (parent->hwnd != HWND_DESKTOP)
            parent->invalid = true; // the area it covered shows again
    }
    if (parentHandle == HWND_DESKTOP)
        Backend().NativeDestroy(hwnd);
    // The backend hears of every window; the native destroy happens only for top-level ones. The
    // record is erased last, which frees the Window.
    Backend().WindowDestroyed(hwnd);
    s.windows.erase(hwnd);
    return TRUE;
}

// Only direct children are searched. The first match from the bottom of the z-order wins, and 0
// means none.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    if (hwndParent == HWND_DESKTOP)
        Desktop();
    Window* parent = Find(hwndParent);
    if (parent == nullptr)
        return 0;
    for (HWND child : parent->children) {
        Window* c = Find(child);
        if (c != nullptr && c->id == id)
            return child;
    }
    return 0;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
    Window* w = Find(hwnd);
    // The desktop is never reported as a window.
    return w != nullptr && hwnd != HWND_DESKTOP ? TRUE : FALSE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    // The two bits kept in flags are merged back into the stored style.
    if (index == QWL_STYLE)
        return w->style | (w->visible ? WS_VISIBLE : 0) | (w->enabled ? 0 : WS_DISABLED);
    // Any other index is a byte offset into the window words, and 4 bytes must fit. The 64-bit sum
    // avoids overflow near the LONG maximum. With 8 bytes of words, index 4 works and index 5
    // yields 0. A failure also yields 0, the same as a stored zero.
    if (index < 0 || uint64_t(index) + 4 > w->words.size())
        return 0;
    ULONG v;
    // memcpy allows any alignment; the bytes are in host order.
    std::memcpy(&v, w->words.data() + index, 4);
    return v;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    // Setting the style changes visibility and enabled state directly, with no WM_SHOW, WM_ENABLE,
    // invalidation or native call, unlike WinShowWindow.
    if (index == QWL_STYLE) {
        w->style = ul & ~(WS_VISIBLE | WS_DISABLED);
        w->visible = (ul & WS_VISIBLE) != 0;
        w->enabled = (ul & WS_DISABLED) == 0;
        return TRUE;
    }
    if (index < 0 || uint64_t(index) + 4 > w->words.size())
        return FALSE;
    std::memcpy(w->words.data() + index, &ul, 4);
    return TRUE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    Window* w = Find(hwnd);
    if (w == nullptr || hwnd == HWND_DESKTOP)
        return FALSE;
    // A null text empties it; the caret moves to the end and any select-all is dropped.
    w->text = pszText != nullptr ? pszText : "";
    w->caret = w->text.size();
    w->selectAll = false;
    w->invalid = true;
    if (w->parent == HWND_DESKTOP)
        Backend().NativeTitle(hwnd);
    return TRUE;
}

// Copies at most cchBufferMax-1 bytes and always terminates the buffer. The text "Hello" in a
// 4-byte buffer gives "Hel" and returns 3. An unknown window gives an empty string.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer) {
    if (pchBuffer == nullptr || cchBufferMax <= 0)
        return 0;
    Window* w = Find(hwnd);
    size_t n = 0;
    if (w != nullptr) {
        n = std::min(w->text.size(), size_t(cchBufferMax - 1));
        std::memcpy(pchBuffer, w->text.data(), n);
    }
    pchBuffer[n] = '\0';
    return LONG(n);
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
    return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
    return ULONG(WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBufferMax, pchBuffer));
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    Window* w = Find(hwnd);
    if (w == nullptr || hwnd == HWND_DESKTOP)
        return FALSE;
    bool show = fShow != FALSE;
    // An unchanged state returns TRUE without sending WM_SHOW.
    if (w->visible == show)
        return TRUE;
    w->visible = show;
    HWND parent = w->parent;
    // Showing repaints the window itself; hiding repaints the parent unless the parent is the
    // desktop.
    if (show)
        WinInvalidateRect(hwnd, nullptr, TRUE);
    else if (Window* p = Find(parent); p != nullptr && parent != HWND_DESKTOP)
        p->invalid = true; // what the window covered shows again
    if (parent == HWND_DESKTOP)
        Backend().NativeShow(hwnd, show ? TRUE : FALSE);
    WinSendMsg(hwnd, WM_SHOW, MPFROMSHORT(show ? TRUE : FALSE), nullptr);
    return TRUE;
}

BOOL WinIsWindowVisible(HWND hwnd) {
    Window* w = Find(hwnd);
    // A visible child of a hidden frame reports FALSE.
    return w != nullptr && ShownOnScreen(*w) ? TRUE : FALSE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    Window* w = Find(hwnd);
    if (w == nullptr || hwnd == HWND_DESKTOP)
        return FALSE;
    bool enable = fEnable != FALSE;
    if (w->enabled == enable)
        return TRUE;
    // Only this window's flag changes; its children keep theirs, and WinIsWindowEnabled reads the
    // flag alone.
    w->enabled = enable;
    w->invalid = true;
    WinSendMsg(hwnd, WM_ENABLE, MPFROMSHORT(enable ? TRUE : FALSE), nullptr);
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
    Window* w = Find(hwnd);
    return w != nullptr && w->enabled ? TRUE : FALSE;
}

// WM_SETFOCUS goes to the window losing the focus (mp2 FALSE), then to the one
// getting it (mp2 TRUE); mp1 names the other window.
BOOL WinSetFocus(HWND, HWND hwndNewFocus) {
    State& s = St();
    // HWND_DESKTOP as the target means no window has the focus.
    if (hwndNewFocus == HWND_DESKTOP)
        hwndNewFocus = 0;
    if (hwndNewFocus != 0 && Find(hwndNewFocus) == nullptr)
        return FALSE;
    // A focus handle whose window is gone counts as no focus, so a dead window gets no
    // WM_SETFOCUS.
    HWND old = Find(s.focus) != nullptr ? s.focus : 0;
    if (old == hwndNewFocus)
        return TRUE;
    // The focus is stored before the messages, so handlers that call WinQueryFocus see the new
    // window.
    s.focus = hwndNewFocus;
    if (Window* o = Find(old)) {
        o->invalid = true;
        WinSendMsg(old, WM_SETFOCUS, MPFROMP(hwndNewFocus), MPFROMSHORT(FALSE));
    }
    // Looked up again after the old window's handler ran, since that handler may have destroyed
    // the new window.
    if (Window* n = Find(hwndNewFocus)) {
        n->invalid = true;
        WinSendMsg(hwndNewFocus, WM_SETFOCUS, MPFROMP(old), MPFROMSHORT(TRUE));
    }
    return TRUE;
}

HWND WinQueryFocus(HWND) {
    State& s = St();
    // The stored focus is returned only while its window still exists.
    return Find(s.focus) != nullptr ? s.focus : 0;
}
