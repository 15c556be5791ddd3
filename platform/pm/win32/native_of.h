// For tests and demonstrations on Windows: the Win32 window that shows a
// window of the core, so that what the user sees can be read back through
// Win32 (GetWindowTextW, IsWindowVisible, GetWindowRect, GetFocus). Numbers
// only, so that a file with windows.h can call it (os2.h and windows.h do not
// go together).
#ifndef UPRAVLO_PLATFORM_PM_WIN32_NATIVE_OF_H
#define UPRAVLO_PLATFORM_PM_WIN32_NATIVE_OF_H

#include <cstdint>

// The Win32 window (HWND) of the core window coreWindow (the core's HWND), the
// screen first brought in step with the core; 0 when the Win32 backend is not
// installed or the window has none (not shown yet).
uintptr_t PmWin32NativeWindow(uintptr_t coreWindow);

#endif
