// The Win32 half of the window backend: set-up, the dialog font at a DPI and
// its measures, the work area, and the records of the windows it made.
#include <algorithm>
#include <cwchar>
#include <iterator>

#include "platform/pm/win32/native_state.h"

#include <commctrl.h>

#include "platform/win32/wide.h"

namespace pm::win32 {
namespace {

// Measured without its terminating null, hence the size minus one below.
constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A memory DC with the dialog font selected, for measuring.
HDC MeasuringDc() {
    // Made on the first call and kept for the life of the process; each user selects the font into
    // it and restores the previous object afterwards.
    static HDC dc = CreateCompatibleDC(nullptr);
    return dc;
}

// The system's message font at `dpi`; "MS Shell Dlg 2" at 8 points when the
// system does not say.
HFONT MakeFont(UINT dpi) {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    // The ForDpi call gives the metrics scaled to the requested DPI; when it fails or the font
    // cannot be made, the fixed fallback below is used.
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi))
        if (HFONT font = CreateFontIndirectW(&ncm.lfMessageFont))
            return font;
    LOGFONTW lf{};
    // A negative height asks for the character height, not the cell height: at 96 DPI, -MulDiv(8,
    // 96, 72) is -11.
    lf.lfHeight = -MulDiv(8, int(dpi), 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcscpy(lf.lfFaceName, L"MS Shell Dlg 2");
    return CreateFontIndirectW(&lf);
}

FontInfo Measure(HFONT font) {
    FontInfo info;
    HDC dc = MeasuringDc();
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SIZE letters{};
    GetTextExtentPoint32W(dc, kLetters, int(std::size(kLetters) - 1), &letters);
    GLYPHMETRICS gm{};
    // Each MAT2 entry is a fixed-point {fraction, value} pair, so {0, 1} is 1.0 and the matrix
    // leaves the glyph unscaled.
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    DWORD got = GetGlyphOutlineW(dc, L'x', GGO_METRICS, &gm, 0, nullptr, &identity);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, old);

    info.face = WideToUtf8(face);
    // Kept at 1 or more even when GetTextMetricsW failed and left tm zeroed.
    info.height = std::max<int32_t>(tm.tmHeight, 1);
    info.ascent = tm.tmAscent;
    info.descent = tm.tmDescent;
    info.xHeight =
        got != GDI_ERROR && gm.gmBlackBoxY > 0 ? int32_t(gm.gmBlackBoxY) : tm.tmAscent / 2;
    info.baseUnitX = BaseUnitX(letters.cx);
    info.maxCharWidth = tm.tmMaxCharWidth;
    info.emHeight = tm.tmHeight - tm.tmInternalLeading;
    return info;
}

// Makes the font for `dpi` the dialog font; false when it cannot be made.
bool UseFont(UINT dpi) {
    NativeState& st = Native();
    HFONT font = MakeFont(dpi);
    if (font == nullptr)
        return false;
    // The old font is deleted only after every control has been sent the new one, so no control
    // keeps a deleted font.
    HFONT old = st.font;
    st.font = font;
    st.dpi = dpi;
    st.fontInfo = Measure(font);
    // Only controls get the font; TRUE makes them redraw with it.
    for (auto& [hwnd, record] : st.windows)
        if (!record.top)
            SendMessageW(hwnd, WM_SETFONT, WPARAM(font), TRUE);
    if (old != nullptr)
        DeleteObject(old);
    return true;
}

// False when the process runs on a window station that has no display.
bool InteractiveStation() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr ||
        !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return true; // nothing says otherwise
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

} // namespace

NativeState& Native() {
    static NativeState state;
    return state;
}

NativeRecord* RecordOf(HWND hwnd) {
    auto& windows = Native().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
}

std::wstring Wide(std::string_view utf8) {
    std::wstring out;
    // When Utf8ToWide fails, MultiByteToWideChar without MB_ERR_INVALID_CHARS replaces invalid
    // bytes instead of failing; input longer than an int can count is not retried.
    if (Utf8ToWide(utf8, &out) || utf8.size() > 0x7FFFFFFF)
        return out;
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    out.assign(size_t(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

bool NativeOpen(std::string* why) {
    NativeState& st = Native();
    // The font is set only by a successful open, so a repeated call returns at once.
    if (st.font != nullptr)
        return true;
    if (!InteractiveStation()) {
        *why = "the program runs on a window station without a display (a service)";
        return false;
    }
    st.instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SurfaceProc;
    wc.hInstance = st.instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kSurfaceClass;
    // An existing class is accepted, so a call after an earlier one that failed at the font can
    // still succeed.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        *why = "the window class of the program's own controls cannot be registered";
        return false;
    }
    if (!UseFont(GetDpiForSystem())) {
        *why = "the dialog font cannot be made";
        return false;
    }
    return true;
}

uint32_t NativeDpi() {
    return Native().dpi;
}

void NativeSetDpi(uint32_t dpi) {
    // A zero or unchanged DPI is ignored; if UseFont fails, the old font and DPI stay.
    if (dpi != 0 && dpi != Native().dpi)
        UseFont(dpi);
}

const FontInfo& NativeFont() {
    return Native().fontInfo;
}

int32_t NativeTextWidth(std::string_view utf8) {
    std::wstring text = Wide(utf8);
    // Empty text, or no font before NativeOpen has succeeded, measures 0 without touching the DC.
    if (text.empty() || Native().font == nullptr)
        return 0;
    HDC dc = MeasuringDc();
    HGDIOBJ old = SelectObject(dc, Native().font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), int(std::min<size_t>(text.size(), 0x7FFFFFFF)), &size);
    SelectObject(dc, old);
    return size.cx;
}

Box NativeWorkArea() {
    RECT r{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0))
        r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return Box{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

} // namespace pm::win32
