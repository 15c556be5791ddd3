// The headless backend: a raster of CLR_* colours and a record of the texts
// drawn, per window; fixed font metrics; a 1024 x 768 screen; no input.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/pm/core.h"
#include "platform/pm/headless.h"

namespace pm {
namespace {

// Fixed metrics: every character advances 6 pixels, so "abc" is 18 pixels wide and a line is 13
// pixels from the ascender to the descender.
constexpr LONG kAveCharWidth = 6;
constexpr LONG kAscender = 10;
constexpr LONG kDescender = 3;
constexpr LONG kXHeight = 7;
// A raster never exceeds 4096 × 4096 entries; a larger window keeps only its lower left part.
constexpr LONG kMaxRasterSide = 4096; // pixels beyond are not kept

struct Raster {
    LONG cx = 0, cy = 0;
    // Pixel (x, y) sits at index y * cx + x; for example, with cx = 10, (3, 2) is entry 23.
    std::vector<LONG> pixels; // row by row from the bottom
    std::vector<PmTextRecord> texts;
};

class HeadlessBackend : public PmBackend {
  public:
    void ScreenSize(LONG* pcx, LONG* pcy) override {
        *pcx = 1024;
        *pcy = 768;
    }

    void FontMetrics(FONTMETRICS* pfm) override {
        std::memset(pfm, 0, sizeof *pfm);
        std::strncpy(pfm->szFacename, "Headless", FACESIZE - 1);
        pfm->lXHeight = kXHeight;
        pfm->lMaxAscender = kAscender;
        pfm->lMaxDescender = kDescender;
        pfm->lMaxBaselineExt = kAscender + kDescender;
        pfm->lAveCharWidth = kAveCharWidth;
        pfm->lMaxCharInc = kAveCharWidth;
        pfm->lEmHeight = kAscender;
    }

    LONG TextWidth(const char*, size_t cch) override {
        // The count is capped at 0x7FFFFFFF / 6 before multiplying, so the width stays within
        // LONG.
        return LONG(std::min<size_t>(cch, 0x7FFFFFFF / kAveCharWidth)) * kAveCharWidth;
    }

    // Only the texts are cleared: the pixels of earlier paints stay unless the window's size
    // changed.
    void BeginPaint(HWND hwnd) override { Sized(hwnd).texts.clear(); }

    void FillRect(HWND hwnd, const RECTL& rcl, LONG clr) override {
        Raster& r = Sized(hwnd);
        // The rectangle is clipped to the raster. An empty or inverted one gives a width of zero,
        // or no rows at all.
        LONG x0 = std::max<LONG>(rcl.xLeft, 0), x1 = std::min(rcl.xRight, r.cx);
        LONG y0 = std::max<LONG>(rcl.yBottom, 0), y1 = std::min(rcl.yTop, r.cy);
        for (LONG y = y0; y < y1; ++y)
            std::fill_n(r.pixels.begin() + size_t(y) * size_t(r.cx) + size_t(x0),
                        std::max<LONG>(x1 - x0, 0), clr);
    }

    void DrawText(HWND hwnd, LONG x, LONG y, const char* pch, size_t cch, LONG clr) override {
        Sized(hwnd).texts.push_back(PmTextRecord{std::string(pch, cch), x, y, clr});
    }

    void WindowDestroyed(HWND hwnd) override { rasters_.erase(hwnd); }

    BOOL WaitForInput() override { return FALSE; }

    ULONG MessageBox(PCSZ pszText, PCSZ pszCaption, ULONG flStyle) override {
        ULONG answer;
        // The low four bits pick the button set. MB_OK is answered MBID_OK, MB_YESNO MBID_NO, and
        // any other set MBID_CANCEL.
        switch (flStyle & 0x000F) {
        case MB_OK:
            answer = MBID_OK;
            break;
        case MB_YESNO:
            answer = MBID_NO;
            break;
        default:
            answer = MBID_CANCEL;
        }
        std::fprintf(stderr, "pm: message box \"%s\": %s (answered %lu)\n", pszCaption, pszText,
                     (unsigned long)answer);
        return answer;
    }

    // The raster of the window at its present size (a new size starts blank).
    Raster& Sized(HWND hwnd) {
        // operator[] makes an empty raster for a window seen for the first time. A window that
        // Find does not know gets a 0 × 0 raster.
        Raster& r = rasters_[hwnd];
        Window* w = Find(hwnd);
        LONG cx = w != nullptr ? std::min(w->cx, kMaxRasterSide) : 0;
        LONG cy = w != nullptr ? std::min(w->cy, kMaxRasterSide) : 0;
        // A new size discards the old drawing and starts all CLR_BACKGROUND; the texts are kept.
        if (r.cx != cx || r.cy != cy) {
            r.cx = cx;
            r.cy = cy;
            r.pixels.assign(size_t(cx) * size_t(cy), CLR_BACKGROUND);
        }
        return r;
    }

    const Raster* Get(HWND hwnd) const {
        auto it = rasters_.find(hwnd);
        return it == rasters_.end() ? nullptr : &it->second;
    }

  private:
    std::map<HWND, Raster> rasters_;
};

// Null while another backend is installed, so the queries below answer PMH_NOPIXEL or no texts.
HeadlessBackend* Headless() {
    return dynamic_cast<HeadlessBackend*>(&Backend());
}

} // namespace

std::unique_ptr<PmBackend> MakeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

} // namespace pm

using namespace pm;

LONG PmHeadlessPixel(HWND hwnd, LONG x, LONG y) {
    HeadlessBackend* be = Headless();
    Window* w = Find(hwnd);
    // The bounds are the window's real size, not the capped one, so a pixel past 4096 inside the
    // window still answers CLR_BACKGROUND below.
    if (be == nullptr || w == nullptr || x < 0 || y < 0 || x >= w->cx || y >= w->cy)
        return PMH_NOPIXEL;
    const Raster* r = be->Get(hwnd);
    // The raster counts only if its size matches the window's present capped size; otherwise the
    // window was resized after it last drew.
    bool current = r != nullptr && r->cx == std::min(w->cx, kMaxRasterSide) &&
                   r->cy == std::min(w->cy, kMaxRasterSide);
    if (!current || x >= r->cx || y >= r->cy) // nothing drawn at this size yet
        return CLR_BACKGROUND;
    return r->pixels[size_t(y) * size_t(r->cx) + size_t(x)];
}

std::vector<PmTextRecord> PmHeadlessTexts(HWND hwnd) {
    HeadlessBackend* be = Headless();
    const Raster* r = be != nullptr && Find(hwnd) != nullptr ? be->Get(hwnd) : nullptr;
    return r != nullptr ? r->texts : std::vector<PmTextRecord>{};
}
