// WinMessageBox: answered by the installed responder, else by the backend;
// every box is recorded in order for whoever needs to see what was shown.
#include "platform/pm/core.h"

namespace {

struct MsgBoxState {
    PFNPMMSGBOX responder = nullptr;
    PVOID ctx = nullptr;
    std::vector<PmMessageBoxRecord> shown;
};

MsgBoxState& Boxes() {
    static MsgBoxState state;
    return state;
}

} // namespace

ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle) {
    MsgBoxState& b = Boxes();
    PCSZ text = pszText != nullptr ? pszText : "";
    PCSZ caption = pszCaption != nullptr ? pszCaption : "Error";
    // The record goes in first, so that a responder or a nested box sees the order shown.
    size_t index = b.shown.size();
    b.shown.push_back(PmMessageBoxRecord{text, caption, hwndOwner, idWindow, flStyle, MBID_ERROR});
    ULONG answer = b.responder != nullptr ? b.responder(text, caption, flStyle, b.ctx)
                                          : pm::Backend().MessageBox(text, caption, flStyle);
    b.shown[index].answer = answer;
    return answer;
}

void PmSetMessageBoxResponder(PFNPMMSGBOX pfnResponder, PVOID pCtx) {
    Boxes().responder = pfnResponder;
    Boxes().ctx = pCtx;
}

const std::vector<PmMessageBoxRecord>& PmMessageBoxes(void) {
    return Boxes().shown;
}

void PmClearMessageBoxes(void) {
    Boxes().shown.clear();
}
