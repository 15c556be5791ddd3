// The display module (upravlo_display.so): the FLTK backend built as a module
// of its own, so that only a run that shows a window loads the X libraries.
// Its one entry point is declared here, for the module that defines it and
// the loader that calls it (platform/pm/module/display_loader.cpp).
#ifndef UPRAVLO_PLATFORM_PM_DISPLAY_MODULE_H
#define UPRAVLO_PLATFORM_PM_DISPLAY_MODULE_H

#include "platform/pm/backend.h"

#define PM_DISPLAY_MODULE_ENTRY "PmDisplayModuleOpen"

// Opens the X display that $DISPLAY names and makes the FLTK backend for it;
// null when the display does not open. The caller owns the backend and
// deletes it through its virtual destructor (the module stays loaded).
extern "C" __attribute__((visibility("default"))) PmBackend* PmDisplayModuleOpen(void);
typedef PmBackend* (*PFN_PMDISPLAYMODULEOPEN)(void);

#endif
