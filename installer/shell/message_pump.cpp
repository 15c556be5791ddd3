// CheckMsgQueue: dispatches the messages waiting in the thread's queue, so that
// the wizard repaints and takes the user's input between two files of the run.
#include "installer/externs.h"
#include "installer/utils.h"
#include "platform/pm/pm.h"

namespace {

// A window procedure that posts a new message for each one it handles would keep
// the queue from ever emptying; after this many the pump returns all the same.
constexpr int kMaxDispatched = 4096;

} // namespace

// TRUE when the queue has been emptied (or the bound above was reached); FALSE
// when the quit message is next, which stays in the queue.
BOOL CheckMsgQueue(void) {
    QMSG qmsg;
    for (int i = 0; i < kMaxDispatched; ++i) {
        if (!WinPeekMsg(ghab, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE))
            return TRUE;
        if (qmsg.msg == WM_QUIT)
            return FALSE;
        WinGetMsg(ghab, &qmsg, NULLHANDLE, 0, 0);
        WinDispatchMsg(ghab, &qmsg);
    }
    return TRUE;
}
