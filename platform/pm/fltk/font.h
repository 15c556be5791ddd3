// The dialog font of the FLTK backend: one face and size for dialogs,
// controls, message boxes and presentation spaces; its metrics as the window
// core asks for them; word wrapping. Needs the display to be open.
#ifndef UPRAVLO_PLATFORM_PM_FLTK_FONT_H
#define UPRAVLO_PLATFORM_PM_FLTK_FONT_H

#include <cstddef>
#include <string>
#include <vector>

#include "platform/os2.h"

namespace pm::fltk {

// Makes the dialog font FLTK's current font.
void UseDialogFont();
// Metrics of the dialog font. The average character width is that of the 52
// letters a-z and A-Z, rounded, as dialog units have always been measured.
const FONTMETRICS& DialogFontMetrics();
// Advance of cch characters of the dialog font, in whole pixels (rounded up).
LONG DialogTextWidth(const char* pch, size_t cch);

// Lines of `text` no wider than `width` pixels in the dialog font: broken at
// blanks (a line does not start with the blanks it was broken at), at line
// breaks and tabs; a word wider than a whole line is broken between two
// characters. An empty text gives no lines.
std::vector<std::string> WrapLines(const std::string& text, LONG width);

} // namespace pm::fltk

#endif
