// The backend of the window system with real windows: FLTK on X11.
#ifndef UPRAVLO_PLATFORM_PM_FLTK_FLTK_BACKEND_H
#define UPRAVLO_PLATFORM_PM_FLTK_FLTK_BACKEND_H

#include <memory>

#include "platform/pm/backend.h"

namespace pm::fltk {

// The backend, for a display that FLTK has opened already.
std::unique_ptr<PmBackend> MakeFltkBackend();

} // namespace pm::fltk

#endif
