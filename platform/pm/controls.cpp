// The predefined window classes: frame (dialogs), static text and icon, push
// button, entry field. Each paints itself through the backend and turns input
// into the messages of the old platform.
#include <algorithm>
#include <cstring>

#include "platform/pm/core.h"

namespace pm {
namespace {

constexpr size_t kMaxEntryText = 4095; // typed input stops here

// BM_CLICK posts WM_COMMAND (id; CMDSRC_PUSHBUTTON, mp1 = from the mouse) to the
// owner, unless the button is hidden or disabled; the result tells whether it did.
MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return nullptr;
    switch (msg) {
    case BM_CLICK:
        if (!w->visible || !w->enabled)
            return MRFROMLONG(FALSE);
        return MRFROMLONG(WinPostMsg(w->owner, WM_COMMAND, MPFROMSHORT(w->id),
                                     MPFROM2SHORT(CMDSRC_PUSHBUTTON, SHORT1FROMMP(mp1) != 0)));
    case WM_CHAR: {
        ULONG fs = SHORT1FROMMP(mp1);
        bool space = ((fs & KC_VIRTUALKEY) != 0 && SHORT2FROMMP(mp2) == VK_SPACE) ||
                     ((fs & KC_CHAR) != 0 && SHORT1FROMMP(mp2) == ' ');
        if (space && (fs & KC_KEYUP) == 0) {
            WinSendMsg(hwnd, BM_CLICK, MPFROMSHORT(FALSE), nullptr);
            return MRFROMLONG(TRUE);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_PAINT:
        PaintControl(*w);
        return nullptr;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Editing keys and printable characters change the text; the rest goes to the owner.
MRESULT EntryChar(Window& w, MPARAM mp1, MPARAM mp2) {
    ULONG fs = SHORT1FROMMP(mp1), ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
    if ((fs & KC_KEYUP) != 0 || !w.enabled)
        return nullptr;
    std::string& t = w.text;
    w.caret = std::min(w.caret, t.size());
    bool handled = true;
    if ((fs & KC_VIRTUALKEY) != 0 && vk != VK_SPACE) {
        switch (vk) {
        case VK_BACKSPACE:
            if (w.selectAll)
                t.clear(), w.caret = 0;
            else if (w.caret > 0)
                t.erase(--w.caret, 1);
            break;
        case VK_DELETE:
            if (w.selectAll)
                t.clear(), w.caret = 0;
            else if (w.caret < t.size())
                t.erase(w.caret, 1);
            break;
        case VK_LEFT:
            w.caret -= w.caret > 0 ? 1 : 0;
            break;
        case VK_RIGHT:
            w.caret += w.caret < t.size() ? 1 : 0;
            break;
        case VK_HOME:
            w.caret = 0;
            break;
        case VK_END:
            w.caret = t.size();
            break;
        default:
            handled = false;
        }
    } else if ((fs & KC_CHAR) != 0 && (fs & (KC_ALT | KC_CTRL)) == 0 && ch >= ' ' && ch != 0x7F &&
               ch < 0x100) {
        if (w.selectAll)
            t.clear(), w.caret = 0;
        if (t.size() < kMaxEntryText)
            t.insert(w.caret++, 1, char(ch));
    } else {
        handled = false;
    }
    if (!handled)
        return WinDefWindowProc(w.hwnd, WM_CHAR, mp1, mp2);
    w.selectAll = false;
    w.invalid = true;
    return MRFROMLONG(TRUE);
}

MRESULT EntryProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return nullptr;
    switch (msg) {
    case WM_CHAR:
        return EntryChar(*w, mp1, mp2);
    case WM_PAINT:
        PaintControl(*w);
        return nullptr;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- Painting ----

void Fill(HWND hwnd, LONG x0, LONG y0, LONG x1, LONG y1, LONG clr) {
    FillClipped(hwnd, x0, y0, x1, y1, clr);
}

void Outline(HWND hwnd, LONG cx, LONG cy, LONG clr) {
    Fill(hwnd, 0, 0, cx, 1, clr);
    Fill(hwnd, 0, cy - 1, cx, cy, clr);
    Fill(hwnd, 0, 0, 1, cy, clr);
    Fill(hwnd, cx - 1, 0, cx, cy, clr);
}

// Lines of `text` no wider than `width` (word-wrapped) or the one line.
std::vector<std::string> Lines(const std::string& text, LONG width, bool wrap) {
    if (!wrap)
        return {text};
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        std::string word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && Backend().TextWidth(candidate.data(), candidate.size()) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        i = end == std::string::npos ? text.size() : end + 1;
    }
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

// Text lines from the top (or centred vertically), left-aligned or centred.
void DrawLines(const Window& w, const std::string& text, bool wrap, bool hcenter, bool vcenter,
               LONG margin, LONG clr) {
    FONTMETRICS fm;
    Backend().FontMetrics(&fm);
    LONG lineH = std::max<LONG>(fm.lMaxBaselineExt, 1);
    std::vector<std::string> lines = Lines(text, w.cx - 2 * margin, wrap);
    LONG total = LONG(lines.size()) * lineH;
    LONG top = vcenter ? (w.cy + total) / 2 : w.cy;
    for (size_t i = 0; i < lines.size(); ++i) {
        LONG baseline = top - LONG(i + 1) * lineH + fm.lMaxDescender;
        if (baseline + fm.lMaxAscender < 0)
            break;
        LONG width = Backend().TextWidth(lines[i].data(), lines[i].size());
        LONG x = hcenter ? (w.cx - width) / 2 : margin;
        if (!lines[i].empty())
            Backend().DrawText(w.hwnd, x, baseline, lines[i].data(), lines[i].size(), clr);
    }
}

} // namespace

std::string StripMnemonic(const std::string& text, char* mnemonic) {
    std::string out;
    *mnemonic = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~' && i + 1 < text.size()) {
            if (text[i + 1] != '~' && *mnemonic == 0)
                *mnemonic = text[i + 1];
            ++i;
        }
        out += text[i];
    }
    return out;
}

// Frames and statics: they paint, and leave the rest to the default processing.
MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        if (Window* w = Find(hwnd))
            PaintControl(*w);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void RegisterControlClasses() {
    auto& classes = St().classes;
    if (classes.count(WC_FRAME) != 0)
        return;
    // Four bytes of window words: QWL_USER.
    classes[WC_FRAME] = Class{FrameProc, 0, 4};
    classes[WC_STATIC] = Class{FrameProc, 0, 4};
    classes[WC_BUTTON] = Class{ButtonProc, 0, 4};
    classes[WC_ENTRYFIELD] = Class{EntryProc, 0, 4};
}

// The look of the predefined classes: frames and statics in pale grey (the
// dialog's background), buttons with a black outline (two pixels for the
// default button) and a centred label, entry fields white with a dark outline.
// Disabled controls draw their text in dark grey.
void PaintControl(Window& w) {
    HWND hwnd = w.hwnd;
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    if (hps == 0)
        return;
    if (Backend().PaintControl(hwnd)) {
        WinEndPaint(hps);
        return;
    }
    LONG cx = w.cx, cy = w.cy;
    LONG textClr = w.enabled ? CLR_BLACK : CLR_DARKGRAY;
    char mnemonic = 0;
    if (w.cls == WC_FRAME) {
        Fill(hwnd, 0, 0, cx, cy, CLR_PALEGRAY);
        if ((w.style & FCF_DLGBORDER) != 0)
            Outline(hwnd, cx, cy, CLR_DARKGRAY);
    } else if (w.cls == WC_STATIC) {
        Fill(hwnd, 0, 0, cx, cy, CLR_PALEGRAY);
        if ((w.style & 0x000F) == SS_ICON) {
            LONG side = std::min(cx, cy);
            Fill(hwnd, 0, cy - side, side, cy, CLR_BLUE);
        } else {
            std::string text =
                (w.style & DT_MNEMONIC) != 0 ? StripMnemonic(w.text, &mnemonic) : w.text;
            DrawLines(w, text, (w.style & DT_WORDBREAK) != 0, (w.style & DT_CENTER) != 0,
                      (w.style & DT_VCENTER) != 0, 0, textClr);
        }
    } else if (w.cls == WC_BUTTON) {
        Fill(hwnd, 0, 0, cx, cy, CLR_PALEGRAY);
        Outline(hwnd, cx, cy, CLR_BLACK);
        if ((w.style & BS_DEFAULT) != 0 && cx > 2 && cy > 2)
            Fill(hwnd, 1, 1, cx - 1, 2, CLR_BLACK);
        DrawLines(w, StripMnemonic(w.text, &mnemonic), false, true, true, 0, textClr);
    } else if (w.cls == WC_ENTRYFIELD) {
        Fill(hwnd, 0, 0, cx, cy, CLR_WHITE);
        Outline(hwnd, cx, cy, CLR_DARKGRAY);
        DrawLines(w, w.text, false, false, true, 2, textClr);
        if (WinQueryFocus(HWND_DESKTOP) == hwnd) {
            LONG x = 2 + Backend().TextWidth(w.text.data(), std::min(w.caret, w.text.size()));
            Fill(hwnd, x, 1, x + 1, cy - 1, CLR_BLACK);
        }
    }
    WinEndPaint(hps);
}

} // namespace pm
