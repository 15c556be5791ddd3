// The backend of the window system on Windows: real Win32 windows with native
// controls (see win32_backend.cpp). Installed by PmUseDisplayBackend
// (platform/pm/display.h), which the Windows build links in directly.
#ifndef UPRAVLO_PLATFORM_PM_WIN32_WIN32_BACKEND_H
#define UPRAVLO_PLATFORM_PM_WIN32_WIN32_BACKEND_H

#include <memory>

#include "platform/pm/backend.h"

namespace pm::win32 {

// The backend; the Win32 half must be open (NativeOpen in native.h).
std::unique_ptr<PmBackend> MakeWin32Backend();

} // namespace pm::win32

#endif
