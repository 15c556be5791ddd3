// The installer's dialog templates as the platform builds them: every control
// of the wizard (400) and the self-integrity dialog (401) with its id, text,
// visibility and place.
#include <gtest/gtest.h>

#include <string>

#include "installer/resource.h"
#include "installer/upravlo.h"
#include "platform/pm/pm.h"

namespace {

// One expected control per entry, in dialog units; it is turned into the pixels the platform
// reports through Px and Py.
struct Expect {
    ULONG id;
    const char* text;
    LONG x, y, cx, cy; // dialog units
    bool visible;
};

// Dialog units to headless pixels: x * 6 / 4, y * 13 / 8.
LONG Px(LONG x) {
    return x * 6 / 4;
}
LONG Py(LONG y) {
    // Integer division truncates, so a height of 14 units gives 14 * 13 / 8 = 182 / 8 = 22 pixels,
    // not 22.75.
    return y * 13 / 8;
}

// Check fills these before WinDlgBox runs, and CheckProc reads them during WM_INITDLG, so they
// must be set before the dialog is created.
const Expect* g_expect;
size_t g_count;
LONG g_cx, g_cy;
int g_checked;

MRESULT CheckProc(HWND hDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // All checks happen once, at WM_INITDLG; every other message goes to the default handling.
    if (msg != WM_INITDLG)
        return WinDefDlgProc(hDlg, msg, mp1, mp2);
    SWP swp;
    EXPECT_TRUE(WinQueryWindowPos(hDlg, &swp));
    EXPECT_EQ(swp.cx, Px(g_cx));
    EXPECT_EQ(swp.cy, Py(g_cy));
    for (size_t i = 0; i < g_count; ++i) {
        const Expect& e = g_expect[i];
        HWND h = WinWindowFromID(hDlg, e.id);
        // A missing control gives a null handle, and the lines below then query nothing useful, so
        // this failure explains the ones after it.
        EXPECT_NE(h, 0u) << e.id;
        char buf[64];
        WinQueryWindowText(h, sizeof buf, buf);
        EXPECT_EQ(std::string(buf), e.text) << e.id;
        EXPECT_EQ((WinQueryWindowULong(h, QWL_STYLE) & WS_VISIBLE) != 0, e.visible) << e.id;
        WinQueryWindowPos(h, &swp);
        EXPECT_EQ(swp.x, Px(e.x)) << e.id;
        EXPECT_EQ(swp.y, Py(e.y)) << e.id;
        EXPECT_EQ(swp.cx, Px(e.cx)) << e.id;
        EXPECT_EQ(swp.cy, Py(e.cy)) << e.id;
        ++g_checked;
    }
    // Dismissing with 0 ends the modal loop, so Check returns 0, which the tests expect.
    WinDismissDlg(hDlg, 0);
    return nullptr;
}

ULONG Check(ULONG idDlg, const Expect* e, size_t n, LONG cx, LONG cy) {
    g_expect = e;
    g_count = n;
    g_cx = cx;
    g_cy = cy;
    g_checked = 0;
    return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, CheckProc, 0, idDlg, nullptr);
}

} // namespace

TEST(DialogTemplates, WizardHasEveryControlInPlace) {
    HAB hab = WinInitialize(0);
    RegisterInstallerDialogs();
    const Expect wizard[] = {
        {IDC_NEXT, "~Next", 79, 17, 40, 14, true},
        {IDC_CLOSE, "~Close", 130, 17, 40, 14, true},
        {IDC_BACK, "~Back", 39, 17, 40, 14, true},
        {IDC_WELCOME, "Text1", 7, 139, 188, 16, false},
        {IDC_PROGRAM_CAPTION, "Text2", 7, 128, 193, 8, false},
        {IDC_PROGRAM_DIR, "Edit1", 7, 115, 152, 8, false},
        {IDC_DATA_CAPTION, "Text3", 7, 98, 204, 8, false},
        {IDC_DATA_DIR, "Edit2", 7, 85, 150, 8, false},
        {IDC_INSTRUCTION, "Text4", 7, 59, 199, 16, false},
        {IDC_ICON, "#1", 7, 14, 20, 16, true},
        {IDC_VERSION, "V3.0", 10, 2, 20, 8, true},
        {IDC_STATUS, "Text5", 7, 129, 205, 30, false},
        {IDC_FILE_LABEL, "Text6", 7, 98, 154, 8, false},
        {IDC_TOTAL_LABEL, "Text7", 7, 73, 151, 8, false},
        {IDC_PROGRESS1, "Progress1", 7, 85, 152, 8, false},
        {IDC_PROGRESS2, "Progress2", 7, 59, 151, 8, false},
    };
    EXPECT_EQ(Check(IDD_WIZARD, wizard, std::size(wizard), 215, 165), 0u);
    // This confirms that WM_INITDLG was reached and that every one of the 16 entries was checked.
    EXPECT_EQ(g_checked, 16);
    WinTerminate(hab);
}

TEST(DialogTemplates, ChecksumDialogCancelLiesUnderTheGaugePlaceholder) {
    HAB hab = WinInitialize(0);
    RegisterInstallerDialogs();
    // The gauge (x 4 to 142) and Cancel (x 54 to 94) share y 7, so their rectangles overlap by
    // design.
    const Expect checksum[] = {
        {IDC_CK_TEXT, "Checksum Dialog", 6, 33, 136, 15, true},
        {IDC_CK_GAUGE, "", 4, 7, 138, 15, true},
        {IDC_CK_CANCEL, "Cancel", 54, 7, 40, 14, true},
    };
    EXPECT_EQ(Check(IDD_CHECKSUM, checksum, std::size(checksum), 148, 53), 0u);
    EXPECT_EQ(g_checked, 3);
    WinTerminate(hab);
}
