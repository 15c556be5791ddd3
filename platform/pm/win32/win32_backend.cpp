// The backend of the window system on Windows: every window of the core shown
// as a real Win32 window (see native.h for the Win32 half).
//
//   core window                      Win32 window
//   top-level frame (a dialog)       a dialog made by the dialog manager
//   push button, entry field,        BUTTON, EDIT, STATIC controls
//     static text
//   static icon                      the program's icon, drawn to the control's size
//   any other class (the gauge)      a child window showing its last paint,
//                                    drawn by GDI when the paint ends
//
// The Win32 windows are kept in step with the core's records (text,
// visibility, enabled state, position, z-order, focus) whenever the core
// paints, waits for input or peeks at its queue, and before a message box;
// a paint that ends puts the whole dialog on screen at once, so that a gauge
// that paints while the thread is busy moves with every position and the
// page around it shows as it is.
//
// The user's input goes the other way: the Win32 windows record it (native.h),
// and the core receives it when it waits for input (WaitForInput) or peeks at
// its queue (PollInput): a pressed button as BM_CLICK, Tab, Shift+Tab, Enter
// and Escape as the dialog keys of WM_CHAR, the close box as WM_CLOSE, a
// focus the user moved with WinSetFocus, an entry field's typing as its
// window text. While the core is busy, the end of a paint also lets the Win32
// queue be read now and then, so that Windows sees the program alive. While
// the core holds off the end of the session (PmHoldSessionEnd), the dialog
// refuses WM_QUERYENDSESSION with the core's reason.
#include "platform/pm/win32/win32_backend.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "platform/pm/core.h"
#include "platform/pm/win32/box_look.h"
#include "platform/pm/win32/labels.h"
#include "platform/pm/win32/native.h"
#include "platform/pm/win32/native_of.h"

namespace pm::win32 {
namespace {

constexpr std::chrono::milliseconds kKeepAliveEvery{50}; // while busy: the queue read this often

// The predefined classes that Win32 controls show; a frame only as a top-level window.
bool ShownNatively(const Window& w) {
    if (w.cls == WC_FRAME)
        return w.parent == HWND_DESKTOP;
    return w.cls == WC_STATIC || w.cls == WC_BUTTON || w.cls == WC_ENTRYFIELD;
}

ControlLook LookOf(const Window& w) {
    ControlLook look;
    look.id = uint16_t(w.id);
    look.tabStop = (w.style & WS_TABSTOP) != 0;
    if (w.cls == WC_BUTTON) {
        look.kind = ControlKind::PushButton;
        look.defaultButton = (w.style & BS_DEFAULT) != 0;
        look.mnemonic = true;
    } else if (w.cls == WC_ENTRYFIELD) {
        look.kind = ControlKind::Entry;
        look.margin = (w.style & ES_MARGIN) != 0;
    } else if (w.cls == WC_STATIC && (w.style & 0x000F) == SS_ICON) {
        look.kind = ControlKind::Icon;
    } else if (w.cls == WC_STATIC) {
        look.kind = ControlKind::Text;
        look.wordWrap = (w.style & DT_WORDBREAK) != 0;
        look.centred = (w.style & DT_CENTER) != 0;
        look.vcentred = (w.style & DT_VCENTER) != 0;
        look.mnemonic = (w.style & DT_MNEMONIC) != 0;
    } else {
        look.kind = ControlKind::Surface;
    }
    return look;
}

bool HasText(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::Entry ||
           kind == ControlKind::Text;
}

bool TakesFocus(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::Entry;
}

bool EnabledWithAncestors(const Window& w) {
    for (const Window* p = &w; p != nullptr && p->hwnd != HWND_DESKTOP; p = Find(p->parent))
        if (!p->enabled)
            return false;
    return true;
}

// What a sync changed on screen.
struct Changes {
    bool shown = false;  // a text, a state: those controls repaint
    bool layout = false; // a place, a size, the z-order: the whole dialog repaints
};

// What the Win32 side shows of one core window.
struct Mirror {
    NativeWindow native = 0;
    bool top = false;
    ControlLook look;
    bool textShown = false;
    std::string text; // the core's text that the control shows
    bool placed = false;
    Box box;
    bool visible = false;
    bool enabled = true;
    std::vector<HWND> order; // the core's children in the z-order last stacked
    // Windows that paint themselves: the drawing calls of the last paint.
    bool painted = false;
    std::vector<DrawCall> picture;
};

class Win32Backend : public PmBackend {
  public:
    // ---- Measures ----

