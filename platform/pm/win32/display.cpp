// Choosing the backend with real windows on Windows: the Win32 backend, linked
// in (user32, gdi32 and comctl32 are on every Windows).
#include "platform/pm/display.h"

#include <string>

#include "platform/pm/win32/native.h"
#include "platform/pm/win32/win32_backend.h"

namespace {

std::string& Failure() {
    static std::string why;
    return why;
}

} // namespace

BOOL PmUseDisplayBackend(void) {
    Failure().clear();
    std::string why;
    if (!pm::win32::NativeOpen(&why)) {
        Failure() = why;
        return FALSE;
    }
    PmSetBackend(pm::win32::MakeWin32Backend());
    return TRUE;
}

PCSZ PmDisplayFailure(void) {
    return Failure().empty() ? nullptr : Failure().c_str();
}
