// Choosing the backend with real windows: FLTK on the X display that $DISPLAY
// names, when it opens.
#include "platform/pm/display.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>

#include "platform/pm/fltk/fltk_backend.h"
#include "platform/pm/fltk/icon.h"

BOOL PmUseDisplayBackend(void) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return FALSE;
    // Opened here, where a failure is an answer; FLTK would end the program.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return FALSE;
    fl_open_display(display);
    Fl::scheme("gtk+");
    pm::fltk::SetDefaultWindowIcon();
    PmSetBackend(pm::fltk::MakeFltkBackend());
    return TRUE;
}

// Under AddressSanitizer: the memory that the display libraries keep for the
// life of the process (fontconfig's and Xft's font caches, Xlib's and FLTK's
// tables) is no leak of ours, and LeakSanitizer is told so. It lives here, in
// the file that every program with real windows links.
#if defined(__SANITIZE_ADDRESS__)
#define UPRAVLO_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UPRAVLO_LSAN 1
#endif
#endif

#ifdef UPRAVLO_LSAN
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libXft.so\n"
           "leak:libX11.so\n"
           "leak:libfltk.so\n";
}
#endif
