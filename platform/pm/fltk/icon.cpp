// The program's icon (see icon.h).
#include "platform/pm/fltk/icon.h"

#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "platform/pm/program_icon_xpm.h"

namespace pm::fltk {
namespace {

Fl_Pixmap& IconPixmap() {
    // Built from the XPM data on the first call and kept for the rest of the program.
    static Fl_Pixmap pixmap(kProgramIconXpm);
    return pixmap;
}

} // namespace

void DrawProgramIcon(int x, int y, int w, int h) {
    Fl_Pixmap& icon = IconPixmap();
    fl_push_clip(x, y, w, h);
    // The icon is centred in the box. If it is larger than the box, the offset goes negative and
    // the clip cuts off its edges.
    icon.draw(x + (w - icon.w()) / 2, y + (h - icon.h()) / 2);
    fl_pop_clip();
}

void SetDefaultWindowIcon() {
    // Transparent pixels take the background colour; the window keeps its own copy, so this local
    // image may go.
    Fl_RGB_Image image(&IconPixmap(), FL_BACKGROUND_COLOR);
    Fl_Window::default_icon(&image); // keeps a copy
}

} // namespace pm::fltk
