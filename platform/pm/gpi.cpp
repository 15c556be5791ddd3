// The Gpi calls: drawing attributes of a presentation space, boxes and text,
// drawn into the backend in the window's pixels (origin lower left).
#include <algorithm>
#include <cstring>

#include "platform/pm/core.h"
#include "platform/pm/ps.h"

using namespace pm;

namespace {

LONG Resolve(LONG clr) {
    return clr == CLR_DEFAULT ? CLR_BLACK : clr;
}

} // namespace

// Returns the new depth of the save stack (the id for GpiRestorePS), or 0.
LONG GpiSavePS(HPS hps) {
    Ps* ps = FindPs(hps);
    if (ps == nullptr || ps->saved.size() >= 1024)
        return 0;
    ps->saved.push_back(ps->attrs);
    return LONG(ps->saved.size());
}

// lPSid > 0: the state saved with that id (later saves are dropped);
// lPSid < 0: relative, -1 being the last save.
BOOL GpiRestorePS(HPS hps, LONG lPSid) {
    Ps* ps = FindPs(hps);
    if (ps == nullptr || lPSid == 0)
        return FALSE;
    int64_t depth = int64_t(ps->saved.size());
    int64_t index = lPSid > 0 ? int64_t(lPSid) - 1 : depth + lPSid;
    if (index < 0 || index >= depth)
        return FALSE;
    ps->attrs = ps->saved[size_t(index)];
    ps->saved.resize(size_t(index));
    return TRUE;
}

BOOL GpiSetColor(HPS hps, LONG lColor) {
    Ps* ps = FindPs(hps);
    if (ps == nullptr)
        return FALSE;
    ps->attrs.color = lColor;
    return TRUE;
}

BOOL GpiSetPattern(HPS hps, LONG lPatternSymbol) {
    Ps* ps = FindPs(hps);
    if (ps == nullptr)
        return FALSE;
    ps->attrs.pattern = lPatternSymbol;
    return TRUE;
}

BOOL GpiMove(HPS hps, PPOINTL pptlPoint) {
    Ps* ps = FindPs(hps);
    if (ps == nullptr || pptlPoint == nullptr)
        return FALSE;
    ps->attrs.pos = *pptlPoint;
    return TRUE;
}

// The box between the current position and pptlPoint, both corners included;
// corner rounding is not drawn. The current position does not change.
LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG, LONG) {
    Ps* ps = FindPs(hps);
    if (ps == nullptr || pptlPoint == nullptr)
        return GPI_ERROR;
    if (lControl != DRO_FILL && lControl != DRO_OUTLINE && lControl != DRO_OUTLINEFILL)
        return GPI_ERROR;
    int64_t x0 = std::min(ps->attrs.pos.x, pptlPoint->x),
            x1 = std::max(ps->attrs.pos.x, pptlPoint->x);
    int64_t y0 = std::min(ps->attrs.pos.y, pptlPoint->y),
            y1 = std::max(ps->attrs.pos.y, pptlPoint->y);
    LONG clr = Resolve(ps->attrs.color);
    HWND hwnd = ps->hwnd;
    if (lControl == DRO_OUTLINE) {
        FillClipped(hwnd, x0, y0, x1 + 1, y0 + 1, clr);
        FillClipped(hwnd, x0, y1, x1 + 1, y1 + 1, clr);
        FillClipped(hwnd, x0, y0, x0 + 1, y1 + 1, clr);
        FillClipped(hwnd, x1, y0, x1 + 1, y1 + 1, clr);
    } else {
        FillClipped(hwnd, x0, y0, x1 + 1, y1 + 1, clr); // the outline has the fill's colour
    }
    return GPI_OK;
}

// Draws lCount characters (fewer if a NUL comes first) with the baseline
// starting at pptlPoint; the current position moves to the text's end.
LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCSZ pchString) {
    Ps* ps = FindPs(hps);
    if (ps == nullptr || pptlPoint == nullptr || lCount < 0 || (lCount > 0 && pchString == nullptr))
        return GPI_ERROR;
    size_t n = lCount > 0 ? strnlen(pchString, size_t(lCount)) : 0;
    PmBackend& be = Backend();
    if (n > 0)
        be.DrawText(ps->hwnd, pptlPoint->x, pptlPoint->y, pchString, n, Resolve(ps->attrs.color));
    ps->attrs.pos = POINTL{LONG(int64_t(pptlPoint->x) + be.TextWidth(pchString, n)), pptlPoint->y};
    return GPI_OK;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
    if (FindPs(hps) == nullptr || pfmMetrics == nullptr || lMetricsLength <= 0)
        return FALSE;
    FONTMETRICS fm;
    std::memset(&fm, 0, sizeof fm);
    Backend().FontMetrics(&fm);
    std::memcpy(pfmMetrics, &fm, std::min(size_t(lMetricsLength), sizeof fm));
    return TRUE;
}
