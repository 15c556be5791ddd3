// The backend of the window system with real windows (FLTK on X11).
//
// Each top-level window of the core (a dialog) is an FLTK window placed where
// the core puts it (the core's origin is the work area's lower left corner,
// FLTK's its top left). What it shows is put together from its windows
// (surfaces.h): the predefined controls drawn from their records, the other
// windows from what their last paint drew. The end of a paint that changed a
// window's picture puts its top-level window together on screen at once, so
// that a gauge that paints while the thread is busy moves with every
// position; a paint that repeats the drawing calls of the last one costs
// nothing more.
//
// The user's input is only recorded while FLTK handles events (user_input.h);
// the core receives it when it waits for input (WaitForInput) or peeks at its
// queue (PollInput). While the core is busy, the end of a paint also lets
// FLTK read the display's events now and then, so that the windows are
// redrawn and the window manager sees the program alive.
#include "platform/pm/fltk/fltk_backend.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/pm/core.h"
#include "platform/pm/fltk/font.h"
#include "platform/pm/fltk/look.h"
#include "platform/pm/fltk/message_box.h"
#include "platform/pm/fltk/surfaces.h"
#include "platform/pm/fltk/top_window.h"
#include "platform/pm/fltk/user_input.h"

namespace pm::fltk {
namespace {

constexpr double kWaitSeconds = 0.5;                  // one wait for input, at most
constexpr std::chrono::milliseconds kEventsEvery{50}; // while busy: events read this often

struct WorkArea {
    int x = 0, y = 0, w = 0, h = 0;
};

WorkArea Screen() {
    WorkArea a;
    Fl::screen_work_area(a.x, a.y, a.w, a.h, 0);
    return a;
}

Fl_Cursor CursorOf(LONG shape, BOOL visible) {
    if (!visible)
        return FL_CURSOR_NONE;
    switch (shape) {
    case SPTR_WAIT:
        return FL_CURSOR_WAIT;
    case SPTR_TEXT:
        return FL_CURSOR_INSERT;
    default:
        return FL_CURSOR_DEFAULT;
    }
}

class FltkBackend : public PmBackend {
  public:
    void ScreenSize(LONG* pcx, LONG* pcy) override {
        WorkArea a = Screen();
        *pcx = a.w;
        *pcy = a.h;
    }

    void FontMetrics(FONTMETRICS* pfm) override { *pfm = DialogFontMetrics(); }

    LONG TextWidth(const char* pch, size_t cch) override { return DialogTextWidth(pch, cch); }

    // The FLTK window is made when the window is first shown: only then are
    // its frame flags (title bar or none) known.
    void NativeDestroy(HWND hwnd) override { tops_.erase(hwnd); }

    void NativeShow(HWND hwnd, BOOL fShow) override {
        if (!fShow) {
            if (auto it = tops_.find(hwnd); it != tops_.end())
                it->second->hide();
            Fl::flush();
            return;
        }
        const Window* w = Find(hwnd);
        if (w == nullptr)
            return;
        TopWindow& top = Top(*w);
        if (!top.shown()) {
            if ((w->style & FCF_TITLEBAR) == 0)
                top.clear_border();
            top.ShowNow();
            top.cursor(cursor_);
        }
        Present(hwnd);
    }

    void NativeGeometry(HWND hwnd) override {
        const Window* w = Find(hwnd);
        if (w != nullptr && tops_.count(hwnd) != 0)
            Place(*tops_[hwnd], *w);
    }

    void NativeTitle(HWND hwnd) override {
        const Window* w = Find(hwnd);
        if (w != nullptr && tops_.count(hwnd) != 0)
            tops_[hwnd]->copy_label(w->text.c_str());
    }

    void BeginPaint(HWND hwnd) override { paints_[hwnd] = Paint{}; }

    void EndPaint(HWND hwnd) override {
        auto it = paints_.find(hwnd);
        if (it == paints_.end())
            return;
        Paint paint = std::move(it->second);
        paints_.erase(it);
        if (!paint.lookDrawn && DrawOps(hwnd, std::move(paint.ops)))
            Present(hwnd);
        KeepAlive();
    }

    void FillRect(HWND hwnd, const RECTL& rcl, LONG clr) override {
        DrawOp op;
        op.x0 = rcl.xLeft;
        op.y0 = rcl.yBottom;
        op.x1 = rcl.xRight;
        op.y1 = rcl.yTop;
        op.clr = clr;
        Record(hwnd, std::move(op));
    }