    void ScreenSize(LONG* pcx, LONG* pcy) override {
        Box area = NativeWorkArea();
        *pcx = area.cx;
        *pcy = area.cy;
    }

    void FontMetrics(FONTMETRICS* pfm) override {
        const FontInfo& f = NativeFont();
        *pfm = FONTMETRICS{};
        std::snprintf(pfm->szFacename, sizeof pfm->szFacename, "%s", f.face.c_str());
        pfm->lXHeight = f.xHeight;
        pfm->lMaxAscender = f.ascent;
        pfm->lMaxDescender = f.descent;
        pfm->lMaxBaselineExt = f.height;
        pfm->lAveCharWidth = f.baseUnitX;
        pfm->lMaxCharInc = f.maxCharWidth;
        pfm->lEmHeight = f.emHeight;
    }

    LONG TextWidth(const char* pch, size_t cch) override {
        return pch != nullptr ? NativeTextWidth(std::string_view(pch, cch)) : 0;
    }

    // As Windows lays out a dialog template: rounded, not truncated.
    POINTL DialogUnitsToPixels(LONG x, LONG y) override {
        const FontInfo& f = NativeFont();
        return POINTL{DialogUnitsX(x, f.baseUnitX), DialogUnitsY(y, f.height)};
    }

    // ---- Top-level windows: made when first shown (their frame flags are set
    // after creation). ----

    void NativeDestroy(HWND hwnd) override { Forget(hwnd); }

    void NativeShow(HWND hwnd, BOOL fShow) override {
        if (!fShow) {
            if (Mirror* m = MirrorOf(hwnd))
                NativeShowTop(m->native, false);
            return;
        }
        Mirror* m = MakeTop(hwnd);
        if (m == nullptr)
            return;
        SyncTop(hwnd);
        NativeShowTop(m->native, true);
        SyncFocus();
        NativeFlush(m->native, false);
    }

    void NativeGeometry(HWND hwnd) override {
        const Window* w = Find(hwnd);
        Mirror* m = MirrorOf(hwnd);
        if (w != nullptr && m != nullptr)
            NativePlaceTop(m->native, ClientOnScreen(w->x, w->y, w->cx, w->cy, NativeWorkArea()));
    }

    void NativeTitle(HWND hwnd) override {
        const Window* w = Find(hwnd);
        Mirror* m = MirrorOf(hwnd);
        if (w != nullptr && m != nullptr)
            NativeSetTitle(m->native, w->text);
    }

    // ---- Painting ----

    void BeginPaint(HWND hwnd) override { paints_[hwnd] = Paint{}; }

    // The predefined controls draw themselves; their paint keeps the dialog in step.
    BOOL PaintControl(HWND hwnd) override {
        const Window* w = Find(hwnd);
        if (w == nullptr || !ShownNatively(*w))
            return FALSE;
        paints_[hwnd].native = true;
        return TRUE;
    }

    void FillRect(HWND hwnd, const RECTL& rcl, LONG clr) override {
        DrawCall call;
        call.x0 = rcl.xLeft;
        call.y0 = rcl.yTop; // flipped when the paint ends
        call.x1 = rcl.xRight;
        call.y1 = rcl.yBottom;
        call.rgb = PmColorToRgb(clr);
        Record(hwnd, std::move(call));
    }

    void DrawText(HWND hwnd, LONG x, LONG y, const char* pch, size_t cch, LONG clr) override {
        DrawCall call;
        call.text = true;
        call.x0 = x;
        call.y0 = y;
        call.rgb = PmColorToRgb(clr);
        call.utf8.assign(pch, cch);
        Record(hwnd, std::move(call));
    }

    void EndPaint(HWND hwnd) override {
        auto it = paints_.find(hwnd);
        if (it == paints_.end())
            return;
        Paint paint = std::move(it->second);
        paints_.erase(it);
        if (!paint.native) {
            Mirror& m = mirrors_[hwnd];
            m.painted = true;
            m.picture = std::move(paint.calls);
        }
        SyncTop(TopLevelOf(hwnd));
        if (!paint.native)
            DrawPicture(hwnd);
        KeepAlive();
    }

    void WindowDestroyed(HWND hwnd) override {
        Forget(hwnd);
        paints_.erase(hwnd);
    }

    // ---- Input ----

    BOOL WaitForInput() override {
        SyncAll();
        if (!NativeHasInput()) {
            if (!NativeAnyTopShown())
                return FALSE;
            if (!NativePump(true))
                return FALSE;
        }
        Deliver();
        return TRUE;
    }

    void PollInput() override {
        SyncAll();
        NativePump(false);
        lastPump_ = Clock::now();
        Deliver();
    }

