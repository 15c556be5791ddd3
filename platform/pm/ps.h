// Inside the window system: the presentation space record that WinBeginPaint
// hands out and the Gpi calls draw with.
#ifndef UPRAVLO_PLATFORM_PM_PS_H
#define UPRAVLO_PLATFORM_PM_PS_H

#include <map>
#include <vector>

#include "platform/os2.h"

namespace pm {

// The drawing attributes that GpiSavePS keeps.
struct PsAttrs {
    LONG color = CLR_DEFAULT;    // foreground (CLR_DEFAULT draws black)
    LONG pattern = PATSYM_SOLID; // area fill pattern (every pattern fills solid)
    POINTL pos = {0, 0};         // current position
};

struct Ps {
    HWND hwnd = 0;              // the window painted
    PsAttrs attrs;              // current attributes
    std::vector<PsAttrs> saved; // GpiSavePS stack, oldest first
};

std::map<HPS, Ps>& PresentationSpaces();
// The presentation space, or null when unknown or its window is gone.
Ps* FindPs(HPS hps);

} // namespace pm

#endif
