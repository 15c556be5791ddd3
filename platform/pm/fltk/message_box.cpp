// The modal message box on a display (see message_box.h).
//
//   +--------------------------------------------+
//   | (icon)  text, word-wrapped                 |
//   |         ...                                |
//   |                        [  OK  ] [ Cancel ] |
//   +--------------------------------------------+
#include "platform/pm/fltk/message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pm/fltk/font.h"
#include "platform/pm/pm.h"

namespace pm::fltk {
namespace {

// The layout sizes are in pixels.
constexpr int kPad = 16; // around the contents
constexpr int kIconSide = 32;
constexpr int kTextMaxWidth = 360;
constexpr int kButtonW = 88, kButtonH = 28, kButtonGap = 8;

// MB_* icon bits (0x00F0) of the style.
enum class Icon { NoIcon, Question, Warning, Information, Error };

Icon IconOf(ULONG flStyle) {
    // Only the style's icon bits are used; any value that is not listed gives no icon.
    switch (flStyle & 0x00F0) {
    case 0x0010:
        return Icon::Question;
    case MB_ICONEXCLAMATION:
        return Icon::Warning;
    case MB_INFORMATION:
        return Icon::Information;
    case MB_ICONHAND:
        return Icon::Error;
    default:
        return Icon::NoIcon;
    }
}

struct Choice {
    const char* label;
    ULONG answer;
};

// The buttons of the style, the one that Enter presses first, and the answer
// that Escape gives.
std::vector<Choice> ChoicesOf(ULONG flStyle, ULONG* escapeAnswer) {
    // The low four bits choose the buttons; any value other than these two gives a single OK.
    switch (flStyle & 0x000F) {
    case MB_OKCANCEL:
        *escapeAnswer = MBID_CANCEL;
        return {{"OK", MBID_OK}, {"Cancel", MBID_CANCEL}};
    case MB_YESNO:
        *escapeAnswer = MBID_NO;
        return {{"Yes", MBID_YES}, {"No", MBID_NO}};
    default:
        *escapeAnswer = MBID_OK;
        return {{"OK", MBID_OK}};
    }
}

// The symbol of the icon: a disc (or, for a warning, a triangle) with a mark.
class IconBox : public Fl_Widget {
  public:
    IconBox(int x, int y, Icon icon) : Fl_Widget(x, y, kIconSide, kIconSide), icon_(icon) {}

    void draw() override {
        if (icon_ == Icon::NoIcon)
            return;
        // The centre of the square, used to place the cross and the mark.
        int cx = x() + w() / 2, cy = y() + h() / 2;
        const char* mark = "i";
        if (icon_ == Icon::Warning) {
            fl_color(fl_rgb_color(0xF2, 0xC2, 0x30));
            // The triangle's apex is at the top centre, and its base is 2 pixels above the bottom
            // edge.
            fl_polygon(cx, y(), x() + w() - 1, y() + h() - 2, x(), y() + h() - 2);
            fl_color(fl_rgb_color(0x80, 0x60, 0x00));
            fl_loop(cx, y(), x() + w() - 1, y() + h() - 2, x(), y() + h() - 2);
            mark = "!";
        } else {
            Fl_Color disc = icon_ == Icon::Error ? fl_rgb_color(0xD0, 0x20, 0x20)
                                                 : fl_rgb_color(0x2E, 0x62, 0xB8);
            fl_color(disc);
            fl_pie(x(), y(), w(), h(), 0, 360);
            fl_color(fl_darker(disc));
            fl_arc(x(), y(), w(), h(), 0, 360);
            mark = icon_ == Icon::Question ? "?" : "i";
        }
        fl_color(FL_WHITE);
        if (icon_ == Icon::Error) { // a white cross
            fl_line_style(FL_SOLID | FL_CAP_ROUND, 4);
            fl_line(cx - 7, cy - 7, cx + 7, cy + 7);
            fl_line(cx - 7, cy + 7, cx + 7, cy - 7);
            fl_line_style(0);
            return;
        }
        fl_color(icon_ == Icon::Warning ? FL_BLACK : FL_WHITE);
        fl_font(FL_HELVETICA_BOLD, 20);
        int mw = int(fl_width(mark));
        // The mark is centred horizontally. Its baseline is 7 pixels below the centre on a disc
        // and 12 pixels below it on the triangle.
        fl_draw(mark, cx - mw / 2, cy + (icon_ == Icon::Warning ? 12 : 7));
    }

  private:
    Icon icon_;
};

// The text, line by line in the dialog font (no symbol or '&' handling).
class TextBox : public Fl_Widget {
  public:
    TextBox(int x, int y, int w, int h, std::vector<std::string> lines)
        : Fl_Widget(x, y, w, h), lines_(std::move(lines)) {}

    void draw() override {
        UseDialogFont();
        fl_color(FL_FOREGROUND_COLOR);
        const FONTMETRICS& fm = DialogFontMetrics();
        for (size_t i = 0; i < lines_.size(); ++i)
            fl_draw(lines_[i].data(), int(lines_[i].size()), x(),
                    y() + int(i) * int(fm.lMaxBaselineExt) + int(fm.lMaxAscender));
    }