    // Owned by the innermost modal dialog, which takes no input while the box is up.
    ULONG MessageBox(PCSZ pszText, PCSZ pszCaption, ULONG flStyle) override {
        SyncAll();
        Mirror* owner = MirrorOf(PmModalDialog());
        Answer answer = NativeMessageBox(pszText, pszCaption, BoxLookOf(flStyle),
                                         owner != nullptr ? owner->native : 0);
        return MbidOf(answer);
    }

    void SetPointer(LONG shape, BOOL visible) override {
        NativeSetCursor(shape == SPTR_WAIT   ? Cursor::Wait
                        : shape == SPTR_TEXT ? Cursor::Text
                                             : Cursor::Arrow,
                        visible != FALSE);
    }

    // Kept until the window is shown, if it is not yet.
    void HoldSessionEnd(HWND hwnd, PCSZ pszReason) override {
        if (sessionHold_ != 0 && sessionHold_ != hwnd)
            if (Mirror* m = MirrorOf(sessionHold_))
                NativeHoldSessionEnd(m->native, false, {});
        sessionHold_ = pszReason != nullptr ? hwnd : 0;
        holdReason_ = pszReason != nullptr ? pszReason : "";
        if (Mirror* m = MirrorOf(hwnd))
            NativeHoldSessionEnd(m->native, pszReason != nullptr, holdReason_);
    }

    // The Win32 window of a core window, with the screen in step with the core.
    NativeWindow NativeOf(HWND hwnd) {
        SyncAll();
        Mirror* m = MirrorOf(hwnd);
        return m != nullptr ? m->native : 0;
    }

  private:
    using Clock = std::chrono::steady_clock;

    struct Paint {
        std::vector<DrawCall> calls; // in the core's coordinates until the paint ends
        bool native = false;         // a predefined control: drawn by Win32
    };

    Mirror* MirrorOf(HWND hwnd) {
        auto it = mirrors_.find(hwnd);
        return it != mirrors_.end() && it->second.native != 0 ? &it->second : nullptr;
    }

    void Record(HWND hwnd, DrawCall call) {
        auto it = paints_.find(hwnd);
        if (it != paints_.end()) {
            it->second.calls.push_back(std::move(call));
            return;
        }
        // Drawn outside a paint: on top of the last picture, on screen at once.
        Mirror& m = mirrors_[hwnd];
        m.painted = true;
        m.picture.push_back(std::move(call));
        DrawPicture(hwnd);
    }

    Mirror* MakeTop(HWND hwnd) {
        const Window* w = Find(hwnd);
        if (w == nullptr || w->parent != HWND_DESKTOP)
            return nullptr;
        Mirror& m = mirrors_[hwnd];
        if (m.native == 0) {
            TopLook look;
            look.titleBar = (w->style & FCF_TITLEBAR) != 0;
            look.systemMenu = (w->style & FCF_SYSMENU) != 0;
            look.border = (w->style & FCF_DLGBORDER) != 0;
            m.native = NativeMakeTop(hwnd, look);
            m.top = true;
            if (m.native == 0) {
                mirrors_.erase(hwnd);
                return nullptr;
            }
            NativeSetTitle(m.native, w->text);
            if (sessionHold_ == hwnd)
                NativeHoldSessionEnd(m.native, true, holdReason_);
            NativePlaceTop(m.native, ClientOnScreen(w->x, w->y, w->cx, w->cy, NativeWorkArea()));
            if (!ShownNatively(*w))
                DrawPicture(hwnd);
        }
        return &m;
    }

    // The window's picture, in its own pixels with the origin at the top left,
    // drawn on its Win32 window.
    void DrawPicture(HWND hwnd) {
        const Window* w = Find(hwnd);
        Mirror* m = MirrorOf(hwnd);
        if (w == nullptr || m == nullptr || !m->painted)
            return;
        std::vector<DrawCall> calls = m->picture;
        for (DrawCall& c : calls) {
            if (c.text) {
                c.y0 = w->cy - c.y0;
            } else {
                c.y0 = w->cy - c.y0; // the top edge
                c.y1 = w->cy - c.y1; // the bottom edge
            }
        }
        NativeDraw(m->native, w->cx, w->cy, calls);
    }

    void SyncAll() {
        std::vector<HWND> tops;
        for (auto& [hwnd, m] : mirrors_)
            if (m.top && m.native != 0)
                tops.push_back(hwnd);
        for (HWND top : tops)
            SyncTop(top);
        SyncFocus();
    }

