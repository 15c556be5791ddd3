// The end of the user's session held off while the program changes files:
// the reason is recorded, and the backend tells the system (a system that asks
// its programs before the session ends gets a refusal with that reason).
#include <string>

#include "platform/pm/core.h"

namespace {

struct SessionHold {
    HWND hwndTop = NULLHANDLE;
    bool held = false;
    std::string reason;
};

SessionHold& Hold() {
    static SessionHold hold;
    return hold;
}

} // namespace

void PmHoldSessionEnd(HWND hwndTop, PCSZ pszReason) {
    SessionHold& h = Hold();
    if (pszReason == nullptr) {
        if (!h.held)
            return;
        HWND hwnd = h.hwndTop;
        h = SessionHold{};
        pm::Backend().HoldSessionEnd(hwnd, nullptr);
        return;
    }
    if (h.held && h.hwndTop != hwndTop)
        pm::Backend().HoldSessionEnd(h.hwndTop, nullptr);
    h.hwndTop = hwndTop;
    h.held = true;
    h.reason = pszReason;
    pm::Backend().HoldSessionEnd(hwndTop, h.reason.c_str());
}

PCSZ PmSessionEndHeld(void) {
    return Hold().held ? Hold().reason.c_str() : nullptr;
}
