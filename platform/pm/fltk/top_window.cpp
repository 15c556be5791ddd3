// A top-level window of the core on screen (see top_window.h).
#include "platform/pm/fltk/top_window.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include "platform/pm/fltk/surfaces.h"
#include "platform/pm/fltk/user_input.h"
#include "platform/pm/pm.h"

namespace pm::fltk {
namespace {

// The window's close box is a request for the core, never a hide.
void CloseBox(Fl_Widget* w, void*) {
    RecordClose(static_cast<TopWindow*>(w)->Handle());
}

// VK_* of a key that WM_CHAR carries as a virtual key, or 0.
ULONG VirtualKey(int key, bool shift) {
    switch (key) {
    case FL_Tab:
        return shift ? VK_BACKTAB : VK_TAB;
    case FL_Enter:
        return VK_NEWLINE;
    case FL_KP_Enter:
        return VK_ENTER;
    case FL_Escape:
        return VK_ESC;
    case FL_BackSpace:
        return VK_BACKSPACE;
    case FL_Delete:
        return VK_DELETE;
    case FL_Left:
        return VK_LEFT;
    case FL_Right:
        return VK_RIGHT;
    case FL_Home:
        return VK_HOME;
    case FL_End:
        return VK_END;
    default:
        return 0;
    }
}

} // namespace

TopWindow::TopWindow(HWND hwnd, int x, int y, int w, int h)
    : Fl_Double_Window(x, y, w, h), hwnd_(hwnd) {
    end();
    callback(CloseBox);
    xclass("upravlo");
    size_range(w, h, w, h); // the layout has one size
}

void TopWindow::Place(int x, int y, int w, int h) {
    size_range(w, h, w, h);
    resize(x, y, w, h);
    force_position(1);
}

void TopWindow::ShowNow() {
    show();
    for (int i = 0; i < 100 && !Viewable(); ++i)
        Fl::wait(0.01);
    redraw();
    Fl::flush();
}

bool TopWindow::Viewable() {
    XWindowAttributes attrs;
    return shown() && XGetWindowAttributes(fl_display, fl_xid(this), &attrs) != 0 &&
           attrs.map_state == IsViewable;
}

void TopWindow::draw() {
    Composite(hwnd_);
}

int TopWindow::handle(int event) {
    // While a message box is up, the dialog behind it takes no input.
    bool blocked = Fl::modal() != nullptr && Fl::modal() != this;
    switch (event) {
    case FL_PUSH:
        if (!blocked && Fl::event_button() == FL_LEFT_MOUSE)
            RecordClick(hwnd_, Fl::event_x(), h() - 1 - Fl::event_y());
        return 1;
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOVE:
    case FL_ENTER:
    case FL_LEAVE:
    case FL_FOCUS:
    case FL_UNFOCUS:
    case FL_KEYUP:
        return 1;
    case FL_KEYDOWN:
        if (!blocked)
            RecordKeyPress();
        return 1;
    case FL_PASTE:
        if (!blocked && Fl::event_text() != nullptr)
            RecordPaste(std::string(Fl::event_text(), size_t(Fl::event_length())));
        return 1;
    default:
        return Fl_Double_Window::handle(event);
    }
}

void TopWindow::RecordKeyPress() {
    int key = Fl::event_key();
    int state = Fl::event_state();
    ULONG fs = 0;
    if ((state & FL_SHIFT) != 0)
        fs |= KC_SHIFT;
    if ((state & FL_CTRL) != 0)
        fs |= KC_CTRL;
    if ((state & FL_ALT) != 0)
        fs |= KC_ALT;
    if (ULONG vk = VirtualKey(key, (state & FL_SHIFT) != 0); vk != 0) {
        RecordKey(fs | KC_VIRTUALKEY, 0, vk);
        return;
    }
    if (key == ' ') {
        RecordKey(fs | KC_CHAR | KC_VIRTUALKEY, ' ', VK_SPACE);
        return;
    }
    if ((state & FL_CTRL) != 0 || (key == FL_Insert && (state & FL_SHIFT) != 0)) {
        if (key == 'v' || key == FL_Insert)
            Fl::paste(*this, 1); // the clipboard arrives as FL_PASTE
        return;
    }
    // Alt and a letter or digit: a mnemonic, which the dialog looks up.
    if ((state & FL_ALT) != 0) {
        if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9'))
            RecordKey(fs | KC_CHAR, ULONG(key), 0);
        return;
    }
    const char* text = Fl::event_text();
    for (int i = 0; text != nullptr && i < Fl::event_length(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= ' ' && c != 0x7F)
            RecordKey(fs | KC_CHAR, c, 0);
    }
}

} // namespace pm::fltk