    void DrawText(HWND hwnd, LONG x, LONG y, const char* pch, size_t cch, LONG clr) override {
        DrawOp op;
        op.isText = true;
        op.x0 = x;
        op.y0 = y;
        op.text.assign(pch, cch);
        op.clr = clr;
        Record(hwnd, std::move(op));
    }

    // A control is drawn from its record whenever its window is put together
    // (surfaces.h); its paint asks for that.
    BOOL PaintControl(HWND hwnd) override {
        if (Find(hwnd) == nullptr)
            return FALSE;
        Damage(hwnd);
        paints_[hwnd].lookDrawn = true;
        return TRUE;
    }

    void WindowDestroyed(HWND hwnd) override {
        DropSurface(hwnd);
        paints_.erase(hwnd);
    }

    // FALSE when no window is shown: then no input can come.
    BOOL WaitForInput() override {
        if (!HasRecordedInput()) {
            if (Fl::first_window() == nullptr)
                return FALSE;
            Fl::wait(kWaitSeconds);
        }
        DeliverRecordedInput();
        return TRUE;
    }

    void PollInput() override {
        Fl::check();
        lastEvents_ = Clock::now();
        DeliverRecordedInput();
    }

    ULONG MessageBox(PCSZ pszText, PCSZ pszCaption, ULONG flStyle) override {
        return RunMessageBox(pszText, pszCaption, flStyle);
    }

    void SetPointer(LONG shape, BOOL visible) override {
        cursor_ = CursorOf(shape, visible);
        for (auto& [hwnd, top] : tops_)
            if (top->shown())
                top->cursor(cursor_);
        Fl::flush(); // the work that follows may keep the thread busy
    }

  private:
    using Clock = std::chrono::steady_clock;

    // The drawing calls of a paint in progress, or the note that a control's
    // look was drawn.
    struct Paint {
        std::vector<DrawOp> ops;
        bool lookDrawn = false;
    };

    void Record(HWND hwnd, DrawOp op) {
        auto it = paints_.find(hwnd);
        if (it != paints_.end()) {
            it->second.ops.push_back(std::move(op));
            return;
        }
        // Drawn outside a paint: on screen at once, on top of what is there.
        std::vector<DrawOp> ops{std::move(op)};
        ForgetOps(hwnd);
        if (DrawOps(hwnd, std::move(ops)))
            Present(hwnd);
        ForgetOps(hwnd);
    }

    TopWindow& Top(const Window& w) {
        auto it = tops_.find(w.hwnd);
        if (it == tops_.end()) {
            Fl_Group::current(nullptr); // a new window belongs to no other
            auto top = std::make_unique<TopWindow>(w.hwnd, 0, 0, std::max<int>(w.cx, 1),
                                                   std::max<int>(w.cy, 1));
            top->copy_label(w.text.c_str());
            it = tops_.emplace(w.hwnd, std::move(top)).first;
        }
        Place(*it->second, w);
        return *it->second;
    }

    // The core's position and size, its origin at the work area's lower left.
    static void Place(TopWindow& top, const Window& w) {
        WorkArea a = Screen();
        int cx = std::max<int>(w.cx, 1), cy = std::max<int>(w.cy, 1);
        int64_t x = int64_t(a.x) + w.x;
        int64_t y = int64_t(a.y) + a.h - w.y - cy;
        top.Place(int(std::clamp<int64_t>(x, -32768, 32767)),
                  int(std::clamp<int64_t>(y, -32768, 32767)), cx, cy);
    }

    // The top-level window of hwnd is to be put together again, the next time
    // FLTK draws (before it waits, or at Fl::flush).
    void Damage(HWND hwnd) {
        auto it = tops_.find(TopLevelOf(hwnd));
        if (it != tops_.end() && it->second->shown())
            it->second->redraw();
    }

    // Puts the top-level window of hwnd together on screen now.
    void Present(HWND hwnd) {
        Damage(hwnd);
        Fl::flush();
    }

    // While the core keeps the thread busy: the windows show their controls as
    // they are now, and FLTK reads the display's events, now and then.
    void KeepAlive() {
        Clock::time_point now = Clock::now();
        if (now - lastEvents_ < kEventsEvery)
            return;
        lastEvents_ = now;
        for (auto& [hwnd, top] : tops_)
            if (top->shown())
                top->redraw();
        Fl::check();
    }

    std::map<HWND, std::unique_ptr<TopWindow>> tops_;
    std::map<HWND, Paint> paints_;
    Fl_Cursor cursor_ = FL_CURSOR_DEFAULT;
    Clock::time_point lastEvents_ = Clock::now();
};

} // namespace

std::unique_ptr<PmBackend> MakeFltkBackend() {
    return std::make_unique<FltkBackend>();
}

} // namespace pm::fltk
