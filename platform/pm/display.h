// Choosing the window system's backend for a run that shows windows.
#ifndef UPRAVLO_PLATFORM_PM_DISPLAY_H
#define UPRAVLO_PLATFORM_PM_DISPLAY_H

#include "platform/os2.h"

// Installs the backend with real windows (FLTK on X11) when $DISPLAY names a
// display that opens. FALSE, with the backend left as it was, when there is
// no display or the program was built without real windows.
BOOL PmUseDisplayBackend(void);

#endif
