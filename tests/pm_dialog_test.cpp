// Modal dialogs from templates driven like a user (posted commands, clicks,
// typing, the idle hook), message boxes and their responder, and painting
// into the headless raster.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pm/pm.h"

namespace {

constexpr ULONG kDlg = 900, kGo = 10, kStop = 11, kEntry = 20, kHidden = 30;

const PMDLGITEM kItems[] = {
    {WC_BUTTON, kGo, "~Go", 4, 4, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {WC_BUTTON, kStop, "~Stop", 50, 4, 40, 14,
     BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE | WS_DISABLED},
    {WC_ENTRYFIELD, kEntry, "", 4, 30, 80, 8, ES_MARGIN | WS_TABSTOP | WS_VISIBLE},
    {WC_STATIC, kHidden, "hidden", 4, 45, 80, 8, SS_TEXT},
};
const PMDLGTEMPLATE kTemplate = {kDlg,   "Test",
                                 0,      0,
                                 100,    60,
                                 0,      FCF_TITLEBAR | FCF_DLGBORDER,
                                 kItems, sizeof kItems / sizeof kItems[0]};

// Every WM_COMMAND id TestDlgProc sees is appended in arrival order, including ids that do not
// dismiss the dialog; SetUp empties it before each test.
std::vector<ULONG> g_commands; // WM_COMMAND ids the dialog received
// Called from WM_INITDLG so a test can inspect the dialog and queue work before the modal loop
// starts; left null, WM_INITDLG does nothing.
std::function<void(HWND)> g_onInit;

// Go ends the dialog with 100 + the length of the entry's text; Stop with 999.
MRESULT TestDlgProc(HWND hDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        if (g_onInit)
            g_onInit(hDlg);
        return nullptr;
    case WM_COMMAND: {
        ULONG id = SHORT1FROMMP(mp1);
        g_commands.push_back(id);
        // WinQueryDlgItemText returns the text length, and that length becomes part of Go's
        // result: "abc" gives 100 + 3 = 103.
        char buf[64];
        if (id == kGo)
            WinDismissDlg(hDlg, 100 + WinQueryDlgItemText(hDlg, kEntry, sizeof buf, buf));
        else if (id == kStop)
            WinDismissDlg(hDlg, 999);
        // Every command, Go and Stop included, is consumed here; only other messages reach
        // WinDefDlgProc.
        return nullptr;
    }
    default:
        return WinDefDlgProc(hDlg, msg, mp1, mp2);
    }
}

// The idle hook runs the steps of a test one per call, then reports it is done.
std::vector<std::function<void()>> g_steps;
size_t g_step = 0;
// Returns TRUE while steps remain and FALSE once all have run; g_step counts the steps run so a
// test can check it afterwards.
BOOL StepHook(PVOID) {
    if (g_step >= g_steps.size())
        return FALSE;
    // The counter advances before the step runs, so a step that ends the dialog is still counted.
    g_steps[g_step++]();
    return TRUE;
}

// The globals outlive each test, so SetUp resets them all. TearDown removes the hook and responder
// so neither reaches the next test.
class PmDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        WinCreateMsgQueue(hab_, 0);
        // Registers kTemplate under kDlg, so WinDlgBox with module 0 and id kDlg builds from it.
        ASSERT_TRUE(PmRegisterDialogTemplate(kDlg, &kTemplate));
        g_commands.clear();
        g_onInit = nullptr;
        g_steps.clear();
        g_step = 0;
        // Empties the message box record, so PmMessageBoxes holds only this test's boxes.
        PmClearMessageBoxes();
    }
    void TearDown() override {
        PmSetIdleHook(nullptr, nullptr);
        PmSetMessageBoxResponder(nullptr, nullptr);
        WinTerminate(hab_);
    }
    // &param_ is the create parameter, which WM_INITDLG receives as mp2.
    ULONG Run() { return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, kDlg, &param_); }
    HAB hab_ = 0;
    int param_ = 42;
};

