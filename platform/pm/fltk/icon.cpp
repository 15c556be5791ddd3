// The program's icon (see icon.h).
#include "platform/pm/fltk/icon.h"

#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

namespace pm::fltk {
namespace {

const char* const kIconXpm[] = {"32 32 7 1",
                                ". c None",
                                "D c #1B3C78",
                                "B c #3A74D0",
                                "b c #2E62B8",
                                "w c #FFFFFF",
                                "g c #F2C230",
                                "G c #B08A10",
                                "................................",
                                ".....DDDDDDDDDDDDDDDDDDDDDD.....",
                                "...DDBBBBBBBBBBBBBBBBBBBBBBDD...",
                                "..DDBBBBBBBBBBBBBBBBBBBBBBBBDD..",
                                "..DBBBBBBBBBBBBBBBBBBBBBBBBBBD..",
                                ".DBBBBBBBBBBBBBwwBBBBBBBBBBBBBD.",
                                ".DBBBBBBBBBBBBwwwwBBBBBBBBBBBBD.",
                                ".DBBBBBBBBBBBwwwwwwBBBBBBBBBBBD.",
                                ".DBBBBBBBBBBwwwwwwwwBBBBBBBBBBD.",
                                ".DBBBBBBBBBwwwwwwwwwwBBBBBBBBBD.",
                                ".DBBBBBBBBwwwwwwwwwwwwBBBBBBBBD.",
                                ".DBBBBBBBwwwwwwwwwwwwwwBBBBBBBD.",
                                ".DBBBBBBwwwwwwwwwwwwwwwwBBBBBBD.",
                                ".DBBBBBwwwwwwwwwwwwwwwwwwBBBBBD.",
                                ".DBBBBBBBBBBwwwwwwwwBBBBBBBBBBD.",
                                ".DBBBBBBBBBBwwwwwwwwBBBBBBBBBBD.",
                                ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                ".DbbbbbbbbbbbbbbbbbbbbbbbbbbbbD.",
                                ".DbbbbbbbbbbbbbbbbbbbbbbbbbbbbD.",
                                ".DbbbbbggggggggggggggggggbbbbbD.",
                                ".DbbbbbggggggggggggggggggbbbbbD.",
                                ".DbbbbbggggggggggggggggggbbbbbD.",
                                "..DbbbbGGGGGGGGGGGGGGGGGGbbbbD..",
                                "..DDbbbbbbbbbbbbbbbbbbbbbbbbDD..",
                                "...DDbbbbbbbbbbbbbbbbbbbbbbDD...",
                                ".....DDDDDDDDDDDDDDDDDDDDDD.....",
                                "................................"};

Fl_Pixmap& IconPixmap() {
    static Fl_Pixmap pixmap(kIconXpm);
    return pixmap;
}

} // namespace

void DrawProgramIcon(int x, int y, int w, int h) {
    Fl_Pixmap& icon = IconPixmap();
    fl_push_clip(x, y, w, h);
    icon.draw(x + (w - icon.w()) / 2, y + (h - icon.h()) / 2);
    fl_pop_clip();
}

void SetDefaultWindowIcon() {
    Fl_RGB_Image image(&IconPixmap(), FL_BACKGROUND_COLOR);
    Fl_Window::default_icon(&image); // keeps a copy
}

} // namespace pm::fltk
