// The core's message-box style as the Win32 half takes it, and its answer
// back (message_box_style.cpp). For the core's side only: includes os2.h.
#ifndef UPRAVLO_PLATFORM_PM_WIN32_BOX_LOOK_H
#define UPRAVLO_PLATFORM_PM_WIN32_BOX_LOOK_H

#include "platform/os2.h"
#include "platform/pm/win32/native.h"

namespace pm::win32 {

// The buttons and icon of a WinMessageBox style.
BoxLook BoxLookOf(ULONG flStyle);
// The MBID_* of an answer.
ULONG MbidOf(Answer answer);

} // namespace pm::win32

#endif
