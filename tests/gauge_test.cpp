// The gas gauge, read back from the headless raster: how many columns are blue,
// which text is drawn where, and how the two commands move limit and position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/gauge.h"
#include "installer/resource.h"
#include "platform/pm/pm.h"

namespace {

class GaugeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(ggRegisterGasGauge(hab_));
    }
    void TearDown() override {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    HWND MakeGauge(LONG cx, LONG cy) {
        HWND hwnd = WinCreateWindow(HWND_DESKTOP, GAUGE_CLASS, "", WS_VISIBLE, 0, 0, cx, cy, 0,
                                    HWND_TOP, GAUGE_ID, nullptr, nullptr);
        EXPECT_NE(hwnd, NULLHANDLE);
        return hwnd;
    }

    static void Send(HWND hwnd, USHORT usCmd, ULONG dwValue) {
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(usCmd), MPFROMLONG(dwValue));
    }

    // Blue columns from the left on every row; -1 when a row disagrees or a column
    // is neither blue nor white.
    static LONG BlueColumns(HWND hwnd, LONG cx, LONG cy) {
        LONG blue = -1;
        for (LONG y = 0; y < cy; ++y) {
            LONG n = 0;
            for (LONG x = 0; x < cx; ++x) {
                LONG clr = PmHeadlessPixel(hwnd, x, y);
                if (clr == CLR_BLUE && n == x)
                    ++n;
                else if (clr != CLR_WHITE)
                    return -1;
            }
            if (blue != -1 && n != blue)
                return -1;
            blue = n;
        }
        return blue;
    }

    static std::string Text(HWND hwnd) {
        std::vector<PmTextRecord> texts = PmHeadlessTexts(hwnd);
        return texts.size() == 1 ? texts[0].text : "<" + std::to_string(texts.size()) + " texts>";
    }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

struct PaintCase {
    LONG cx;
    ULONG limit;
    ULONG position;
    LONG blue;
    const char* text;
};

TEST_F(GaugeTest, FilledColumnsAndTextFollowTheTruncatedSinglePrecisionQuotient) {
    const PaintCase cases[] = {
        {101, 100, 50, 50, "49%"}, // 50.5 truncated; 5000 / 101 truncated
        {153, 3, 1, 51, "33%"},
        {153, 3, 2, 102, "66%"},
        {153, 3, 3, 153, "100%"},
        {100, 100, 100, 100, "100%"},
        {100, 100, 0, 0, "0%"},
        {100, 7, 500, 100, "100%"}, // the position is clamped to the limit
        // Above 2^24 the values lose their low bits by truncation, not rounding:
        // 2^25 - 1 truncates to the position's value, so the bar is full.
        {100, 33554431, 33554430, 100, "100%"},
        {200, 0xFFFFFFFFu, 0x7FFFFFFFu, 100, "50%"},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + " px, " + std::to_string(c.position) + " of " +
                     std::to_string(c.limit));
        HWND hwnd = MakeGauge(c.cx, 9);
        Send(hwnd, GG_SETLIMIT, c.limit);
        Send(hwnd, GG_SETPOSITION, c.position);
        EXPECT_EQ(BlueColumns(hwnd, c.cx, 9), c.blue);
        EXPECT_EQ(Text(hwnd), c.text);
        WinDestroyWindow(hwnd);
    }
}

TEST_F(GaugeTest, EdgeWidthsAndLimits) {
    // A new gauge: limit 100, position 0, an empty white bar reading 0%.
    HWND hwnd = MakeGauge(80, 9);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 0), 100u);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 4), 0u);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 8), 80u);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 12), 9u);
    WinSendMsg(hwnd, WM_PAINT, MPVOID, MPVOID);
    EXPECT_EQ(BlueColumns(hwnd, 80, 9), 0);
    EXPECT_EQ(Text(hwnd), "0%");

    // A limit of 0 paints an empty bar reading 0%.
    Send(hwnd, GG_SETLIMIT, 0);
    Send(hwnd, GG_SETPOSITION, 5);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 4), 0u);
    EXPECT_EQ(BlueColumns(hwnd, 80, 9), 0);
    EXPECT_EQ(Text(hwnd), "0%");

    // Width 0 reads 100% whatever the position.
    HWND hwndZero = MakeGauge(0, 9);
    Send(hwndZero, GG_SETPOSITION, 10);
    EXPECT_EQ(Text(hwndZero), "100%");
    Send(hwndZero, GG_SETLIMIT, 0);
    Send(hwndZero, GG_SETPOSITION, 0);
    EXPECT_EQ(Text(hwndZero), "100%");
}

