// How the Win32 backend shows the core's message boxes: the MessageBoxW flags
// for a box's style and the answer for MessageBoxW's result. Numbers only, so
// that a test with windows.h can check them against the MB_* and ID* values.
#ifndef UPRAVLO_PLATFORM_PM_WIN32_MESSAGE_BOX_STYLE_H
#define UPRAVLO_PLATFORM_PM_WIN32_MESSAGE_BOX_STYLE_H

#include <cstdint>

namespace pm::win32 {

// The MB_* flags of MessageBoxW for a WinMessageBox style (its buttons and
// icon bits), for a box with an owner window (`owned`) or without.
uint32_t MessageBoxFlagsForStyle(uint32_t flStyle, bool owned);
// The MBID_* answer for MessageBoxW's result (MBID_ERROR when it failed).
uint32_t MbidForResult(int32_t result);

} // namespace pm::win32

#endif
