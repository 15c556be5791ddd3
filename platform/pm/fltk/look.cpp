// The look of the predefined controls on a display (see look.h).
#include "platform/pm/fltk/look.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "platform/pm/fltk/font.h"
#include "platform/pm/fltk/icon.h"

namespace pm::fltk {
namespace {

constexpr int kEntryMargin = 3; // the sunken border around an entry field's text
constexpr int kEntryInset = 2;  // text area from its left edge to the first character

struct Area {
    int x, y, w, h; // FLTK coordinates: top left, size
};

bool Focused(const Window& w) {
    return WinQueryFocus(HWND_DESKTOP) == w.hwnd;
}

Fl_Color TextColor(const Window& w) {
    return w.enabled ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR);
}

// One line of text with its baseline at y; the character at byte `mnemonic`
// (npos: none) is underlined.
void DrawLine(const std::string& line, int x, int baseline, size_t mnemonic) {
    fl_draw(line.data(), int(line.size()), x, baseline);
    if (mnemonic >= line.size())
        return;
    size_t end = mnemonic + 1;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        ++end;
    int x0 = x + int(fl_width(line.data(), int(mnemonic)));
    int x1 = x + int(fl_width(line.data(), int(end))) - 1;
    fl_xyline(x0, baseline + 1, x1);
}

// Text of a button or a DT_MNEMONIC static with its '~' markers removed, as the
// core reads them ("~~" is a plain tilde); *mnemonic is the byte offset of the
// first marked character in the result, or npos.
std::string WithoutMarker(const std::string& text, size_t* mnemonic) {
    std::string out;
    *mnemonic = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~' && i + 1 < text.size()) {
            if (text[i + 1] != '~' && *mnemonic == std::string::npos)
                *mnemonic = out.size();
            ++i;
        }
        out += text[i];
    }
    return out;
}

void DrawFrame(const Window& w, const Area& a) {
    fl_rectf(a.x, a.y, a.w, a.h, DialogBackground());
    // A dialog without a title bar has no decoration from the window manager.
    if ((w.style & FCF_DLGBORDER) != 0 && (w.style & FCF_TITLEBAR) == 0)
        fl_draw_box(FL_UP_FRAME, a.x, a.y, a.w, a.h, DialogBackground());
}

void DrawStatic(const Window& w, const Area& a, int roomBelow) {
    fl_rectf(a.x, a.y, a.w, a.h, DialogBackground());
    if ((w.style & 0x000F) == SS_ICON) {
        DrawProgramIcon(a.x, a.y, a.w, a.h);
        return;
    }
    size_t mnemonic = std::string::npos;
    std::string text = (w.style & DT_MNEMONIC) != 0 ? WithoutMarker(w.text, &mnemonic) : w.text;
    UseDialogFont();
    fl_color(TextColor(w));
    const FONTMETRICS& fm = DialogFontMetrics();
    std::vector<std::string> lines;
    if ((w.style & DT_WORDBREAK) != 0)
        lines = WrapLines(text, a.w);
    else if (!text.empty())
        lines.push_back(text);
    int lineH = int(fm.lMaxBaselineExt);
    int total = int(lines.size()) * lineH;
    int top = (w.style & DT_VCENTER) != 0 ? a.y + (a.h - total) / 2 : a.y;
    int height = a.h;
    if ((w.style & (DT_WORDBREAK | DT_VCENTER)) == DT_WORDBREAK && total > a.h)
        height = std::min(total, a.h + std::max(roomBelow, 0));
    fl_push_clip(a.x, a.y, a.w, height);
    size_t offset = 0; // bytes of `text` before the current line
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        int width = DialogTextWidth(line.data(), line.size());
        int x = (w.style & DT_CENTER) != 0 ? a.x + (a.w - width) / 2 : a.x;
        size_t at = text.find(line, offset);
        size_t mark = mnemonic != std::string::npos && at != std::string::npos && mnemonic >= at &&
                              mnemonic < at + line.size()
                          ? mnemonic - at
                          : std::string::npos;
        DrawLine(line, x, top + int(i) * lineH + int(fm.lMaxAscender), mark);
        if (at != std::string::npos)
            offset = at + line.size();
    }
    fl_pop_clip();
}