TEST_F(GaugeTest, TextStartsHalfACharacterLeftOfTheCentreInBlack) {
    FONTMETRICS fm{};
    HWND hwnd = MakeGauge(101, 17);
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    WinEndPaint(hps);
    Send(hwnd, GG_SETPOSITION, 50);
    std::vector<PmTextRecord> texts = PmHeadlessTexts(hwnd);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].x, (101 - fm.lAveCharWidth) / 2);
    EXPECT_EQ(texts[0].y, (17 - fm.lXHeight) / 2);
    EXPECT_EQ(texts[0].clr, CLR_BLACK);
}

TEST_F(GaugeTest, CommandsKeepThePositionWithinTheLimit) {
    HWND hwnd = MakeGauge(100, 9);
    Send(hwnd, GG_SETPOSITION, 60);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 4), 60u);
    EXPECT_EQ(BlueColumns(hwnd, 100, 9), 60); // painted before the command returned

    // A lower limit pulls the position down; the bar repaints when messages are
    // dispatched next.
    Send(hwnd, GG_SETLIMIT, 40);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 0), 40u);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 4), 40u);
    EXPECT_EQ(BlueColumns(hwnd, 100, 9), 60);
    QMSG qmsg;
    while (WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab_, &qmsg);
    EXPECT_EQ(BlueColumns(hwnd, 100, 9), 100);

    // Any other command number changes nothing.
    Send(hwnd, 104, 1);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 0), 40u);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 4), 40u);

    // A size change is taken from WM_SIZE.
    WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 50, 5, SWP_SIZE);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 8), 50u);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 12), 5u);
    Send(hwnd, GG_SETPOSITION, 20);
    EXPECT_EQ(BlueColumns(hwnd, 50, 5), 25);

    // A command to no window does nothing.
    Send(NULLHANDLE, GG_SETPOSITION, 1);
}

// A position that leaves the bar as it looks is not painted again (a run of
// many files moves its gauges once per file); one that changes the look, or
// any position after a new limit, is painted before the command returns.
TEST_F(GaugeTest, PaintsOnlyWhenThePositionChangesTheLook) {
    HWND hwnd = MakeGauge(100, 9);
    Send(hwnd, GG_SETLIMIT, 1000);
    Send(hwnd, GG_SETPOSITION, 500);
    ASSERT_EQ(BlueColumns(hwnd, 100, 9), 50);
    // Red over the bar marks whether the next command paints.
    auto mark = [&] {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        POINTL ptl = {0, 0};
        GpiSetColor(hps, CLR_RED);
        GpiMove(hps, &ptl);
        ptl = {99, 8};
        GpiBox(hps, DRO_OUTLINEFILL, &ptl, 0, 0);
        WinEndPaint(hps);
        ASSERT_EQ(PmHeadlessPixel(hwnd, 0, 0), CLR_RED);
    };
    mark();
    Send(hwnd, GG_SETPOSITION, 505); // still 50 columns
    EXPECT_EQ(PmHeadlessPixel(hwnd, 0, 0), CLR_RED);
    EXPECT_EQ(WinQueryWindowULong(hwnd, 4), 505u);
    Send(hwnd, GG_SETPOSITION, 510); // 51 columns
    EXPECT_EQ(BlueColumns(hwnd, 100, 9), 51);
    mark();
    Send(hwnd, GG_SETLIMIT, 1000);
    Send(hwnd, GG_SETPOSITION, 510);
    EXPECT_EQ(BlueColumns(hwnd, 100, 9), 51);
}

TEST_F(GaugeTest, ReplacesAStaticControlOnePixelLargerAndHidden) {
    HWND hwndDlg = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", WS_VISIBLE, 0, 0, 300, 200, 0,
                                   HWND_TOP, 400, nullptr, nullptr);
    HWND hwndStatic = WinCreateWindow(hwndDlg, WC_STATIC, "Progress1", WS_VISIBLE, 14, 21, 152, 10,
                                      hwndDlg, HWND_TOP, IDC_PROGRESS1, nullptr, nullptr);
    HWND hwndGauge = ggReplaceWithGauge(hwndDlg, IDC_PROGRESS1);
    ASSERT_NE(hwndGauge, NULLHANDLE);
    EXPECT_FALSE(WinIsWindowVisible(hwndStatic));
    EXPECT_FALSE(WinIsWindowVisible(hwndGauge));
    EXPECT_EQ(WinWindowFromID(hwndDlg, GAUGE_ID), hwndGauge);
    SWP swp{};
    WinQueryWindowPos(hwndGauge, &swp);
    EXPECT_EQ(swp.x, 14);
    EXPECT_EQ(swp.y, 21);
    EXPECT_EQ(swp.cx, 153);
    EXPECT_EQ(swp.cy, 11);
    char text[16] = "x";
    WinQueryWindowText(hwndGauge, sizeof text, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(WinQueryWindowULong(hwndGauge, 8), 153u);
}

} // namespace
