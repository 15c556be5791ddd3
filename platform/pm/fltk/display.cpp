// The display module's entry point: the FLTK backend on the X display that
// $DISPLAY names, when it opens.
#include "platform/pm/display_module.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include "platform/pm/fltk/fltk_backend.h"
#include "platform/pm/fltk/icon.h"

PmBackend* PmDisplayModuleOpen(void) {
    // Opened here, where a failure is an answer; FLTK would end the program.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    fl_open_display(display);
    Fl::scheme("gtk+");
    pm::fltk::SetDefaultWindowIcon();
    return pm::fltk::MakeFltkBackend().release();
}
