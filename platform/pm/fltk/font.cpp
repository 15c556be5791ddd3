// The dialog font of the FLTK backend (see font.h).
#include "platform/pm/fltk/font.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pm::fltk {
namespace {

// One face and size serve every dialog drawing call through UseDialogFont; the size is also
// reported as the font's em height.
constexpr Fl_Font kFace = FL_HELVETICA; // a sans-serif face through fontconfig
constexpr Fl_Fontsize kSize = 12;

// Length of the UTF-8 sequence that starts at text[i] (1 for a stray byte).
size_t CharLength(const std::string& text, size_t i) {
    // Counts the byte at i plus the continuation bytes (10xxxxxx) that follow it. A two-byte
    // sequence such as 0xC3 0xA9 gives 2; a lone continuation byte still gives at least 1.
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

LONG Width(const std::string& s) {
    return DialogTextWidth(s.data(), s.size());
}

// Breaks one paragraph (no line breaks in it) into lines.
void WrapParagraph(const std::string& para, LONG width, std::vector<std::string>& lines) {
    std::string line;
    size_t i = 0;
    while (i < para.size()) {
        size_t wordStart = para.find_first_not_of(' ', i);
        if (wordStart == std::string::npos)
            break;
        size_t wordEnd = std::min(para.find(' ', wordStart), para.size());
        // The blanks before the word are kept only when the word joins the current line, so a line
        // that starts after a break never begins with them.
        std::string gap = para.substr(i, wordStart - i);
        std::string word = para.substr(wordStart, wordEnd - wordStart);
        i = wordEnd;
        // An empty line takes no word here, so the first word of each line always goes through the
        // width check below.
        if (!line.empty() && Width(line + gap + word) <= width) {
            line += gap + word;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        line.clear();
        // A word wider than a line goes on as many lines as it needs.
        while (Width(word) > width) {
            size_t cut = 0;
            while (cut < word.size()) {
                size_t next = cut + CharLength(word, cut);
                // The first character is always taken, even if it alone is wider than the line, so
                // each piece holds at least one character and the loop always moves on.
                if (cut > 0 && Width(word.substr(0, next)) > width)
                    break;
                cut = next;
            }
            // Only a single character wider than the line reaches here; it stays as one over-wide
            // line.
            if (cut >= word.size())
                break;
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line = word;
    }
    if (!line.empty())
        lines.push_back(line);
}

} // namespace

void UseDialogFont() {
    fl_font(kFace, kSize);
}

const FONTMETRICS& DialogFontMetrics() {
    // Measured once, on the first call, with the display open; every later call returns the same
    // record.
    static FONTMETRICS fm = [] {
        FONTMETRICS m;
        std::memset(&m, 0, sizeof m);
        UseDialogFont();
        std::snprintf(m.szFacename, sizeof m.szFacename, "%s", Fl::get_font_name(kFace));
        // The line height is kept at 1 or more so that callers that multiply or divide by it never
        // see zero.
        m.lMaxBaselineExt = std::max(fl_height(), 1);
        m.lMaxDescender = fl_descent();
        m.lMaxAscender = m.lMaxBaselineExt - m.lMaxDescender;
        int dx = 0, dy = 0, w = 0, h = 0;
        fl_text_extents("x", dx, dy, w, h);
        // If FLTK gives no height for "x", half the ascender is used instead.
        m.lXHeight = h > 0 ? h : m.lMaxAscender / 2;
        const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        double letters = fl_width(kLetters, int(sizeof kLetters - 1));
        // Example: if the 52 letters measure 338 pixels, 338 / 52 = 6.5 rounds to 7. The result is
        // never below 1.
        m.lAveCharWidth = std::max(LONG(std::lround(letters / 52.0)), LONG(1));
        m.lMaxCharInc = LONG(std::ceil(fl_width("W", 1)));
        m.lEmHeight = kSize;
        return m;
    }();
    return fm;
}

LONG DialogTextWidth(const char* pch, size_t cch) {
    if (pch == nullptr || cch == 0)
        return 0;
    UseDialogFont();
    // The byte count is capped so that it fits the int that fl_width takes.
    double w = fl_width(pch, int(std::min<size_t>(cch, 0x7FFFFFF)));
    return LONG(std::min(std::ceil(w), 2147483647.0));
}

std::vector<std::string> WrapLines(const std::string& text, LONG width) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The test uses <= so that the text after the last separator is also wrapped. An empty
    // paragraph adds no lines, so blank lines between breaks do not show.
    while (start <= text.size()) {
        // A tab ends a paragraph just as a line break does.
        size_t end = std::min(text.find_first_of("\n\t", start), text.size());
        WrapParagraph(text.substr(start, end - start), width, lines);
        start = end + 1;
    }
    return lines;
}

} // namespace pm::fltk
