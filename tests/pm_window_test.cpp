// The window core: send and post order, peek/get/dispatch, WM_QUIT, window
// words, destruction, texts, position changes and system values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pm/pm.h"

namespace {

// One message as RecordingProc received it: the target window, the message number and both
// parameters. Entries are appended to g_seen in arrival order, so tests can compare whole
// sequences.
struct Seen {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
};
// Shared by every test. SetUp clears it, and tests clear it again after creating windows so that
// only the messages they cause are compared.
std::vector<Seen> g_seen;

// Records every message; under WM_USER it posts WM_USER+1, then sends WM_USER+2.
MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The message is recorded before the WM_USER reaction runs. The sent WM_USER+2 re-enters this
    // procedure during the WM_USER call and lands right after it, while the posted WM_USER+1
    // arrives only when the queue is dispatched.
    g_seen.push_back({hwnd, msg, mp1, mp2});
    if (msg == WM_USER) {
        WinPostMsg(hwnd, WM_USER + 1, nullptr, nullptr);
        WinSendMsg(hwnd, WM_USER + 2, nullptr, nullptr);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Returns the message numbers in g_seen at or above `from`, optionally only those for window
// `only` (0 means any window). With the WM_USER default, lower-numbered messages are skipped, and
// Msgs(0) returns everything recorded.
std::vector<ULONG> Msgs(ULONG from = WM_USER, HWND only = 0) {
    std::vector<ULONG> out;
    for (const Seen& s : g_seen)
        if (s.msg >= from && (only == 0 || s.hwnd == only))
            out.push_back(s.msg);
    return out;
}

class PmWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        g_seen.clear();
        // Eight bytes of window words give room for one ULONG at offset 0 and one at offset 4,
        // which WindowWordsStayInsideTheClassSize depends on.
        ASSERT_TRUE(WinRegisterClass(hab_, "REC", RecordingProc, 0, 8));
    }
    // Undoes SetUp in reverse order: the queue goes first, then the anchor block.
    void TearDown() override {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    // Creates a 50x20 window at the origin whose parent is also its owner. That size is the old
    // size WM_SIZE reports in SizeChangeSendsWmSizeWithOldAndNewSize. Pass style 0 to create it
    // hidden.
    HWND Make(HWND parent, ULONG id, ULONG style = WS_VISIBLE) {
        return WinCreateWindow(parent, "REC", "", style, 0, 0, 50, 20, parent, HWND_TOP, id,
                               nullptr, nullptr);
    }
    // Removes and dispatches queued messages with no window or range filter until the peek finds
    // none. Posted messages reach RecordingProc only through this loop.
    void Drain() {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

} // namespace

TEST_F(PmWindow, SendRunsAtOncePostWaitsForDispatch) {
    HWND w = Make(HWND_DESKTOP, 1);
    ASSERT_NE(w, 0u);
    // Sending is synchronous, so when this returns, WM_USER and its nested WM_USER+2 are recorded
    // but the posted WM_USER+1 is still queued.
    WinSendMsg(w, WM_USER, nullptr, nullptr);
    EXPECT_EQ(Msgs(), (std::vector<ULONG>{WM_USER, WM_USER + 2}));
    Drain();
    // Draining delivers the posted message last.
    EXPECT_EQ(Msgs(), (std::vector<ULONG>{WM_USER, WM_USER + 2, WM_USER + 1}));
}

TEST_F(PmWindow, PeekGetAndDispatchFollowTheQueue) {
    HWND a = Make(HWND_DESKTOP, 1), b = Make(HWND_DESKTOP, 2);
    // Creating the windows can queue paint messages. They are drained and forgotten so that the
    // queue holds only the three posts below.
    Drain(); // first paints
    g_seen.clear();
    WinPostMsg(a, WM_USER + 10, MPFROMLONG(7), nullptr);
    WinPostMsg(b, WM_USER + 11, nullptr, nullptr);
    WinPostMsg(a, WM_USER + 12, nullptr, nullptr);
    QMSG q;
    // PM_NOREMOVE copies the head, WM_USER+10 with mp1 = 7, and leaves it in the queue.
    ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(q.msg, ULONG(WM_USER + 10));
    EXPECT_EQ(LONGFROMMP(q.mp1), 7u);
    // Filtering on window b skips a's messages at the head and finds WM_USER+11.
    ASSERT_TRUE(WinPeekMsg(hab_, &q, b, 0, 0, PM_NOREMOVE)); // window filter
    EXPECT_EQ(q.msg, ULONG(WM_USER + 11));
    // A range that matches only WM_USER+12 removes it from the back of the queue, leaving
    // WM_USER+10 and then WM_USER+11.
    ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, WM_USER + 12, WM_USER + 12, PM_REMOVE)); // range
    EXPECT_EQ(q.hwnd, a);
    // Peeking and getting never call the window procedure; only WinDispatchMsg does, so g_seen
    // ends up holding just WM_USER+10.
    ASSERT_TRUE(WinGetMsg(hab_, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, ULONG(WM_USER + 10));
    WinDispatchMsg(hab_, &q);
    EXPECT_EQ(Msgs(), std::vector<ULONG>{WM_USER + 10});

    // Posted to no window, behind the still-queued WM_USER+11.
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    ASSERT_TRUE(WinGetMsg(hab_, &q, 0, 0, 0)); // WM_USER+11 is still ahead of WM_QUIT
    // When WinGetMsg retrieves WM_QUIT it returns FALSE but still fills q. The queue is then
    // empty, so the peek finds nothing.
    EXPECT_FALSE(WinGetMsg(hab_, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, ULONG(WM_QUIT));
    EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(PmWindow, EmptyQueueWithoutInputEndsTheWait) {
    QMSG q;
    EXPECT_FALSE(WinGetMsg(hab_, &q, 0, 0, 0)); // headless, no idle hook: no hang
    // The wait still reports WM_QUIT in q, the same way a posted quit is reported.
    EXPECT_EQ(q.msg, ULONG(WM_QUIT));
}

TEST_F(PmWindow, WindowWordsStayInsideTheClassSize) {
    HWND w = Make(HWND_DESKTOP, 1);
    // Fresh window words read as zero.
    EXPECT_EQ(WinQueryWindowULong(w, 0), 0u); // zero-filled
    EXPECT_TRUE(WinSetWindowULong(w, 0, 0x11223344));
    EXPECT_TRUE(WinSetWindowULong(w, 4, 0x55667788));
    EXPECT_EQ(WinQueryWindowULong(w, 0), 0x11223344u);
    EXPECT_EQ(WinQueryWindowULong(w, 4), 0x55667788u);
    // Rejected offsets for the 8-byte class: 5 (5+4 passes 8), 8 (at the end), -1 (negative), and
    // 0x7FFFFFFF, to which adding 4 overflows a 32-bit signed value.
    for (LONG bad : {5, 8, -1, 0x7FFFFFFF}) {
        EXPECT_FALSE(WinSetWindowULong(w, bad, 1)) << bad;
        // A refused query returns 0.
        EXPECT_EQ(WinQueryWindowULong(w, bad), 0u) << bad;
    }
    // The refused write at offset 5 did not spill into the word at offset 4.
    EXPECT_EQ(WinQueryWindowULong(w, 4), 0x55667788u);
    // QWL_STYLE reads the window's style rather than a class word, so it reaches past the 8-byte
    // limit and shows Make's WS_VISIBLE.
    EXPECT_NE(WinQueryWindowULong(w, QWL_STYLE) & WS_VISIBLE, 0u);
}

TEST_F(PmWindow, DestroyTakesChildrenAlongAndLeavesDeadHandles) {
    HWND parent = Make(HWND_DESKTOP, 1), child = Make(parent, 2), grandchild = Make(child, 3);
    // Posted before the destruction so that Drain can show the queued message is dropped. Posting
    // does not call the procedure, so the clear right after loses nothing.
    WinPostMsg(child, WM_USER + 5, nullptr, nullptr);
    g_seen.clear();
    ASSERT_TRUE(WinDestroyWindow(parent));
    std::vector<HWND> order;
    for (const Seen& s : g_seen)
        if (s.msg == WM_DESTROY)
            order.push_back(s.hwnd);
    // WM_DESTROY reaches each window before its children: parent, then child, then grandchild.
    EXPECT_EQ(order, (std::vector<HWND>{parent, child, grandchild}));
    for (HWND h : {parent, child, grandchild}) {
        EXPECT_FALSE(WinIsWindow(hab_, h));
        EXPECT_FALSE(WinPostMsg(h, WM_USER, nullptr, nullptr));
    }
    g_seen.clear();
    // Sending to a dead handle returns nullptr and calls no procedure.
    EXPECT_EQ(WinSendMsg(child, WM_USER, nullptr, nullptr), nullptr);
    Drain(); // the message posted before the destruction goes nowhere
    EXPECT_TRUE(g_seen.empty());
    // Looking up id 1 under the desktop finds nothing, and destroying an already destroyed handle
    // fails.
    EXPECT_EQ(WinWindowFromID(HWND_DESKTOP, 1), 0u);
    EXPECT_FALSE(WinDestroyWindow(parent));
}

TEST_F(PmWindow, TextQueriesAreCutToTheBuffer) {
    HWND w = Make(HWND_DESKTOP, 1);
    // Child id 77 with owner w; the dialog-item calls below find it through w and that id.
    HWND c = WinCreateWindow(w, WC_STATIC, "label", WS_VISIBLE, 0, 0, 10, 10, w, HWND_TOP, 77,
                             nullptr, nullptr);
    ASSERT_TRUE(WinSetDlgItemText(w, 77, "C:\\MERIN\\VELMOR"));
    char buf[8];
    // The 15-character text is cut to fit 8 bytes: 7 characters plus the NUL. The return value
    // counts the characters copied, without the NUL.
    EXPECT_EQ(WinQueryWindowText(c, sizeof buf, buf), 7);
    EXPECT_STREQ(buf, "C:\\MERI");
    char big[64];
    EXPECT_EQ(WinQueryDlgItemText(w, 77, sizeof big, big), 15u);
    EXPECT_STREQ(big, "C:\\MERIN\\VELMOR");
    // Filled with 'z' so that the test can see a miss writes an empty string instead of leaving
    // old bytes.
    std::memset(big, 'z', sizeof big);
    EXPECT_EQ(WinQueryDlgItemText(w, 78, sizeof big, big), 0u); // no such item
    EXPECT_STREQ(big, "");
    // A 1-byte buffer holds only the NUL: 0 characters are copied.
    EXPECT_EQ(WinQueryWindowText(c, 1, buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(PmWindow, SizeChangeSendsWmSizeWithOldAndNewSize) {
    HWND w = Make(HWND_DESKTOP, 1);
    g_seen.clear();
    // Moves to (5,6) and resizes from Make's 50x20 to 300x200.
    ASSERT_TRUE(WinSetWindowPos(w, 0, 5, 6, 300, 200, SWP_MOVE | SWP_SIZE));
    std::vector<Seen> sizes;
    for (const Seen& s : g_seen)
        if (s.msg == WM_SIZE)
            sizes.push_back(s);
    ASSERT_EQ(sizes.size(), 1u);
    // mp1 carries the old size and mp2 the new, with the width in the low short and the height in
    // the high short.
    EXPECT_EQ(SHORT1FROMMP(sizes[0].mp1), 50);
    EXPECT_EQ(SHORT2FROMMP(sizes[0].mp1), 20);
    EXPECT_EQ(SHORT1FROMMP(sizes[0].mp2), 300);
    EXPECT_EQ(SHORT2FROMMP(sizes[0].mp2), 200);
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(w, &swp));
    EXPECT_EQ(swp.x, 5);
    EXPECT_EQ(swp.y, 6);
    RECTL r;
    // The window rectangle is relative to the window, so xRight and yTop equal the width and
    // height, while WinQueryWindowPos gives the position.
    ASSERT_TRUE(WinQueryWindowRect(w, &r));
    EXPECT_EQ(r.xRight, 300);
    EXPECT_EQ(r.yTop, 200);

    g_seen.clear();
    // The size does not change, so there is no WM_SIZE even though the window moves and hides.
    // Msgs(0) counts across all recorded messages.
    WinSetWindowPos(w, 0, 9, 9, 300, 200, SWP_MOVE | SWP_SIZE | SWP_HIDE); // same size
    std::vector<ULONG> after = Msgs(0);
    EXPECT_EQ(std::count(after.begin(), after.end(), ULONG(WM_SIZE)), 0);
    EXPECT_FALSE(WinIsWindowVisible(w));
}

TEST_F(PmWindow, ScreenIs1024By768) {
    // The screen size is fixed, and the desktop window's rectangle matches it.
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
    RECTL r;
    ASSERT_TRUE(WinQueryWindowRect(HWND_DESKTOP, &r));
    EXPECT_EQ(r.xRight, 1024);
    EXPECT_EQ(r.yTop, 768);
}

TEST_F(PmWindow, VisibilityFollowsAncestorsAndFocusMoves) {
    // top is created hidden (style 0) while child is WS_VISIBLE; a window is reported visible only
    // when its ancestors are too.
    HWND top = Make(HWND_DESKTOP, 1, 0), child = Make(top, 2);
    EXPECT_FALSE(WinIsWindowVisible(child)); // its parent is hidden
    WinShowWindow(top, TRUE);
    EXPECT_TRUE(WinIsWindowVisible(child));
    WinEnableWindow(child, FALSE);
    EXPECT_FALSE(WinIsWindowEnabled(child));
    // Focus is given even to the disabled child.
    EXPECT_TRUE(WinSetFocus(HWND_DESKTOP, child));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), child);
    WinDestroyWindow(child);
    // Destroying the focused window leaves no focus instead of passing it to the parent.
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), 0u);
}

TEST_F(PmWindow, PointersAreRecorded) {
    HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    HPOINTER arrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    // Wait and arrow are distinct, non-zero handles.
    ASSERT_NE(wait, 0u);
    ASSERT_NE(wait, arrow);
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, wait));
    EXPECT_TRUE(WinShowPointer(HWND_DESKTOP, TRUE));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), wait);
    // WinShowPointer's state is what PmIsPointerVisible reports.
    EXPECT_TRUE(PmIsPointerVisible());
    WinSetPointer(HWND_DESKTOP, arrow);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), arrow);
    // An id with no system pointer gives 0.
    EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, 99, FALSE), 0u);
}
