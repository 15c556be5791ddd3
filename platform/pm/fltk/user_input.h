// The user's input on a display, kept from the moment FLTK reports it until
// the window core asks for input: FLTK's event handling only records, so it
// never runs a window procedure, whatever loop it was called from.
#ifndef UPRAVLO_PLATFORM_PM_FLTK_USER_INPUT_H
#define UPRAVLO_PLATFORM_PM_FLTK_USER_INPUT_H

#include <string>

#include "platform/os2.h"

namespace pm::fltk {

// A mouse click at (x, y) of a top-level window (origin lower left).
void RecordClick(HWND hwndTop, LONG x, LONG y);
// A key: KC_* flags, character and VK_* code, as WM_CHAR carries them.
void RecordKey(ULONG fs, ULONG ch, ULONG vk);
// Text pasted from the clipboard: typed character by character.
void RecordPaste(const std::string& text);
// The close box of a top-level window.
void RecordClose(HWND hwndTop);

bool HasRecordedInput();
// Hands everything recorded to the core (PmInputClick, PmInputChar,
// PmInputClose), oldest first.
void DeliverRecordedInput();

} // namespace pm::fltk

#endif