void DrawButton(const Window& w, const Area& a) {
    fl_rectf(a.x, a.y, a.w, a.h, DialogBackground());
    bool isDefault = (w.style & BS_DEFAULT) != 0;
    if (isDefault) // a dark rim marks the button that Enter presses
        fl_rect(a.x, a.y, a.w, a.h, FL_DARK3);
    int inset = isDefault ? 1 : 0;
    Fl_Color face = w.enabled ? FL_BACKGROUND_COLOR : fl_inactive(FL_BACKGROUND_COLOR);
    fl_draw_box(FL_UP_BOX, a.x + inset, a.y + inset, a.w - 2 * inset, a.h - 2 * inset, face);

    size_t mnemonic = std::string::npos;
    std::string label = WithoutMarker(w.text, &mnemonic);
    UseDialogFont();
    fl_color(TextColor(w));
    const FONTMETRICS& fm = DialogFontMetrics();
    int width = DialogTextWidth(label.data(), label.size());
    int baseline = a.y + (a.h - int(fm.lMaxBaselineExt)) / 2 + int(fm.lMaxAscender);
    fl_push_clip(a.x + 2, a.y + 2, a.w - 4, a.h - 4);
    DrawLine(label, a.x + (a.w - width) / 2, baseline, mnemonic);
    fl_pop_clip();
    if (Focused(w) && w.enabled) {
        fl_color(FL_DARK2);
        fl_line_style(FL_DOT);
        fl_rect(a.x + 3 + inset, a.y + 3 + inset, a.w - 6 - 2 * inset, a.h - 6 - 2 * inset);
        fl_line_style(0);
    }
}

// The text area is the control's own area; the sunken border lies around it.
void DrawEntry(const Window& w, const Area& a) {
    int m = LookMargin(w);
    fl_draw_box(FL_DOWN_BOX, a.x - m, a.y - m, a.w + 2 * m, a.h + 2 * m, FL_BACKGROUND2_COLOR);
    fl_rectf(a.x - m + 2, a.y - m + 2, a.w + 2 * m - 4, a.h + 2 * m - 4, FL_BACKGROUND2_COLOR);

    const std::string& text = w.text;
    size_t caret = std::min(w.caret, text.size());
    bool focused = Focused(w) && w.enabled;
    UseDialogFont();
    const FONTMETRICS& fm = DialogFontMetrics();
    // With the focus, scrolled sideways just enough that the caret stays in
    // view; without it, the text shows from its start.
    int room = std::max(a.w - 2 * kEntryInset, 1);
    int caretX = DialogTextWidth(text.data(), caret);
    int scroll = focused ? std::max(caretX - room + 1, 0) : 0;
    int x = a.x + kEntryInset - scroll;
    int baseline = a.y + (a.h - int(fm.lMaxBaselineExt)) / 2 + int(fm.lMaxAscender);

    fl_push_clip(a.x, a.y, a.w, a.h);
    bool selected = focused && w.selectAll && !text.empty();
    if (selected) { // the next character replaces the whole text
        int width = DialogTextWidth(text.data(), text.size());
        fl_rectf(x, a.y, width, a.h, FL_SELECTION_COLOR);
        fl_color(fl_contrast(FL_FOREGROUND_COLOR, FL_SELECTION_COLOR));
    } else {
        fl_color(TextColor(w));
    }
    fl_draw(text.data(), int(text.size()), x, baseline);
    if (focused && !selected) {
        fl_color(FL_FOREGROUND_COLOR);
        fl_yxline(x + caretX, a.y, a.y + a.h - 1);
    }
    fl_pop_clip();
}

} // namespace

Fl_Color DialogBackground() {
    return FL_BACKGROUND_COLOR;
}

int LookMargin(const Window& w) {
    return w.cls == WC_ENTRYFIELD && (w.style & ES_MARGIN) != 0 ? kEntryMargin : 0;
}

bool DrawLook(const Window& w, int x, int y, int roomBelow) {
    Area a{x, y, int(std::min<LONG>(w.cx, 32767)), int(std::min<LONG>(w.cy, 32767))};
    if (w.cls == WC_FRAME)
        DrawFrame(w, a);
    else if (w.cls == WC_STATIC)
        DrawStatic(w, a, roomBelow);
    else if (w.cls == WC_BUTTON)
        DrawButton(w, a);
    else if (w.cls == WC_ENTRYFIELD)
        DrawEntry(w, a);
    else
        return false;
    return true;
}

} // namespace pm::fltk
