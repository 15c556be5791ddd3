// A top-level window of the core (a dialog) on screen: an FLTK window that
// shows the composition of the core window's surfaces and records the user's
// clicks, keys, pastes and close box for the core.
#ifndef UPRAVLO_PLATFORM_PM_FLTK_TOP_WINDOW_H
#define UPRAVLO_PLATFORM_PM_FLTK_TOP_WINDOW_H

#include <FL/Fl_Double_Window.H>

#include "platform/os2.h"

namespace pm::fltk {

class TopWindow : public Fl_Double_Window {
  public:
    TopWindow(HWND hwnd, int x, int y, int w, int h);
    HWND Handle() const { return hwnd_; }
    // Puts the window at (x, y), top left on the screen, with a size that
    // the user cannot change.
    void Place(int x, int y, int w, int h);
    // Shows the window and waits until it is on screen (a second at most: a
    // window manager may hold it back), so that its first picture is there
    // before the core goes on with work that may keep the thread busy.
    void ShowNow();

    void draw() override;
    int handle(int event) override;

  private:
    // The window is mapped on screen (drawing into it shows).
    bool Viewable();
    // Turns a key press into WM_CHAR's flags, character and virtual key.
    void RecordKeyPress();

    HWND hwnd_;
};

} // namespace pm::fltk

#endif
