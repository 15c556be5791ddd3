// The Win32 half of the window backend: top-level dialogs and their native
// controls, the keyboard focus within them, and the pictures of the windows
// that paint themselves (drawn by GDI into a bitmap of their own, which their
// WM_PAINT puts on screen).
#include <algorithm>

#include "platform/pm/win32/native_state.h"
#include "platform/win32/wide.h"

namespace pm::win32 {
namespace {

constexpr int kEntryLimit = 4095;              // characters in an entry field, as in the core's
constexpr int32_t kEntryMargin = 3;            // pixels at 96 DPI around an entry field's text area
constexpr UINT kNeverPosted = WM_APP + 0x3FFF; // a message nobody posts (OnDisplayNow)

// A dialog template without controls, title or font: the dialog manager makes
// the window; the backend adds its controls.
#pragma pack(push, 2)
struct EmptyDialog {
    DLGTEMPLATE head;
    WORD menu;
    WORD windowClass;
    WORD title;
};
#pragma pack(pop)

struct Quiet {
    Quiet() { ++Native().quiet; }
    ~Quiet() { --Native().quiet; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

HWND H(NativeWindow window) {
    return reinterpret_cast<HWND>(window);
}

NativeWindow N(HWND hwnd) {
    return reinterpret_cast<NativeWindow>(hwnd);
}

// Dialogs from now on keep their size and controls when their DPI changes: the
// backend lays them out again from the core's records. (Windows 10 1703 and
// later; older systems and Wine do not rescale dialogs by themselves.)
void KeepLayoutOnDpiChange(HWND dialog) {
    using Fn = BOOL(WINAPI*)(HWND, DIALOG_DPI_CHANGE_BEHAVIORS, DIALOG_DPI_CHANGE_BEHAVIORS);
    static Fn fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetDialogDpiChangeBehavior")));
    if (fn != nullptr)
        fn(dialog, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
}

void SetWindowIcons(HWND top) {
    UINT dpi = Native().dpi;
    if (HICON big = ProgramIcon(GetSystemMetricsForDpi(SM_CXICON, dpi)))
        SendMessageW(top, WM_SETICON, ICON_BIG, LPARAM(big));
    if (HICON small = ProgramIcon(GetSystemMetricsForDpi(SM_CXSMICON, dpi)))
        SendMessageW(top, WM_SETICON, ICON_SMALL, LPARAM(small));
}

// The picture of a surface (or of a top-level window that paints itself) into dc.
void PutPicture(const NativeRecord& record, HDC dc) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, record.picture);
    BitBlt(dc, 0, 0, record.pictureCx, record.pictureCy, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

HBRUSH BackgroundOf(HWND control, HDC dc) {
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        SendMessageW(GetParent(control), WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(control)));
    return brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE);
}

// What was just painted, on the display now: the core may keep the thread
// busy from here on, painting nothing more. GDI's batch is flushed; and Wine
// keeps a window's painting in a surface of its own, which the end of a paint
// copies to the display only when the thread has not read its queue for 50
// ms, but which a look at an empty queue always copies. So the queue is
// looked at for a message that is never posted: nothing is taken from it,
// and only messages that other threads send are handled, as any look does.
void OnDisplayNow() {
    GdiFlush();
    MSG msg;
    PeekMessageW(&msg, nullptr, kNeverPosted, kNeverPosted, PM_NOREMOVE);
}

// The program's icon, as large as fits, centred in the control.
void DrawIconControl(const DRAWITEMSTRUCT& item) {
    const RECT& r = item.rcItem;
    FillRect(item.hDC, &r, BackgroundOf(item.hwndItem, item.hDC));
    int cx = r.right - r.left, cy = r.bottom - r.top, side = std::min(cx, cy);
    if (HICON icon = side > 0 ? ProgramIcon(side) : nullptr)
        DrawIconEx(item.hDC, r.left + (cx - side) / 2, r.top + (cy - side) / 2, icon, side, side, 0,
                   nullptr, DI_NORMAL);
}

// A control's notification: the user's input for the core.
void Command(const NativeRecord& dialog, WPARAM wParam, LPARAM lParam) {
    NativeState& st = Native();
    if (st.quiet > 0)
        return;
    WORD code = HIWORD(wParam), id = LOWORD(wParam);
    const NativeRecord* control = RecordOf(reinterpret_cast<HWND>(lParam));
    ControlKind kind = control != nullptr ? control->look.kind : ControlKind::Surface;
    if (kind == ControlKind::PushButton && code == BN_CLICKED)
        RecordInput(InputOf(Input::Type::Press, control->core, st.mouseInput));
    else if ((kind == ControlKind::PushButton && code == BN_SETFOCUS) ||
             (kind == ControlKind::Entry && code == EN_SETFOCUS))
        RecordInput(InputOf(Input::Type::Focus, control->core));
    else if (kind == ControlKind::Entry && code == EN_CHANGE)
        RecordInput(InputOf(Input::Type::Edited, control->core));
    // Enter without a default push button, and Escape, as IsDialogMessage sends them.
    else if (kind != ControlKind::PushButton && code == BN_CLICKED &&
             (id == IDOK || id == IDCANCEL))
        RecordInput(
            InputOf(Input::Type::Key, dialog.core, false, id == IDOK ? Key::Enter : Key::Escape));
}

HCURSOR CursorHandle() {
    NativeState& st = Native();
    if (!st.cursorVisible)
        return nullptr;
    switch (st.cursor) {
    case Cursor::Wait:
        return LoadCursorW(nullptr, IDC_WAIT);
    case Cursor::Text:
        return LoadCursorW(nullptr, IDC_IBEAM);
    default:
        return LoadCursorW(nullptr, IDC_ARROW);
    }
}

// The pointer that the core chose, over every window of the program (the
// arrow leaves each control its own, as the I-beam of an entry field).
bool OverrideCursor() {
    NativeState& st = Native();
    if (st.cursor == Cursor::Arrow && st.cursorVisible)
        return false;
    SetCursor(CursorHandle());
    return true;
}

} // namespace

const wchar_t kSurfaceClass[] = L"UpravloSurface";

INT_PTR CALLBACK TopDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    NativeRecord* record = RecordOf(hwnd);
    switch (msg) {
    case WM_INITDIALOG:
        return FALSE; // the focus is the backend's to give
    case WM_COMMAND:
        if (record != nullptr)
            Command(*record, wParam, lParam);
        return TRUE;
    case WM_CLOSE: // the close box, Alt+F4: the core decides
        if (record != nullptr)
            RecordInput(InputOf(Input::Type::Close, record->core));
        return TRUE;
    case WM_ACTIVATE:
        // The window's focus comes back with it; the dialog manager's own memory
        // of the focus is left out, as the core keeps it.
        if (LOWORD(wParam) != WA_INACTIVE && record != nullptr)
            FocusQuietly(hwnd, record->focus);
        return TRUE;
    case WM_SETFOCUS:
        return TRUE; // kept by the dialog itself, not passed on to a control
    case WM_QUERYENDSESSION:
        // Refused while the core changes files; otherwise the default yes.
        if (record == nullptr || !record->holdSession)
            return FALSE;
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, FALSE);
        return TRUE;
    case WM_SETCURSOR:
        if (!OverrideCursor())
            return FALSE;
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        const NativeRecord* control = item != nullptr ? RecordOf(item->hwndItem) : nullptr;
        if (control == nullptr || control->look.kind != ControlKind::Icon)
            return FALSE;
        DrawIconControl(*item);
        return TRUE;
    }
    case WM_ERASEBKGND:
        if (record == nullptr || record->picture == nullptr)
            return FALSE;
        PutPicture(*record, reinterpret_cast<HDC>(wParam));
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_DPICHANGED:
        if (record != nullptr) {
            const RECT* r = reinterpret_cast<const RECT*>(lParam);
            Input in = InputOf(Input::Type::Dpi, record->core);
            in.dpi = LOWORD(wParam);
            if (r != nullptr)
                in.suggested = Box{r->left, r->top, r->right - r->left, r->bottom - r->top};
            RecordInput(in);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT CALLBACK SurfaceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        const NativeRecord* record = RecordOf(hwnd);
        if (record != nullptr && record->picture != nullptr)
            PutPicture(*record, dc);
        else
            FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // the picture covers it
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void FocusQuietly(HWND top, HWND target) {
    Quiet quiet;
    if (target != nullptr && target != top && IsChild(top, target) && IsWindowVisible(target) &&
        IsWindowEnabled(target))
        SendMessageW(top, WM_NEXTDLGCTL, WPARAM(target), TRUE);
    else
        SetFocus(top);
}

NativeWindow NativeMakeTop(CoreWindow core, const TopLook& look) {
    NativeState& st = Native();
    alignas(4) EmptyDialog tmpl{};
    DWORD style = WS_POPUP | WS_CLIPCHILDREN;
    if (look.titleBar)
        style |= WS_CAPTION | (look.systemMenu ? WS_SYSMENU : 0);
    if (look.border)
        style |= DS_MODALFRAME | (look.titleBar ? 0 : WS_DLGFRAME);
    tmpl.head.style = style;
    tmpl.head.dwExtendedStyle = WS_EX_APPWINDOW;
    Quiet quiet;
    HWND hwnd = CreateDialogIndirectParamW(st.instance, &tmpl.head, nullptr, TopDialogProc, 0);
    if (hwnd == nullptr)
        return 0;
    NativeRecord& record = st.windows[hwnd];
    record.core = core;
    record.top = true;
    KeepLayoutOnDpiChange(hwnd);
    SetWindowIcons(hwnd);
    return N(hwnd);
}

void NativeSetTitle(NativeWindow top, std::string_view utf8) {
    SetWindowTextW(H(top), Wide(utf8).c_str());
}

void NativePlaceTop(NativeWindow top, const Box& client) {
    HWND hwnd = H(top);
    RECT r{0, 0, client.cx, client.cy};
    AdjustWindowRectExForDpi(&r, DWORD(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                             DWORD(GetWindowLongW(hwnd, GWL_EXSTYLE)), Native().dpi);
    Box frame{r.left, r.top, (r.right - r.left) - client.cx, (r.bottom - r.top) - client.cy};
    Box outer = OuterOnScreen(client, frame, NativeWorkArea());
    Quiet quiet;
    SetWindowPos(hwnd, nullptr, outer.x, outer.y, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

void NativeShowTop(NativeWindow top, bool show) {
    HWND hwnd = H(top);
    Quiet quiet;
    if (!show) {
        ShowWindow(hwnd, SW_HIDE);
        return;
    }
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
}

NativeWindow NativeMakeControl(NativeWindow parent, CoreWindow core, const ControlLook& look) {
    NativeState& st = Native();
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (look.tabStop ? WS_TABSTOP : 0);
    DWORD exStyle = 0;
    const wchar_t* cls = L"STATIC";
    switch (look.kind) {
    case ControlKind::PushButton:
        cls = L"BUTTON";
        style |= (look.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | BS_NOTIFY;
        break;
    case ControlKind::Entry:
        cls = L"EDIT";
        style |= ES_LEFT | ES_AUTOHSCROLL;
        exStyle |= look.margin ? WS_EX_CLIENTEDGE : 0;
        break;
    case ControlKind::Text:
        style |= look.centred ? SS_CENTER : look.wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
        style |= (look.vcentred ? SS_CENTERIMAGE : 0) | (look.mnemonic ? 0 : SS_NOPREFIX);
        break;
    case ControlKind::Icon:
        style |= SS_OWNERDRAW;
        break;
    case ControlKind::Surface:
        cls = kSurfaceClass;
        break;
    }
    Quiet quiet;
    HWND hwnd = CreateWindowExW(exStyle, cls, L"", style, 0, 0, 0, 0, H(parent),
                                reinterpret_cast<HMENU>(UINT_PTR(look.id)), st.instance, nullptr);
    if (hwnd == nullptr)
        return 0;
    NativeRecord& record = st.windows[hwnd];
    record.core = core;
    record.look = look;
    SendMessageW(hwnd, WM_SETFONT, WPARAM(st.font), FALSE);
    if (look.kind == ControlKind::Entry)
        SendMessageW(hwnd, EM_LIMITTEXT, kEntryLimit, 0);
    return N(hwnd);
}

void NativeSetText(NativeWindow window, std::string_view utf8) {
    Quiet quiet;
    SetWindowTextW(H(window), Wide(utf8).c_str());
}

std::string NativeText(NativeWindow window) {
    HWND hwnd = H(window);
    int n = GetWindowTextLengthW(hwnd);
    if (n <= 0)
        return {};
    std::wstring text(size_t(n) + 1, L'\0');
    n = GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(size_t(std::max(n, 0)));
    return WideToUtf8(text);
}

void NativePlace(NativeWindow control, const Box& box) {
    HWND hwnd = H(control);
    Box b = box;
    const NativeRecord* record = RecordOf(hwnd);
    if (record != nullptr && record->look.kind == ControlKind::Entry && record->look.margin) {
        int32_t m = ScaleForDpi(kEntryMargin, 96, Native().dpi);
        b = Box{b.x - m, b.y - m, b.cx + 2 * m, b.cy + 2 * m};
    }
    Quiet quiet;
    // Not copied over: a text laid out anew for the size paints itself.
    SetWindowPos(hwnd, nullptr, b.x, b.y, std::max(b.cx, 0), std::max(b.cy, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

void NativeShow(NativeWindow control, bool show) {
    Quiet quiet;
    ShowWindow(H(control), show ? SW_SHOWNA : SW_HIDE);
}

void NativeEnable(NativeWindow window, bool enable) {
    Quiet quiet;
    EnableWindow(H(window), enable ? TRUE : FALSE);
}

void NativeStack(const std::vector<NativeWindow>& topFirst) {
    Quiet quiet;
    HWND after = HWND_TOP;
    for (NativeWindow w : topFirst) {
        SetWindowPos(H(w), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = H(w);
    }
}

void NativeDestroy(NativeWindow window) {
    NativeState& st = Native();
    HWND hwnd = H(window);
    for (auto it = st.windows.begin(); it != st.windows.end();) {
        if (it->first == hwnd || IsChild(hwnd, it->first)) {
            if (it->second.picture != nullptr)
                DeleteObject(it->second.picture);
            it = st.windows.erase(it);
        } else {
            ++it;
        }
    }
    Quiet quiet;
    DestroyWindow(hwnd);
}

void NativeFocus(NativeWindow top, NativeWindow target) {
    NativeRecord* record = RecordOf(H(top));
    if (record == nullptr)
        return;
    record->focus = target != top ? H(target) : nullptr;
    if (GetActiveWindow() == H(top))
        FocusQuietly(H(top), record->focus);
}

NativeWindow NativeFocusNow() {
    return N(GetFocus());
}

bool NativeIsActive(NativeWindow top) {
    return GetActiveWindow() == H(top);
}

void NativeHoldSessionEnd(NativeWindow top, bool hold, std::string_view reason) {
    HWND hwnd = H(top);
    NativeRecord* record = RecordOf(hwnd);
    if (record == nullptr || !record->top)
        return;
    if (record->holdSession)
        ShutdownBlockReasonDestroy(hwnd);
    record->holdSession = hold;
    if (hold)
        ShutdownBlockReasonCreate(hwnd, Wide(reason).c_str());
}

void NativeDraw(NativeWindow window, int32_t cx, int32_t cy, const std::vector<DrawCall>& calls) {
    HWND hwnd = H(window);
    NativeRecord* record = RecordOf(hwnd);
    if (record == nullptr || cx <= 0 || cy <= 0 || cx > 16384 || cy > 16384)
        return;
    HDC screen = GetDC(hwnd);
    if (record->picture == nullptr || record->pictureCx != cx || record->pictureCy != cy) {
        if (record->picture != nullptr)
            DeleteObject(record->picture);
        record->picture = CreateCompatibleBitmap(screen, cx, cy);
        record->pictureCx = cx;
        record->pictureCy = cy;
    }
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ oldBitmap = SelectObject(mem, record->picture);
    HGDIOBJ oldFont = SelectObject(mem, Native().font);
    RECT all{0, 0, cx, cy};
    FillRect(mem, &all, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(mem, TRANSPARENT);
    SetTextAlign(mem, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    for (const DrawCall& call : calls) {
        COLORREF colour = RGB((call.rgb >> 16) & 0xFF, (call.rgb >> 8) & 0xFF, call.rgb & 0xFF);
        if (call.text) {
            std::wstring text = Wide(call.utf8);
            SetTextColor(mem, colour);
            TextOutW(mem, call.x0, call.y0, text.data(), int(std::min<size_t>(text.size(), 32767)));
        } else {
            RECT r{call.x0, call.y0, call.x1, call.y1};
            HBRUSH brush = CreateSolidBrush(colour);
            FillRect(mem, &r, brush);
            DeleteObject(brush);
        }
    }
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
    ReleaseDC(hwnd, screen);
    // On screen now: the caller may keep the thread busy.
    if (IsWindowVisible(hwnd)) {
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        OnDisplayNow();
    }
}

void NativeFlush(NativeWindow top, bool layout) {
    UINT flags = RDW_UPDATENOW | RDW_ALLCHILDREN;
    if (layout)
        flags |= RDW_INVALIDATE | RDW_ERASE | RDW_FRAME;
    RedrawWindow(H(top), nullptr, nullptr, flags);
    OnDisplayNow();
}

} // namespace pm::win32
