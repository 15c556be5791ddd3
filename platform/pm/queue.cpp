// The thread's one message queue: set-up, send, post, peek, get and dispatch,
// pending paints, the idle hook and the wait for input.
#include <chrono>
#include <cstdio>

#include "platform/pm/core.h"

namespace pm {
namespace {

// Bounds memory when nothing reads the queue: WinPostMsg returns FALSE at 100000 waiting messages.
constexpr size_t kMaxQueued = 100000; // a post beyond this fails
// Stops an idle hook that keeps reporting work from starving the wait for input.
constexpr int kMaxIdleCalls = 10000;  // idle-hook calls in a row without a message

// Milliseconds since the first call, which itself gives 0, as the time stamp of queued and
// synthesised messages.
ULONG NowMs() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return ULONG(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

// 0,0 accepts every message. A reversed range excludes the messages between: first 10 and last 5
// accept 5 and below, and 10 and above.
bool InRange(ULONG msg, ULONG first, ULONG last) {
    if (first == 0 && last == 0)
        return true;
    if (first <= last)
        return msg >= first && msg <= last;
    return msg <= last || msg >= first; // first > last: the range between is left out
}

bool Passes(const QMSG& q, HWND hwndFilter, ULONG first, ULONG last) {
    if (hwndFilter != 0 && !IsWithin(q.hwnd, hwndFilter))
        return false;
    return InRange(q.msg, first, last);
}

// The next message that passes the filter; a pending paint when no queued one does.
bool Peek(QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove) {
    State& s = St();
    // Queued messages come out in post order, and one that fails the filter stays in place while
    // later ones are taken.
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!Passes(*it, hwndFilter, first, last))
            continue;
        *out = *it;
        if (remove)
            s.queue.erase(it);
        return true;
    }
    // Pending paints are synthesised only after every matching queued message is gone, so paints
    // rank below all posted messages.
    if (!InRange(WM_PAINT, first, last))
        return false;
    for (auto& [hwnd, w] : s.windows) {
        if (!w->invalid || hwnd == HWND_DESKTOP || !ShownOnScreen(*w))
            continue;
        if (hwndFilter != 0 && !IsWithin(hwnd, hwndFilter))
            continue;
        *out = QMSG{hwnd, WM_PAINT, nullptr, nullptr, NowMs(), POINTL{0, 0}};
        // Peeking without removal leaves the window invalid, so the same WM_PAINT is found again
        // on the next look.
        if (remove)
            w->invalid = false;
        return true;
    }
    return false;
}

// The innermost modal dialog was dismissed or destroyed: its loop must look.
bool ModalLoopDone() {
    State& s = St();
    if (s.modal.empty())
        return false;
    // An empty modal stack means no modal loop to end. A handle that no longer resolves counts as
    // done as well as a dismissed dialog.
    Window* d = Find(s.modal.back());
    return d == nullptr || d->dismissed;
}

} // namespace

GetResult GetMessage(QMSG* pqmsg, HWND hwndFilter, ULONG first, ULONG last, bool forModalLoop) {
    int idleCalls = 0;
    for (;;) {
        if (Peek(pqmsg, hwndFilter, first, last, true))
            return pqmsg->msg == WM_QUIT ? GetResult::Quit : GetResult::Message;
        // Checked before running the idle hook, so a dialog dismissed by the last dispatched
        // message ends its loop at once.
        if (forModalLoop && ModalLoopDone())
            return GetResult::Interrupted;
        State& s = St();
        if (s.idle != nullptr && idleCalls < kMaxIdleCalls) {
            ++idleCalls;
            // Each true return asks to be called again, up to kMaxIdleCalls times in a row without
            // a message in between.
            if (s.idle(s.idleCtx))
                continue;
            // A false return stops hook calls until input arrives, when idleCalls resets.
            idleCalls = kMaxIdleCalls; // the hook has nothing more to do
        }
        // Checked again because the idle hook itself may have dismissed the dialog.
        if (forModalLoop && ModalLoopDone())
            return GetResult::Interrupted;
        // When the backend can deliver no more input, the caller learns it instead of blocking for
        // ever.
        if (!Backend().WaitForInput())
            return GetResult::Starved;
        idleCalls = 0;
    }
}

} // namespace pm

using namespace pm;

HAB WinInitialize(ULONG) {
    Desktop();
    RegisterControlClasses();
    // The anchor handle is always 1, with one queue per thread.
    return HAB(1);
}

BOOL WinTerminate(HAB) {
    ResetWindows();
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB, LONG) {
    Desktop();
    return HMQ(1);
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    if (hmq == 0)
        return FALSE;
    // Messages still waiting are dropped, not delivered.
    St().queue.clear();
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = Find(hwnd);
    if (w == nullptr || w->proc == nullptr)
        return nullptr;
    PFNWP proc = w->proc;
    // A direct synchronous call of the window procedure. Null when the window is gone or has no
    // procedure.
    return proc(hwnd, msg, mp1, mp2);
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Handle 0 is accepted, posting a message for no window, like the WM_QUIT that WinGetMsg
    // synthesises.
    if (hwnd != 0 && Find(hwnd) == nullptr)
        return FALSE;
    State& s = St();
    if (s.queue.size() >= kMaxQueued)
        return FALSE;
    s.queue.push_back(QMSG{hwnd, msg, mp1, mp2, NowMs(), POINTL{0, 0}});
    return TRUE;
}

BOOL WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl) {
    // Gathers waiting backend input first, so a non-blocking peek can still see it.
    Backend().PollInput();
    QMSG q;
    if (!Peek(&q, hwndFilter, msgFilterFirst, msgFilterLast, (fl & PM_REMOVE) != 0))
        return FALSE;
    if (pqmsg != nullptr)
        *pqmsg = q;
    return TRUE;
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
    QMSG q;
    GetResult r = GetMessage(&q, hwndFilter, msgFilterFirst, msgFilterLast, false);
    // With no input source left, a WM_QUIT is synthesised, and the FALSE result ends an ordinary
    // WinGetMsg loop.
    if (r == GetResult::Starved) {
        std::fputs("pm: WinGetMsg: the queue is empty and no input can come; returning WM_QUIT\n",
                   stderr);
        q = QMSG{0, WM_QUIT, nullptr, nullptr, NowMs(), POINTL{0, 0}};
    }
    if (pqmsg != nullptr)
        *pqmsg = q;
    return r == GetResult::Message ? TRUE : FALSE;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (pqmsg == nullptr)
        return nullptr;
    return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

// WM_PAINT: validates the window; WM_CLOSE: posts WM_QUIT; WM_CHAR: to the owner.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_PAINT: {
        // Begin and end paint with nothing drawn, which validates the window.
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinEndPaint(hps);
        return nullptr;
    }
    case WM_CLOSE:
        // Closing any window this procedure handles ends the message loop.
        WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
        return nullptr;
    case WM_CHAR: {
        static int depth = 0; // owners that form a ring must not recurse for ever
        Window* w = Find(hwnd);
        // Forwarding stops at a missing owner, a self-owner or 32 nested forwards.
        if (w == nullptr || w->owner == 0 || w->owner == hwnd || depth >= 32)
            return nullptr;
        ++depth;
        MRESULT r = WinSendMsg(w->owner, msg, mp1, mp2);
        --depth;
        return r;
    }
    default:
        return nullptr;
    }
}

void PmSetIdleHook(PFNPMIDLE pfnIdle, PVOID pCtx) {
    // A null hook turns idle calls off. The context is passed back on each call.
    St().idle = pfnIdle;
    St().idleCtx = pCtx;
}