// The centre of a control, in the coordinates of its dialog.
POINTL Centre(HWND hDlg, ULONG id) {
    SWP swp;
    WinQueryWindowPos(WinWindowFromID(hDlg, id), &swp);
    // Integer halves. For kStop, x = 50*6/4 = 75, cx = 60, y = 4*13/8 = 6 and cy = 14*13/8 = 22,
    // giving (105, 17).
    return POINTL{swp.x + swp.cx / 2, swp.y + swp.cy / 2};
}

} // namespace

TEST_F(PmDialog, BuiltFromTemplateInitialisedAndDismissed) {
    HWND seen = 0;
    g_onInit = [&](HWND hDlg) {
        seen = hDlg;
        EXPECT_EQ(PmModalDialog(), hDlg);
        // Dialog units: x * 6 / 4, y * 13 / 8 with the headless font.
        SWP swp;
        ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(hDlg, kEntry), &swp));
        EXPECT_EQ(swp.x, 6);
        // Scaling truncates: 30 * 13 / 8 = 48.75 becomes 48.
        EXPECT_EQ(swp.y, 48);
        EXPECT_EQ(swp.cx, 120);
        EXPECT_EQ(swp.cy, 13);
        ASSERT_TRUE(WinQueryWindowPos(hDlg, &swp));
        EXPECT_EQ(swp.cx, 150);
        // 100 by 60 dialog units scale to 150 by 97 pixels, since 60 * 13 / 8 = 97.5 truncates to
        // 97.
        EXPECT_EQ(swp.cy, 97);
        // kHidden's template style has no WS_VISIBLE, so its window is not shown.
        EXPECT_EQ(WinQueryWindowULong(WinWindowFromID(hDlg, kHidden), QWL_STYLE) & WS_VISIBLE, 0u);
        EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(hDlg, kStop)));
        WinSetDlgItemText(hDlg, kEntry, "abc");
        // Posted rather than sent, so Go is handled by the modal loop after WM_INITDLG returns.
        WinPostMsg(hDlg, WM_COMMAND, MPFROMSHORT(kGo), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    };
    EXPECT_EQ(Run(), 103u);
    EXPECT_NE(seen, 0u);
    EXPECT_FALSE(WinIsWindow(hab_, seen)); // destroyed when the loop ended
    EXPECT_EQ(PmModalDialog(), 0u);
}

TEST_F(PmDialog, InitDlgReceivesTheCreateParams) {
    PVOID got = nullptr;
    // P::Proc is a plain function with no captures, so it reaches the local through this static
    // pointer, which is set before each run.
    static PVOID* out;
    out = &got;
    struct P {
        static MRESULT Proc(HWND h, ULONG m, MPARAM mp1, MPARAM mp2) {
            if (m == WM_INITDLG) {
                *out = mp2;
                WinDismissDlg(h, 7); // dismissed before the loop starts
                return nullptr;
            }
            return WinDefDlgProc(h, m, mp1, mp2);
        }
    };
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, P::Proc, 0, kDlg, &param_), 7u);
    EXPECT_EQ(got, &param_);
}

TEST_F(PmDialog, MissingTemplateOrForeignModuleGivesDidError) {
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, 12345, nullptr),
              ULONG(DID_ERROR));
    // A module other than 0 finds no template, even with a registered id.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 5, kDlg, nullptr),
              ULONG(DID_ERROR));
}

TEST_F(PmDialog, LoopWithNothingToDoEndsInsteadOfHanging) {
    EXPECT_EQ(Run(), ULONG(DID_ERROR)); // headless, no idle hook, nothing posted
    EXPECT_TRUE(g_commands.empty());
}

