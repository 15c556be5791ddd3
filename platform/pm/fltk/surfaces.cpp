// What the windows of a top-level window show, put together (see surfaces.h).
#include "platform/pm/fltk/surfaces.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/pm/fltk/font.h"
#include "platform/pm/fltk/look.h"

// FLTK's offscreen macros name X11's Window, which pm::Window would hide.
static void DrawIntoOffscreen(Fl_Offscreen pixmap, const std::function<void()>& draw) {
    fl_begin_offscreen(pixmap);
    draw();
    fl_end_offscreen();
}

namespace pm::fltk {
namespace {

struct Surface {
    Fl_Offscreen pixmap = 0;
    int w = 0, h = 0;      // the pixmap's size
    bool drawn = false;    // something was drawn since the pixmap was made
    bool opsKnown = false; // `lastOps` is what the pixmap shows
    std::vector<DrawOp> lastOps;
};

std::map<HWND, Surface>& Surfaces() {
    static std::map<HWND, Surface> surfaces;
    return surfaces;
}

void Release(Surface& s) {
    if (s.pixmap != 0)
        fl_delete_offscreen(s.pixmap);
    s = Surface{};
}

// A coordinate as X11 can take it (16 bits); anything beyond lies off the surface.
int Coord(int64_t v) {
    return int(std::clamp<int64_t>(v, -32768, 32767));
}

Fl_Color ColorOf(LONG clr) {
    if (clr == CLR_PALEGRAY)
        return DialogBackground();
    ULONG rgb = PmColorToRgb(clr);
    return fl_rgb_color(uchar(rgb >> 16), uchar(rgb >> 8), uchar(rgb));
}

// The surface at the window's present size, made or remade (blank) as needed;
// null for a window of no size.
Surface* Sized(const Window& w) {
    Surface& s = Surfaces()[w.hwnd];
    if (w.cx <= 0 || w.cy <= 0) {
        Release(s);
        return nullptr;
    }
    int width = int(std::min<LONG>(w.cx, 32767)), height = int(std::min<LONG>(w.cy, 32767));
    if (s.pixmap == 0 || s.w != width || s.h != height) {
        Release(s);
        s.pixmap = fl_create_offscreen(width, height);
        s.w = width;
        s.h = height;
        DrawIntoOffscreen(s.pixmap, [&] { fl_rectf(0, 0, width, height, DialogBackground()); });
    }
    return &s;
}

bool IsControl(const Window& w) {
    return w.cls == WC_FRAME || w.cls == WC_STATIC || w.cls == WC_BUTTON || w.cls == WC_ENTRYFIELD;
}

// Pixels under child c of `parent` that no other shown child takes (down to
// the parent's bottom edge, less a small gap), for a word-wrapped static text
// that needs more lines than its area holds.
int RoomBelow(const Window& parent, const Window& c) {
    constexpr int64_t kGap = 2;
    if (c.cls != WC_STATIC || (c.style & DT_WORDBREAK) == 0)
        return 0;
    int64_t limit = 0; // the highest edge below c that the text must stay above
    for (HWND h : parent.children) {
        const Window* s = Find(h);
        if (s == nullptr || s == &c || !s->visible)
            continue;
        bool besides = int64_t(s->x) + s->cx <= c.x || int64_t(c.x) + c.cx <= s->x;
        if (besides || s->y >= c.y)
            continue;
        limit = std::max(limit, std::min(int64_t(s->y) + s->cy, int64_t(c.y)));
    }
    return int(std::clamp<int64_t>(int64_t(c.y) - limit - kGap, 0, 32767));
}

// Draws window w, its own area's top left corner at (x, y), and its shown
// children, each clipped to w and w's ancestors.
void DrawTree(const Window& w, int x, int y, int roomBelow) {
    if (IsControl(w)) {
        DrawLook(w, x, y, roomBelow);
    } else if (auto it = Surfaces().find(w.hwnd); it != Surfaces().end()) {
        const Surface& s = it->second;
        if (s.drawn && s.w == w.cx && s.h == w.cy)
            fl_copy_offscreen(x, y, s.w, s.h, s.pixmap, 0, 0);
    }
    fl_push_clip(x, y, int(std::min<LONG>(w.cx, 32767)), int(std::min<LONG>(w.cy, 32767)));
    for (HWND h : w.children) {
        const Window* c = Find(h);
        if (c == nullptr || !c->visible)
            continue;
        // The child's top edge, counted down from w's top edge.
        DrawTree(*c, Coord(int64_t(x) + c->x), Coord(int64_t(y) + w.cy - c->y - c->cy),
                 RoomBelow(w, *c));
    }
    fl_pop_clip();
}

} // namespace

bool DrawOps(HWND hwnd, std::vector<DrawOp> ops) {
    const Window* w = Find(hwnd);
    if (w == nullptr)
        return false;
    auto it = Surfaces().find(hwnd);
    if (it != Surfaces().end() && it->second.opsKnown && it->second.lastOps == ops &&
        it->second.w == w->cx && it->second.h == w->cy)
        return false;
    Surface* s = Sized(*w);
    if (s == nullptr)
        return false;
    int64_t cy = w->cy;
    DrawIntoOffscreen(s->pixmap, [&] {
        for (const DrawOp& op : ops) {
            fl_color(ColorOf(op.clr));
            if (op.isText) {
                UseDialogFont();
                fl_draw(op.text.data(), int(op.text.size()), Coord(op.x0), Coord(cy - op.y0));
            } else {
                fl_rectf(Coord(op.x0), Coord(cy - op.y1), Coord(int64_t(op.x1) - op.x0),
                         Coord(int64_t(op.y1) - op.y0));
            }
        }
    });
    s->drawn = true;
    s->lastOps = std::move(ops);
    s->opsKnown = true;
    return true;
}

void ForgetOps(HWND hwnd) {
    auto it = Surfaces().find(hwnd);
    if (it != Surfaces().end()) {
        it->second.opsKnown = false;
        it->second.lastOps.clear();
    }
}

void Composite(HWND top) {
    const Window* w = Find(top);
    if (w == nullptr)
        return;
    fl_rectf(0, 0, int(std::min<LONG>(w->cx, 32767)), int(std::min<LONG>(w->cy, 32767)),
             DialogBackground());
    DrawTree(*w, 0, 0, 0);
}

void DropSurface(HWND hwnd) {
    auto it = Surfaces().find(hwnd);
    if (it == Surfaces().end())
        return;
    Release(it->second);
    Surfaces().erase(it);
}

} // namespace pm::fltk