  private:
    std::vector<std::string> lines_;
};

// Shared by every button's callback and the window's callback. The wait loop in RunMessageBox
// reads it.
struct BoxState {
    ULONG answer = 0;
    bool done = false;
};

// Each button gets its own record, so one callback function can give different answers.
struct ButtonData {
    BoxState* state;
    ULONG answer;
};

void Pressed(Fl_Widget*, void* p) {
    auto* data = static_cast<ButtonData*>(p);
    // Setting done ends the wait loop in RunMessageBox.
    data->state->answer = data->answer;
    data->state->done = true;
}

// Width of the widest line, in pixels.
int WidestLine(const std::vector<std::string>& lines) {
    int widest = 0;
    for (const std::string& line : lines)
        widest = std::max<int>(widest, DialogTextWidth(line.data(), line.size()));
    return widest;
}

} // namespace

ULONG RunMessageBox(PCSZ pszText, PCSZ pszCaption, ULONG flStyle) {
    ULONG escapeAnswer = MBID_OK;
    std::vector<Choice> choices = ChoicesOf(flStyle, &escapeAnswer);
    Icon icon = IconOf(flStyle);
    // A null text is treated as empty, which gives no lines.
    std::vector<std::string> lines = WrapLines(pszText != nullptr ? pszText : "", kTextMaxWidth);
    const FONTMETRICS& fm = DialogFontMetrics();

    int textX = kPad + (icon != Icon::NoIcon ? kIconSide + kPad : 0);
    // At least 1 pixel, so a box with no text still has a text widget of some height.
    int textH = std::max<int>(int(lines.size()) * int(fm.lMaxBaselineExt), 1);
    // Example: two buttons give 2 * 88 + 8 = 184 pixels.
    int buttonsW = int(choices.size()) * kButtonW + int(choices.size() - 1) * kButtonGap;
    // Example: with no icon and a widest line of 200 pixels, max(16 + 200 + 16, 184 + 32) = 232.
    int width = std::max(textX + WidestLine(lines) + kPad, buttonsW + 2 * kPad);
    int contentH = std::max(textH, icon != Icon::NoIcon ? kIconSide : 0);
    // Example: three lines of 15 pixels and no icon give 16 + 45 + 16 + 28 + 16 = 121.
    int height = kPad + contentH + kPad + kButtonH + kPad;

    int sx = 0, sy = 0, sw = 0, sh = 0;
    // The box is centred in the work area of screen 0.
    Fl::screen_work_area(sx, sy, sw, sh, 0);
    // Clears the current group so that the new window is not added to a group left open elsewhere.
    Fl_Group::current(nullptr);
    Fl_Window win(sx + (sw - width) / 2, sy + (sh - height) / 2, width, height);
    win.box(FL_UP_BOX); // an edge of its own where no window manager frames it
    win.copy_label(pszCaption != nullptr ? pszCaption : "");
    win.xclass("upravlo");
    win.set_modal();
    BoxState state;
    state.answer = escapeAnswer;
    ButtonData escapeData{&state, escapeAnswer};
    // The answer is preset to the cancelling answer, so closing the window in any way yields it.
    win.callback(Pressed, &escapeData); // Escape and the close box

    // The window owns its widgets and deletes them with itself.
    new IconBox(kPad, kPad, icon);
    // The text is centred vertically against the icon when the icon is the taller of the two.
    int textY = kPad + std::max(0, (contentH - textH) / 2);
    new TextBox(textX, textY, width - textX - kPad, textH, lines);
    // Sized once before the loop and never resized, so the &data[i] pointers given to the
    // callbacks stay valid until the function returns.
    std::vector<ButtonData> data(choices.size());
    Fl_Button* first = nullptr;
    int bx = width - kPad - buttonsW, by = height - kPad - kButtonH;
    for (size_t i = 0; i < choices.size(); ++i) {
        int x = bx + int(i) * (kButtonW + kButtonGap);
        // Only the first button is a return button, so Enter presses it.
        Fl_Button* b = i == 0 ? new Fl_Return_Button(x, by, kButtonW, kButtonH)
                              : new Fl_Button(x, by, kButtonW, kButtonH);
        // label keeps the pointer without copying it; the string literals live for the whole
        // program.
        b->label(choices[i].label);
        b->labelsize(Fl_Fontsize(fm.lEmHeight));
        data[i] = ButtonData{&state, choices[i].answer};
        b->callback(Pressed, &data[i]);
        if (i == 0)
            first = b;
    }
    win.end();

    win.show();
    // The X window must exist and be mapped before its input focus can be set.
    win.wait_for_expose();
    // The box takes the keyboard even where no window manager hands it over.
    XSetInputFocus(fl_display, fl_xid(&win), RevertToParent, CurrentTime);
    first->take_focus();
    // The loop also ends if the window is hidden without any callback firing.
    while (!state.done && win.shown())
        Fl::wait();
    win.hide();
    // Flushes the display so the window is gone before the caller goes on.
    Fl::flush();
    return state.answer;
}

} // namespace pm::fltk