TEST_F(PmDialog, DisabledButtonGivesNoCommandEnabledOneDoes) {
    // Both the direct press and a sent BM_CLICK on the disabled Stop must produce no command; the
    // second step checks that g_commands is still empty.
    g_onInit = [](HWND hDlg) {
        HWND stop = WinWindowFromID(hDlg, kStop);
        EXPECT_FALSE(PmPressButton(stop));
        WinSendMsg(stop, BM_CLICK, nullptr, nullptr);
    };
    HWND dlg = 0;
    g_steps = {
        [&] {
            dlg = PmModalDialog();
            POINTL p = Centre(dlg, kStop);
            EXPECT_TRUE(PmInputClick(dlg, p.x, p.y)); // taken, but no command
        },
        [&] {
            EXPECT_TRUE(g_commands.empty());
            // Once Stop is enabled, the same click produces kStop, and the dialog ends with 999.
            WinEnableWindow(WinWindowFromID(dlg, kStop), TRUE);
            POINTL p = Centre(dlg, kStop);
            PmInputClick(dlg, p.x, p.y);
        },
    };
    PmSetIdleHook(StepHook, nullptr);
    EXPECT_EQ(Run(), 999u);
    EXPECT_EQ(g_commands, std::vector<ULONG>{kStop});
}

TEST_F(PmDialog, IdleHookTypesTabsAndPressesByMnemonic) {
    HWND dlg = 0;
    g_steps = {
        [&] {
            dlg = PmModalDialog();
            // The first tab stop that can take the focus has it.
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(dlg, kGo));
            PmInputChar(KC_VIRTUALKEY, 0, VK_TAB); // skips the disabled Stop
        },
        [&] {
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(dlg, kEntry));
            // The loop covers only the four characters; the string's terminator is not typed.
            // Backspace then removes the "x".
            for (char c : std::string("dirx"))
                PmInputChar(KC_CHAR, ULONG(c), 0);
            PmInputChar(KC_VIRTUALKEY, 0, VK_BACKSPACE);
        },
        [&] {
            char buf[16];
            WinQueryDlgItemText(dlg, kEntry, sizeof buf, buf);
            EXPECT_STREQ(buf, "dir");
            // The entry now holds "dir", so Go dismisses with 100 + 3 = 103.
            PmInputChar(KC_CHAR | KC_ALT, 'g', 0); // Alt+G: the "~Go" button
        },
    };
    PmSetIdleHook(StepHook, nullptr);
    EXPECT_EQ(Run(), 103u);
    // Exactly three steps ran: the dialog ended during the third, before the hook could report it
    // was done.
    EXPECT_EQ(g_step, 3u);
}

TEST_F(PmDialog, MessageBoxesAreAnsweredAndRecordedInOrder) {
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "first", "Cap", 0, MB_OK | MB_ICONHAND),
              ULONG(MBID_OK));
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "running?", "Cap", 0, MB_OKCANCEL),
              ULONG(MBID_CANCEL)); // headless default
    // The responder lambda captures nothing, so it can convert to a function pointer; its counter
    // lives in a static and also serves as the context pointer.
    static int calls;
    calls = 0;
    PmSetMessageBoxResponder(
        [](PCSZ text, PCSZ, ULONG style, PVOID ctx) -> ULONG {
            ++calls;
            EXPECT_EQ(ctx, &calls);
            // MBID_OK is answered only for the text "again?" with a style of exactly MB_OKCANCEL;
            // every other box gets MBID_CANCEL.
            return std::string(text) == "again?" && style == MB_OKCANCEL ? MBID_OK : MBID_CANCEL;
        },
        &calls);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "again?", "Cap", 3, MB_OKCANCEL),
              ULONG(MBID_OK));
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "other", nullptr, 0, MB_OK),
              ULONG(MBID_CANCEL));
    // Only the two boxes shown after the responder was set reached it.
    EXPECT_EQ(calls, 2);

    // The record holds every box, including the two answered without a responder, in the order
    // they were shown.
    const auto& boxes = PmMessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    const char* texts[] = {"first", "running?", "again?", "other"};
    const ULONG answers[] = {MBID_OK, MBID_CANCEL, MBID_OK, MBID_CANCEL};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes[i].text, texts[i]);
        EXPECT_EQ(boxes[i].answer, answers[i]);
    }
    EXPECT_EQ(boxes[0].flStyle, ULONG(MB_OK | MB_ICONHAND));
    EXPECT_EQ(boxes[2].idWindow, 3u);
    EXPECT_EQ(boxes[3].caption, "Error"); // a null caption
}

