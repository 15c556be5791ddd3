// The modal message box on a display: the caption as the window's title, the
// icon that the style names, the text word-wrapped, and the buttons of the
// style (OK; OK and Cancel; Yes and No). Enter presses the first button;
// Escape and the close box give the box's cancelling answer.
#ifndef UPRAVLO_PLATFORM_PM_FLTK_MESSAGE_BOX_H
#define UPRAVLO_PLATFORM_PM_FLTK_MESSAGE_BOX_H

#include "platform/os2.h"

namespace pm::fltk {

// Shows the box and waits for the user's answer: an MBID_*.
ULONG RunMessageBox(PCSZ pszText, PCSZ pszCaption, ULONG flStyle);

} // namespace pm::fltk

#endif
