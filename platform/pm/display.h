// Choosing the window system's backend for a run that shows windows.
#ifndef UPRAVLO_PLATFORM_PM_DISPLAY_H
#define UPRAVLO_PLATFORM_PM_DISPLAY_H

#include "platform/os2.h"

// Installs the backend with real windows: on Linux FLTK on X11, when $DISPLAY
// names a display that opens; on Windows the Win32 backend, when the program
// runs on a desktop (not on a service's window station). FALSE, with the
// backend left as it was, when there is no display, the window system's
// libraries cannot be loaded, or the program was built without real windows.
BOOL PmUseDisplayBackend(void);

// Why the last PmUseDisplayBackend failed, when the cause was not a missing
// display: the loader's message (for instance an X library that this machine
// lacks). Null otherwise.
PCSZ PmDisplayFailure(void);

#endif
