// Modal dialogs: the template registry, WinDlgBox (build, WM_INITDLG, modal
// loop, destroy), WinDismissDlg and the default dialog processing, which does
// the dialog keyboard (Tab, Enter, Escape, mnemonics).
#include <cctype>
#include <cstdio>
#include <map>

#include "platform/pm/core.h"

namespace pm {
namespace {

// Maps a dialog id to the template pointer given at registration; the pointer is stored as given,
// so the template must stay valid for every later WinDlgBox with that id.
std::map<ULONG, const PMDLGTEMPLATE*>& Templates() {
    static std::map<ULONG, const PMDLGTEMPLATE*> templates;
    return templates;
}

// Any window of the button class counts as a push button here.
bool IsPushButton(const Window& w) {
    return w.cls == WC_BUTTON;
}

// Can take the focus or a press: shown and enabled.
bool Usable(const Window& w) {
    // Unlike TabStops, which checks only the control's own flags, this also requires every
    // ancestor to be shown.
    return ShownOnScreen(w) && w.enabled;
}

// The tab-stop controls of a dialog that can take the focus, bottom first.
std::vector<HWND> TabStops(const Window& dlg) {
    // Only direct children of the dialog are considered, in their z-order (bottom first), so the
    // tab order follows the order the controls were created or placed.
    std::vector<HWND> stops;
    for (HWND h : dlg.children) {
        Window* c = Find(h);
        if (c != nullptr && (c->style & WS_TABSTOP) != 0 && c->visible && c->enabled)
            stops.push_back(h);
    }
    return stops;
}

// Setting selectAll on an entry field makes its next typed character or Backspace/Delete replace
// the whole text (see EntryChar).
void FocusControl(HWND hwnd, bool selectAll) {
    WinSetFocus(HWND_DESKTOP, hwnd);
    if (Window* w = Find(hwnd); w != nullptr && w->cls == WC_ENTRYFIELD && selectAll)
        w->selectAll = true;
}

// Tab (forward) or Backtab: the next tab stop after the focus, round the dialog.
void MoveFocus(HWND hDlg, bool forward) {
    Window* dlg = Find(hDlg);
    if (dlg == nullptr)
        return;
    std::vector<HWND> stops = TabStops(*dlg);
    if (stops.empty())
        return;
    // The focus may be inside a stop rather than on it, hence IsWithin.
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    size_t n = stops.size(), at = n;
    for (size_t i = 0; i < n; ++i)
        if (IsWithin(focus, stops[i]))
            at = i;
    // With n = 3: focus in stops[2] going forward gives (2+1)%3 = 0; focus in stops[0] going back
    // gives (0+3-1)%3 = 2; focus in no stop starts at 0 forward or at 2 backward.
    size_t next = at == n ? (forward ? 0 : n - 1) : (forward ? (at + 1) % n : (at + n - 1) % n);
    FocusControl(stops[next], true);
}

// The control whose text marks `ch` as its mnemonic ("~Next": n), shown and enabled.
HWND MnemonicControl(const Window& dlg, char ch) {
    // The first usable child in z-order whose mnemonic matches wins; the letters are compared
    // case-insensitively.
    for (HWND h : dlg.children) {
        Window* c = Find(h);
        if (c == nullptr || !Usable(*c))
            continue;
        char m = 0;
        StripMnemonic(c->text, &m);
        if (m != 0 && std::tolower(static_cast<unsigned char>(m)) ==
                          std::tolower(static_cast<unsigned char>(ch)))
            return h;
    }
    return 0;
}

MRESULT DialogChar(HWND hDlg, MPARAM mp1, MPARAM mp2) {
    ULONG fs = SHORT1FROMMP(mp1), ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
    Window* dlg = Find(hDlg);
    if (dlg == nullptr || (fs & KC_KEYUP) != 0)
        return nullptr;
    if ((fs & KC_VIRTUALKEY) != 0) {
        switch (vk) {
        case VK_TAB:
        case VK_BACKTAB:
            // Backtab, or Tab with Shift, moves backward.
            MoveFocus(hDlg, vk == VK_TAB && (fs & KC_SHIFT) == 0);
            return MRFROMLONG(TRUE);
        case VK_ENTER:
        case VK_NEWLINE: {
            Window* focus = Find(WinQueryFocus(HWND_DESKTOP));
            // A focused push button is pressed only when it is a direct child of this dialog;
            // otherwise Enter presses the default buttons.
            if (focus != nullptr && IsPushButton(*focus) && focus->parent == hDlg) {
                PmPressButton(focus->hwnd);
                return MRFROMLONG(TRUE);
            }
            // Every default-style button is pressed, not just the first; Enter is reported handled
            // even when there is none.
            for (HWND h : dlg->children)
                if (Window* c = Find(h);
                    c != nullptr && IsPushButton(*c) && (c->style & BS_DEFAULT))
                    PmPressButton(h);
            return MRFROMLONG(TRUE);
        }
        case VK_ESC:
            // Posted to the dialog itself; WinDefDlgProc ignores WM_COMMAND, so only a dialog
            // procedure that calls WinDismissDlg ends the dialog.
            WinPostMsg(hDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return MRFROMLONG(TRUE);
        default:
            break;
        }
    }
    // Mnemonics are looked up only for printable ASCII other than space; when none matches, target
    // is 0 and Find returns null.
    if ((fs & KC_CHAR) != 0 && ch > ' ' && ch < 0x7F) {
        HWND target = MnemonicControl(*dlg, char(ch));
        if (Window* t = Find(target)) {
            if (IsPushButton(*t))
                PmPressButton(target);
            else
                FocusControl(target, true);
            return MRFROMLONG(TRUE);
        }
    }
    // Null tells the caller the key was not used.
    return nullptr;
}

// Ends a modal loop that cannot go on.
void NoteEnd(ULONG idDlg, const char* why) {
    std::fprintf(stderr, "pm: dialog %lu ends with DID_ERROR: %s\n", (unsigned long)idDlg, why);
}

} // namespace
} // namespace pm

using namespace pm;

BOOL PmRegisterDialogTemplate(ULONG idDlg, const PMDLGTEMPLATE* pTemplate) {
    if (pTemplate == nullptr)
        return FALSE;
    Templates()[idDlg] = pTemplate;
    return TRUE;
}

HWND PmModalDialog(void) {
    State& s = St();
    return s.modal.empty() ? 0 : s.modal.back();
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    // Only templates from the registry can be loaded, so any module handle fails.
    if (hmod != 0)
        return DID_ERROR;
    auto found = Templates().find(idDlg);
    if (found == Templates().end())
        return DID_ERROR;
    const PMDLGTEMPLATE& t = *found->second;
    PmBackend& be = Backend();

    POINTL pos = be.DialogUnitsToPixels(t.x, t.y), size = be.DialogUnitsToPixels(t.cx, t.cy);
    // Created hidden, whatever the template says; it is shown only after WM_INITDLG, and not at
    // all if dismissed during it.
    HWND hDlg = WinCreateWindow(hwndParent, WC_FRAME, t.pszTitle, t.flStyle & ~WS_VISIBLE, pos.x,
                                pos.y, size.x, size.y, hwndOwner, HWND_TOP, t.id, nullptr, nullptr);
    Window* dlg = Find(hDlg);
    if (dlg == nullptr)
        return DID_ERROR;
    dlg->isDialog = true;
    // The frame flags join the style so painting sees FCF_DLGBORDER and the backend sees
    // FCF_TITLEBAR.
    dlg->style |= t.flFrame;
    for (ULONG i = 0; i < t.cItems && t.pItems != nullptr; ++i) {
        const PMDLGITEM& it = t.pItems[i];
        POINTL p = be.DialogUnitsToPixels(it.x, it.y), c = be.DialogUnitsToPixels(it.cx, it.cy);
        if (WinCreateWindow(hDlg, it.pszClass, it.pszText, it.flStyle, p.x, p.y, c.x, c.y, hDlg,
                            HWND_TOP, it.id, nullptr, nullptr) == 0) {
            WinDestroyWindow(hDlg);
            return DID_ERROR;
        }
    }
    dlg->proc = pfnDlgProc != nullptr ? pfnDlgProc : WinDefDlgProc;

    State& s = St();
    HWND focusBefore = WinQueryFocus(HWND_DESKTOP);
    // Pushed before WM_INITDLG, so PmModalDialog already returns this dialog while it initialises.
    s.modal.push_back(hDlg);
    std::vector<HWND> stops = TabStops(*dlg);
    HWND first = stops.empty() ? 0 : stops.front();
    // mp1 carries the first tab stop (0 if none); a non-null reply means the procedure placed the
    // focus itself.
    MRESULT focusSet = WinSendMsg(hDlg, WM_INITDLG, MPFROMP(first), pCreateParams);
    dlg = Find(hDlg);
    if (dlg != nullptr && !dlg->dismissed) {
        // Default focus: the first tab stop, or the dialog itself when it has none, unless the
        // focus already lies inside the dialog.
        if (focusSet == nullptr && !IsWithin(WinQueryFocus(HWND_DESKTOP), hDlg)) {
            stops = TabStops(*dlg);
            WinSetFocus(HWND_DESKTOP, stops.empty() ? hDlg : stops.front());
        }
        WinShowWindow(hDlg, TRUE);
    }

    ULONG result = DID_ERROR;
    // The dismissed flag is checked before each wait; an Interrupted result falls through to that
    // check.
    for (;;) {
        dlg = Find(hDlg);
        if (dlg == nullptr) {
            NoteEnd(idDlg, "the dialog window was destroyed");
            break;
        }
        if (dlg->dismissed) {
            result = dlg->result;
            break;
        }
        QMSG q;
        GetResult r = GetMessage(&q, 0, 0, 0, true);
        if (r == GetResult::Message) {
            WinDispatchMsg(0, &q);
        } else if (r == GetResult::Quit) {
            // WM_QUIT is posted again so the outer message loop ends too; the dialog returns
            // DID_ERROR.
            WinPostMsg(q.hwnd, WM_QUIT, q.mp1, q.mp2); // for the loop outside
            NoteEnd(idDlg, "WM_QUIT");
            break;
        } else if (r == GetResult::Starved) {
            NoteEnd(idDlg, "the queue is empty and no input can come");
            break;
        }
    }
    // Nested dialogs normally end innermost first; the erase covers one that ends out of order.
    if (!s.modal.empty() && s.modal.back() == hDlg)
        s.modal.pop_back();
    else
        std::erase(s.modal, hDlg);
    WinDestroyWindow(hDlg);
    // The earlier focus is restored only if that window still exists.
    if (Find(focusBefore) != nullptr)
        WinSetFocus(HWND_DESKTOP, focusBefore);
    return result;
}

// Ends the dialog's modal loop with usResult (a later call replaces the result)
// and hides the dialog.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    Window* w = Find(hwndDlg);
    // The desktop cannot be dismissed.
    if (w == nullptr || hwndDlg == HWND_DESKTOP)
        return FALSE;
    w->dismissed = true;
    w->result = usResult;
    // The window is only hidden here; WinDlgBox destroys it once its loop sees the flag.
    WinShowWindow(hwndDlg, FALSE);
    return TRUE;
}

// WM_COMMAND: nothing (a dialog ends only through WinDismissDlg); WM_CLOSE:
// posts WM_COMMAND DID_CANCEL; WM_CHAR: the dialog keyboard; the rest as a frame.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    // A null reply to WM_INITDLG leaves the choice of the first focus to WinDlgBox.
    case WM_INITDLG:
    case WM_COMMAND:
        return nullptr;
    case WM_CLOSE:
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    case WM_CHAR:
        return DialogChar(hwndDlg, mp1, mp2);
    default:
        return FrameProc(hwndDlg, msg, mp1, mp2);
    }
}
