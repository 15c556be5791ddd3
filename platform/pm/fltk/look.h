// The look of the predefined controls on a display: dialog frames, static
// texts and icons, push buttons with their mnemonic underlined, entry fields
// with a sunken border, a caret and sideways scrolling. Drawn with FLTK's
// boxes in the dialog font, from the window's record in the core.
#ifndef UPRAVLO_PLATFORM_PM_FLTK_LOOK_H
#define UPRAVLO_PLATFORM_PM_FLTK_LOOK_H

#include <FL/Enumerations.H>

#include "platform/pm/core.h"

namespace pm::fltk {

// The colour of the dialogs' background.
Fl_Color DialogBackground();
// Pixels that the control draws outside its own area on each side: the border
// of an entry field with a margin (ES_MARGIN) lies around its text area.
int LookMargin(const Window& w);
// Draws the control into the current drawable with its own area's top left
// corner at (x, y) (FLTK coordinates). A word-wrapped static text that needs
// more lines than its area holds goes on into the `roomBelow` pixels under it
// (space that no other shown control takes) instead of being cut off. FALSE
// for a window of another class.
bool DrawLook(const Window& w, int x, int y, int roomBelow);

} // namespace pm::fltk

#endif