namespace {

// Paints a blue box from (2, 3) to (5, 7) and a text at (1, 1).
MRESULT BoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    // Saving and restoring the presentation space keeps the colour and pattern set here from
    // outlasting this paint.
    LONG id = GpiSavePS(hps);
    GpiSetColor(hps, CLR_BLUE);
    GpiSetPattern(hps, PATSYM_SOLID);
    POINTL a{2, 3}, b{5, 7}, t{1, 1};
    GpiMove(hps, &a);
    // Both corners are inclusive: x 2 to 5 and y 3 to 7 come out blue.
    GpiBox(hps, DRO_OUTLINEFILL, &b, 0, 0);
    GpiSetColor(hps, CLR_BLACK);
    GpiCharStringAt(hps, &t, 3, "42%");
    GpiRestorePS(hps, id);
    WinEndPaint(hps);
    return nullptr;
}

} // namespace

TEST_F(PmDialog, PaintComesWhenTheQueueIsEmptyAndDrawsBothCorners) {
    ASSERT_TRUE(WinRegisterClass(hab_, "BOX", BoxProc, 0, 0));
    HWND w = WinCreateWindow(HWND_DESKTOP, "BOX", "", WS_VISIBLE, 0, 0, 20, 10, 0, HWND_TOP, 1,
                             nullptr, nullptr);
    QMSG q;
    // Creating a visible window queues its first paint; dispatching until the queue is empty draws
    // it.
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) // the first paint
        WinDispatchMsg(hab_, &q);
    for (LONG y = 0; y < 10; ++y)
        for (LONG x = 0; x < 20; ++x)
            ASSERT_EQ(PmHeadlessPixel(w, x, y),
                      (x >= 2 && x <= 5 && y >= 3 && y <= 7) ? CLR_BLUE : CLR_BACKGROUND)
                << x << "," << y;

    // A repaint waits behind queued messages.
    WinInvalidateRect(w, nullptr, FALSE);
    // Although posted after the invalidation, WM_USER is retrieved first, because a paint is
    // delivered only when no other message waits.
    WinPostMsg(w, WM_USER, nullptr, nullptr);
    ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(q.msg, ULONG(WM_USER));
    ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(q.msg, ULONG(WM_PAINT));
    EXPECT_EQ(q.hwnd, w);
    ASSERT_TRUE(WinGetMsg(hab_, &q, 0, 0, 0));
    WinDispatchMsg(hab_, &q);
    EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_NOREMOVE)); // painted: nothing pending

    // Two paints have run, yet one text record is expected.
    std::vector<PmTextRecord> texts = PmHeadlessTexts(w);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "42%");
    EXPECT_EQ(texts[0].x, 1);
    EXPECT_EQ(texts[0].clr, CLR_BLACK);
    // x = 20 lies outside the 20-pixel width, whose columns run from 0 to 19.
    EXPECT_EQ(PmHeadlessPixel(w, 20, 0), PMH_NOPIXEL);

    // A hidden window's paint waits until it is shown.
    WinShowWindow(w, FALSE);
    WinInvalidateRect(w, nullptr, FALSE);
    // Invalidating a hidden window leaves nothing pending; showing it makes the paint available.
    EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_NOREMOVE));
    WinShowWindow(w, TRUE);
    EXPECT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(PmDialog, FontMetricsAreTheHeadlessOnes) {
    ASSERT_TRUE(WinRegisterClass(hab_, "PLAIN", WinDefWindowProc, 0, 0));
    HWND w = WinCreateWindow(HWND_DESKTOP, "PLAIN", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr,
                             nullptr);
    // WinBeginPaint is called outside WM_PAINT, only to obtain a presentation space to query.
    HPS hps = WinBeginPaint(w, 0, nullptr);
    FONTMETRICS fm;
    ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
    // These 6 and 13 are the factors in the dialog unit scaling, x * 6 / 4 and y * 13 / 8.
    EXPECT_EQ(fm.lAveCharWidth, 6);
    EXPECT_EQ(fm.lMaxBaselineExt, 13);
    EXPECT_EQ(fm.lXHeight, 7);
    EXPECT_TRUE(WinEndPaint(hps));
    EXPECT_FALSE(GpiQueryFontMetrics(hps, sizeof fm, &fm)); // the space is gone
}
