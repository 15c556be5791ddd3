// The program's icon: a blue tile with an upward arrow over a base (an
// upgrade), 32 x 32, as XPM. Shown in the dialogs' icon controls and given to
// every window as its icon.
#ifndef UPRAVLO_PLATFORM_PM_FLTK_ICON_H
#define UPRAVLO_PLATFORM_PM_FLTK_ICON_H

namespace pm::fltk {

// Draws the icon centred in the box (x, y, w, h) of the current drawable
// (FLTK coordinates, origin top left); what does not fit is cut off.
void DrawProgramIcon(int x, int y, int w, int h);
// Makes the icon the default icon of every window shown from now on.
void SetDefaultWindowIcon();

} // namespace pm::fltk

#endif