    // The Win32 windows of the top-level window in step with the core's records.
    void SyncTop(HWND top) {
        const Window* w = Find(top);
        Mirror* m = MirrorOf(top);
        if (w == nullptr || m == nullptr || !m->top)
            return;
        Changes changes;
        SyncChildren(*w, top, changes);
        if (changes.shown || changes.layout)
            NativeFlush(m->native, changes.layout);
    }

    // Notes in `changes` what it changed.
    void SyncChildren(const Window& parent, HWND parentHandle, Changes& changes) {
        for (HWND child : parent.children) {
            const Window* c = Find(child);
            if (c == nullptr)
                continue;
            Mirror* m = MirrorOf(child);
            if (m == nullptr) {
                m = MakeControl(*c, parentHandle);
                if (m == nullptr)
                    continue;
                changes.shown = true;
            }
            if (HasText(m->look.kind) && (!m->textShown || c->text != m->text)) {
                NativeSetText(m->native, NativeLabel(c->text, m->look.mnemonic));
                m->text = c->text;
                m->textShown = true;
                changes.shown = true;
            }
            Box box = FlipToTopLeft(c->x, c->y, c->cx, c->cy, parent.cy);
            if (!m->placed || box != m->box) {
                NativePlace(m->native, box);
                m->box = box;
                m->placed = true;
                changes.layout = true;
            }
            if (c->enabled != m->enabled) {
                NativeEnable(m->native, c->enabled);
                m->enabled = c->enabled;
                changes.shown = true;
            }
            if (c->visible != m->visible) {
                pm::win32::NativeShow(m->native, c->visible);
                m->visible = c->visible;
                changes.shown = true;
            }
            SyncChildren(*c, child, changes);
        }
        Mirror& pm = mirrors_[parentHandle];
        if (pm.order != parent.children) {
            std::vector<NativeWindow> topFirst;
            for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it)
                if (Mirror* m = MirrorOf(*it))
                    topFirst.push_back(m->native);
            NativeStack(topFirst);
            pm.order = parent.children;
            changes.layout = true;
        }
    }

    Mirror* MakeControl(const Window& c, HWND parentHandle) {
        Mirror* parent = MirrorOf(parentHandle);
        if (parent == nullptr)
            return nullptr;
        ControlLook look = LookOf(c);
        NativeWindow native = pm::win32::NativeMakeControl(parent->native, c.hwnd, look);
        if (native == 0)
            return nullptr;
        Mirror& m = mirrors_[c.hwnd];
        m.native = native;
        m.look = look;
        if (look.kind == ControlKind::Surface)
            DrawPicture(c.hwnd);
        return &m;
    }

    // The keyboard focus of the core's focus window, when the user has not just
    // moved it (that input is on its way to the core). A control that cannot
    // take it now (hidden, disabled) leaves it with the dialog itself.
    void SyncFocus() {
        if (NativeHasInput())
            return;
        HWND focus = WinQueryFocus(HWND_DESKTOP);
        HWND top = TopLevelOf(focus);
        Mirror* tm = MirrorOf(top);
        if (tm == nullptr)
            return;
        NativeWindow target = tm->native;
        const Window* f = Find(focus);
        Mirror* fm = focus != top ? MirrorOf(focus) : nullptr;
        if (f != nullptr && fm != nullptr && TakesFocus(fm->look.kind) && ShownOnScreen(*f) &&
            EnabledWithAncestors(*f))
            target = fm->native;
        if (target != focusSet_ || (NativeIsActive(tm->native) && NativeFocusNow() != target)) {
            NativeFocus(tm->native, target);
            focusSet_ = target;
        }
    }

    // The recorded input, to the core, oldest first. Taken out first: input
    // that arrives while the core handles it waits for the next delivery.
    void Deliver() {
        for (const Input& in : NativeTakeInput()) {
            switch (in.type) {
            case Input::Type::Press:
                if (Find(in.window) == nullptr)
                    break;
                if (in.mouse) // as a click: the button takes the focus
                    WinSetFocus(HWND_DESKTOP, in.window);
                WinSendMsg(in.window, BM_CLICK, MPFROMSHORT(in.mouse ? TRUE : FALSE), nullptr);
                break;
            case Input::Type::Key:
                DeliverKey(in.key);
                break;
            case Input::Type::Close:
                PmInputClose(in.window);
                break;
            case Input::Type::Focus:
                if (Find(in.window) != nullptr && WinQueryFocus(HWND_DESKTOP) != in.window)
                    WinSetFocus(HWND_DESKTOP, in.window);
                break;
            case Input::Type::Edited:
                TakeTypedText(in.window);
                break;
            case Input::Type::Dpi:
                ChangeDpi(in.window, in.dpi, in.suggested);
                break;
            }
        }
    }

