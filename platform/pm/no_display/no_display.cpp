// A build without real windows (UPRAVLO_FLTK off): no display can be used.
#include "platform/pm/display.h"

BOOL PmUseDisplayBackend(void) {
    return FALSE;
}

PCSZ PmDisplayFailure(void) {
    return nullptr;
}
