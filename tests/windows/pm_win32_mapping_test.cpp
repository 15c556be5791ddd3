// The Win32 window backend's translations, which need no display: message-box
// styles to MessageBoxW's flags and its results back, the "~" mnemonic to "&",
// dialog units with given font metrics, the flip between the core's and
// Win32's coordinates, the program's icon at any size, and the application
// manifest that every Windows program links (per-monitor DPI awareness, the
// common controls of version 6).
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>

#include "platform/pm/program_icon_xpm.h"
#include "platform/pm/win32/icon_pixels.h"
#include "platform/pm/win32/labels.h"
#include "platform/pm/win32/layout.h"
#include "platform/pm/win32/message_box_style.h"
#include "platform/win32/wide.h"

using namespace pm::win32;

// The window core's message-box styles (os2.h, which cannot be included with
// windows.h): buttons in the low four bits, the icon in the next four.
constexpr uint32_t kCoreOk = 0x0000, kCoreOkCancel = 0x0001, kCoreYesNo = 0x0004;
constexpr uint32_t kCoreIconHand = 0x0040, kCoreExclamation = 0x0020, kCoreInformation = 0x0030;
constexpr uint32_t kCoreQuestion = 0x0010;

TEST(Win32MessageBox, StylesBecomeTheFlagsOfMessageBoxW) {
    const UINT kAlways = MB_SETFOREGROUND;
    struct Case {
        uint32_t style;
        bool owned;
        UINT want;
    } cases[] = {
        // The installer's error box: one OK button and the error icon (the
        // core's 0x40, which as a Win32 flag would be the information icon).
        {kCoreOk | kCoreIconHand, false, MB_OK | MB_ICONERROR | MB_TASKMODAL},
        {kCoreOk | kCoreIconHand, true, MB_OK | MB_ICONERROR | MB_APPLMODAL},
        // The product-running question: OK and Cancel, no icon.
        {kCoreOkCancel, false, MB_OKCANCEL | MB_TASKMODAL},
        {kCoreOk | kCoreInformation, true, MB_OK | MB_ICONINFORMATION | MB_APPLMODAL},
        {kCoreOk | kCoreExclamation, true, MB_OK | MB_ICONWARNING | MB_APPLMODAL},
        {kCoreYesNo | kCoreQuestion, true, MB_YESNO | MB_ICONQUESTION | MB_APPLMODAL},
        // Buttons this installer never asks for: one OK button, as on Linux.
        {0x0005, true, MB_OK | MB_APPLMODAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxFlagsForStyle(c.style, c.owned), c.want | kAlways)
            << "style 0x" << std::hex << c.style << (c.owned ? " owned" : "");
}

TEST(Win32MessageBox, ResultsBecomeTheCoreAnswers) {
    struct Case {
        int32_t result;
        uint32_t mbid; // MBID_OK 1, MBID_CANCEL 2, MBID_YES 6, MBID_NO 7, MBID_ERROR 0xffff
    } cases[] = {
        {IDOK, 1}, {IDCANCEL, 2}, {IDYES, 6}, {IDNO, 7}, {0, 0xffff}, {IDABORT, 0xffff},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MbidForResult(c.result), c.mbid) << "result " << c.result;
}

TEST(Win32Labels, TildeMnemonicsBecomeAmpersands) {
    struct Case {
        const char* text;
        bool mnemonic;
        const char* want;
    } cases[] = {
        {"~Next", true, "&Next"},
        {"Save ~as", true, "Save &as"},
        {"R&D ~Close", true, "R&&D &Close"}, // an ampersand of the text shows as itself
        {"~~home", true, "~home"},           // a doubled tilde is one tilde
        {"~One ~Two", true, "&One Two"},     // only the first marker counts
        {"tail~", true, "tail~"},            // a tilde at the end marks nothing
        {"", true, ""},
        {"C:\\A&B\\~x", false, "C:\\A&B\\~x"}, // a text without mnemonics stays
        {"Gr\xC3\xB6\xC3\x9F"
         "e ~\xC3\xBC",
         true,
         "Gr\xC3\xB6\xC3\x9F"
         "e &\xC3\xBC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NativeLabel(c.text, c.mnemonic), c.want) << c.text;
}

TEST(Win32Layout, DialogUnitsAsWindowsConvertsThem) {
    // Base units: "MS Shell Dlg 2" (Tahoma) 8 points at 96 DPI gives 5 x 13;
    // "Segoe UI" 9 points 7 x 16 (the 52 letters measure 364 pixels).
    EXPECT_EQ(BaseUnitX(262), 5);
    EXPECT_EQ(BaseUnitX(364), 7);
    EXPECT_EQ(BaseUnitX(0), 1);
    struct Case {
        int32_t du, base, want;
    } across[] = {
        {215, 5, 269},                           // 268.75: rounded, not truncated
        {40, 5, 50},   {215, 7, 376}, {3, 6, 5}, // 4.5: halves away from zero
        {-2, 6, -3},   {-5, 6, -8},              // -7.5
    };
    for (const Case& c : across)
        EXPECT_EQ(DialogUnitsX(c.du, c.base), c.want) << c.du << " x " << c.base;
    const Case down[] = {
        {165, 13, 268}, // 268.125
        {14, 13, 23},   // 22.75
        {12, 13, 20},   // 19.5
        {165, 16, 330},
    };
    for (const Case& c : down)
        EXPECT_EQ(DialogUnitsY(c.du, c.base), c.want) << c.du << " x " << c.base;
    EXPECT_EQ(MulDivRound(7, 3, 0), -1);
    EXPECT_EQ(MulDivRound(0x7FFFFFFF, 4, 2), -1); // does not fit
    EXPECT_EQ(MulDivRound(-7, 1, -2), 4);         // 3.5
}

TEST(Win32Layout, CoreCoordinatesFlipToTopLeft) {
    // The wizard's Next button, 79,17 40x14 dialog units, in a 268 pixel high
    // dialog with base units 5 x 13: 99,28 50x23 pixels from the bottom.
    EXPECT_EQ(FlipToTopLeft(99, 28, 50, 23, 268), (Box{99, 217, 50, 23}));
    EXPECT_EQ(FlipToTopLeft(0, 0, 10, 10, 10), (Box{0, 0, 10, 10}));

    // A top-level window: the core's origin is the work area's lower left.
    Box area{0, 0, 1024, 768};
    EXPECT_EQ(ClientOnScreen(377, 250, 269, 268, area), (Box{377, 250, 269, 268}));
    Box shifted{100, 40, 1024, 728}; // a task bar above and on the left
    EXPECT_EQ(ClientOnScreen(0, 0, 200, 100, shifted), (Box{100, 668, 200, 100}));

    // The frame around it; a title bar that would leave the work area is kept in.
    Box frame{-3, -26, 6, 29};
    EXPECT_EQ(OuterOnScreen(Box{377, 250, 269, 268}, frame, area), (Box{374, 224, 275, 297}));
    EXPECT_EQ(OuterOnScreen(Box{1, 10, 269, 268}, frame, area), (Box{0, 0, 275, 297}));
}

TEST(Win32Layout, LengthsFollowTheDpi) {
    EXPECT_EQ(ScaleForDpi(100, 96, 144), 150);
    EXPECT_EQ(ScaleForDpi(269, 96, 144), 404); // 403.5
    EXPECT_EQ(ScaleForDpi(404, 144, 96), 269); // 269.33
    EXPECT_EQ(ScaleForDpi(-7, 96, 120), -9);   // -8.75
    EXPECT_EQ(ScaleForDpi(50, 0, 144), 50);    // no DPI known: unchanged
}

TEST(Win32Icon, ThePixelsOfTheProgramIconAtAnySize) {
    std::vector<uint32_t> full = IconPixels(kProgramIconXpm, 32);
    ASSERT_EQ(full.size(), 32u * 32u);
    EXPECT_EQ(full[0], 0x00000000u);            // "." is None: transparent
    EXPECT_EQ(full[1 * 32 + 5], 0xFF1B3C78u);   // "D"
    EXPECT_EQ(full[10 * 32 + 16], 0xFFFFFFFFu); // the arrow, "w"

    // Half the size: each pixel is the average of four, weighted by alpha.
    std::vector<uint32_t> half = IconPixels(kProgramIconXpm, 16);
    ASSERT_EQ(half.size(), 16u * 16u);
    EXPECT_EQ(half[0], 0x00000000u);
    EXPECT_EQ(half[5 * 16 + 8], 0xFFFFFFFFu);
    // Top left of the border: ".." over ".D": one pixel of four, its colour kept.
    std::vector<uint32_t> eight = IconPixels(kProgramIconXpm, 8);
    ASSERT_EQ(eight.size(), 64u);
    EXPECT_EQ(eight[4 * 8 + 4] >> 24, 0xFFu);
    // Larger than drawn (150 %): every target pixel covered, the corner still clear.
    std::vector<uint32_t> large = IconPixels(kProgramIconXpm, 48);
    ASSERT_EQ(large.size(), 48u * 48u);
    EXPECT_EQ(large[0] >> 24, 0u);
    EXPECT_EQ(large[24 * 48 + 24] >> 24, 0xFFu);

    // Sizes and images it cannot make.
    EXPECT_TRUE(IconPixels(kProgramIconXpm, 0).empty());
    EXPECT_TRUE(IconPixels(kProgramIconXpm, 257).empty());
    const char* const shortRow[] = {"2 2 1 1", "a c #102030", "aa", "a"};
    EXPECT_TRUE(IconPixels(shortRow, 4).empty());
    const char* const unknown[] = {"2 2 1 1", "a c #102030", "aa", "ab"};
    EXPECT_TRUE(IconPixels(unknown, 4).empty());
    const char* const missing[] = {"2 3 1 1", "a c #102030", "aa", "aa"};
    EXPECT_TRUE(IconPixels(missing, 4).empty());
    const char* const good[] = {"2 2 1 1", "a c #102030", "aa", "aa"};
    EXPECT_EQ(IconPixels(good, 1), (std::vector<uint32_t>{0xFF102030u}));
}

// The manifest linked into this program, as Windows applies it at start-up.
TEST(Win32Manifest, PerMonitorDpiAwareWithCommonControls6) {
    // What the manifest says (Wine treats a program as aware without it, Windows not).
    wchar_t setting[64] = {};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, nullptr,
                                     L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                     L"dpiAwareness", setting, 64, &written));
    EXPECT_EQ(std::wstring(setting), L"PerMonitorV2, PerMonitor");
    DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(context), DPI_AWARENESS_PER_MONITOR_AWARE);

    // Version 6 of the common controls is the side-by-side assembly: its file
    // lies in the WinSxS folder (version 5 in the system folder).
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(comctl, path, MAX_PATH), 0u);
    std::wstring file = path;
    for (wchar_t& c : file)
        c = towlower(c);
    EXPECT_NE(file.find(L"\\winsxs\\"), std::wstring::npos) << WideToUtf8(path);
    EXPECT_NE(file.find(L"common-controls"), std::wstring::npos) << WideToUtf8(path);
}
