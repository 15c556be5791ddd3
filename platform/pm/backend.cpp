// Choosing the backend, and the parts of the backend interface that every
// backend shares: dialog units and colours.
#include "platform/pm/core.h"
#include "platform/pm/headless.h"

POINTL PmBackend::DialogUnitsToPixels(LONG x, LONG y) {
    FONTMETRICS fm{};
    FontMetrics(&fm);
    // Multiplies in 64 bits before dividing. With the headless metrics (width 6, height 13), (8,
    // 8) becomes (12, 13).
    return POINTL{LONG(int64_t(x) * fm.lAveCharWidth / 4),
                  LONG(int64_t(y) * fm.lMaxBaselineExt / 8)};
}

void PmSetBackend(std::unique_ptr<PmBackend> backend) {
    // A null argument installs the headless backend, so the state never holds null after this
    // call.
    pm::St().backend = backend != nullptr ? std::move(backend) : pm::MakeHeadlessBackend();
}

PmBackend& PmGetBackend(void) {
    return pm::Backend();
}

ULONG PmColorToRgb(LONG clr) {
    switch (clr) {
    case CLR_WHITE:
    case CLR_BACKGROUND:
        return 0xFFFFFF;
    case CLR_BLACK:
    case CLR_DEFAULT:
        return 0x000000;
    case CLR_BLUE:
        return 0x0000FF;
    case CLR_RED:
        return 0xFF0000;
    case CLR_DARKGRAY:
        return 0x808080;
    case CLR_PALEGRAY:
        return 0xCCCCCC;
    // Any other CLR_* value is drawn black, the same as CLR_DEFAULT.
    default:
        return 0x000000;
    }
}

namespace pm {

PmBackend& Backend() {
    State& s = St();
    // Makes the headless backend on first use when none was installed, so every caller gets a
    // backend.
    if (s.backend == nullptr)
        s.backend = MakeHeadlessBackend();
    return *s.backend;
}

} // namespace pm