    static void DeliverKey(Key key) {
        switch (key) {
        case Key::Tab:
            PmInputChar(KC_VIRTUALKEY, 0, VK_TAB);
            break;
        case Key::BackTab:
            PmInputChar(KC_VIRTUALKEY | KC_SHIFT, 0, VK_BACKTAB);
            break;
        case Key::Enter:
            PmInputChar(KC_VIRTUALKEY, 0, VK_NEWLINE);
            break;
        case Key::Escape:
            PmInputChar(KC_VIRTUALKEY, 0, VK_ESC);
            break;
        }
    }

    // What the user typed becomes the entry field's window text, unless the
    // program has set another text since (the program's text then shows).
    void TakeTypedText(HWND hwnd) {
        const Window* w = Find(hwnd);
        Mirror* m = MirrorOf(hwnd);
        if (w == nullptr || m == nullptr || m->look.kind != ControlKind::Entry ||
            w->text != m->text)
            return;
        std::string typed = NativeText(m->native);
        if (typed == m->text)
            return;
        m->text = typed;
        WinSetWindowText(hwnd, typed.c_str());
    }

    // The dialog came onto a monitor with another DPI: the font for that DPI,
    // every window inside it moved and sized in proportion (the core tells
    // each its new size), and the dialog where Windows suggests.
    void ChangeDpi(HWND top, uint32_t dpi, const Box& suggested) {
        const Window* w = Find(top);
        Mirror* m = MirrorOf(top);
        uint32_t old = NativeDpi();
        if (w == nullptr || m == nullptr || dpi == 0 || dpi == old)
            return;
        NativeSetDpi(dpi);
        ScaleChildren(top, old, dpi);
        w = Find(top);
        if (w == nullptr)
            return;
        LONG cx = ScaleForDpi(w->cx, old, dpi), cy = ScaleForDpi(w->cy, old, dpi);
        Box area = NativeWorkArea();
        LONG x = w->x, y = w->y;
        if (suggested.cx > 0 && suggested.cy > 0) {
            // The suggested rectangle is the outer one: its bottom left corner
            // and the client area's lie together but for the frame's bottom
            // edge, which is left out.
            x = suggested.x - area.x;
            y = area.y + area.cy - (suggested.y + suggested.cy);
        }
        WinSetWindowPos(top, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
    }

    void ScaleChildren(HWND parent, uint32_t from, uint32_t to) {
        const Window* p = Find(parent);
        if (p == nullptr)
            return;
        std::vector<HWND> children = p->children;
        for (HWND child : children) {
            const Window* c = Find(child);
            if (c == nullptr)
                continue;
            WinSetWindowPos(child, 0, ScaleForDpi(c->x, from, to), ScaleForDpi(c->y, from, to),
                            ScaleForDpi(c->cx, from, to), ScaleForDpi(c->cy, from, to),
                            SWP_MOVE | SWP_SIZE);
            ScaleChildren(child, from, to);
        }
    }

    void Forget(HWND hwnd) {
        auto it = mirrors_.find(hwnd);
        if (it == mirrors_.end())
            return;
        if (it->second.native != 0) {
            if (it->second.native == focusSet_)
                focusSet_ = 0;
            pm::win32::NativeDestroy(it->second.native);
        }
        mirrors_.erase(it);
    }

    // While the core keeps the thread busy, the Win32 queue is read now and
    // then: the windows repaint, and Windows sees the program alive. The
    // input it brings is recorded for the next delivery.
    void KeepAlive() {
        Clock::time_point now = Clock::now();
        if (now - lastPump_ < kKeepAliveEvery)
            return;
        lastPump_ = now;
        NativePump(false);
    }

    std::map<HWND, Mirror> mirrors_;
    std::map<HWND, Paint> paints_;
    NativeWindow focusSet_ = 0;
    HWND sessionHold_ = 0; // the top-level window that holds off the end of the session
    std::string holdReason_;
    Clock::time_point lastPump_ = Clock::now();
};

Win32Backend* Current() {
    return dynamic_cast<Win32Backend*>(&Backend());
}

} // namespace

std::unique_ptr<PmBackend> MakeWin32Backend() {
    return std::make_unique<Win32Backend>();
}

} // namespace pm::win32

uintptr_t PmWin32NativeWindow(uintptr_t coreWindow) {
    pm::win32::Win32Backend* be = pm::win32::Current();
    return be != nullptr ? be->NativeOf(coreWindow) : 0;
}
