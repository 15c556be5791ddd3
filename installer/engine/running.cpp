// Whether the product is running: its core module RAVLOX is loaded by some process.
#include "installer/ravlo.h"
#include "platform/dos.h"

BOOL IsRavloRunning(void) {
    HMODULE hmod = NULLHANDLE;
    return DosQueryModuleHandle("RAVLOX", &hmod) == NO_ERROR ? TRUE : FALSE;
}
