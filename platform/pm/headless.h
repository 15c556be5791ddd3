// Inside the window system: the headless backend (no display). Described in
// platform/pm/backend.h; tests read its raster through PmHeadlessPixel and
// PmHeadlessTexts (pm.h).
#ifndef UPRAVLO_PLATFORM_PM_HEADLESS_H
#define UPRAVLO_PLATFORM_PM_HEADLESS_H

#include <memory>

#include "platform/pm/backend.h"

namespace pm {

std::unique_ptr<PmBackend> MakeHeadlessBackend();

} // namespace pm

#endif
