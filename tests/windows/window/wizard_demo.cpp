// The installer's two dialogs in real Win32 windows, for the window test
// under Wine (window_test.sh): the self-integrity dialog (template 401) and
// the wizard (template 400), built from the installer's own templates, with
// the installer's gauge, window helpers, message pump and message texts, and
// stand-ins of the two dialog procedures that walk the pages as the
// installer does but do no work: each long step moves its gauges and holds
// half-way until the script releases it (a file it creates), the thread kept
// busy as real work keeps it.
//
//   wizard_demo walk   the integrity check, then the wizard's four pages,
//                      driven by the script's keys and clicks
//   wizard_demo dpi    the wizard's welcome page, then the window as it is
//                      on a monitor of 144 DPI (WM_DPICHANGED), until Close
//
// Whatever the window shows is written to state.txt whenever it changes
// (read back through Win32: win32_readback.h); every command that reaches a
// dialog procedure, every message box and hold goes to trace.txt. Exit code
// 0 when the wizard ends with result 0, 3 when no window can be shown.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/image/message_table.h"
#include "installer/externs.h"
#include "installer/gauge.h"
#include "installer/resource.h"
#include "installer/strings.h"
#include "installer/upravlo.h"
#include "installer/utils.h"
#include "platform/pm/backend.h"
#include "platform/pm/display.h"
#include "platform/pm/pm.h"
#include "platform/pm/win32/native_of.h"
#include "win32_readback.h"

namespace {

const char* const kRelease = "5.00 -> 5.01"; // message string 0 of the sample installer

// The installer's message string n (2 and up), or the release description.
std::string Text(int n) {
    return n == IDS_RELEASE ? kRelease : FixedMessageString(n);
}

std::string Format(const char* fmt, const std::string& a, const std::string& b = "") {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
    return buf;
}

void SetText(HWND hDlg, ULONG id, const std::string& text) {
    WinSetDlgItemText(hDlg, id, text.c_str());
}

void Show(HWND hDlg, ULONG id, BOOL fShow) {
    WinShowWindow(WinWindowFromID(hDlg, id), fShow);
}

void Enable(HWND hDlg, ULONG id, BOOL fEnable) {
    WinEnableWindow(WinWindowFromID(hDlg, id), fEnable);
}

void Gauge(HWND hGauge, USHORT cmd, ULONG value) {
    WinSendMsg(hGauge, WM_COMMAND, MPFROMSHORT(cmd), MPFROMLONG(value));
}

std::string Scenario = "walk";
int iPage = 0;
HWND hIntegrityGauge = NULLHANDLE;

// The gauge keeps repainting at its position while a step holds.
struct Busy {
    HWND gauge;
    ULONG position;
};

void Repaint(void* ctx) {
    auto* b = static_cast<Busy*>(ctx);
    Gauge(b->gauge, GG_SETPOSITION, b->position);
    RepaintIfAsked(PmWin32NativeWindow(PmModalDialog()));
}

uintptr_t WriteDialogState();

// Moves the gauge from 0 to limit in `steps` steps, holding at the half (the
// screen written to state.txt first).
void RunGauge(HWND hGauge, ULONG limit, ULONG steps, const char* holdName) {
    Gauge(hGauge, GG_SETLIMIT, limit);
    for (ULONG i = 0; i <= steps; ++i) {
        ULONG pos = limit * i / steps;
        Gauge(hGauge, GG_SETPOSITION, pos);
        if (holdName != nullptr && i == steps / 2) {
            Busy busy{hGauge, pos};
            WriteDialogState();
            HoldUntilReleased(holdName, Repaint, &busy);
        }
    }
}

void TraceCommand(const char* dialog, MPARAM mp1, MPARAM mp2) {
    Trace(std::string("command ") + dialog + " " + std::to_string(SHORT1FROMMP(mp1)) + " source " +
          std::to_string(SHORT1FROMMP(mp2)) + " mouse " + std::to_string(SHORT2FROMMP(mp2)));
}

// ---- The self-integrity dialog ----

MRESULT IntegrityProc(HWND hDlg, ULONG ulMsg, MPARAM mp1, MPARAM mp2) {
    switch (ulMsg) {
    case WM_INITDLG:
        SetText(hDlg, IDC_CK_TEXT, Text(IDS_VERIFYING));
        hIntegrityGauge = ggReplaceWithGauge(hDlg, IDC_CK_GAUGE);
        WinShowWindow(hIntegrityGauge, TRUE);
        CenterWindow(hDlg);
        WinPostMsg(hDlg, WM_CHECKMODULE, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    case WM_CHECKMODULE:
        iPage = 10;
        RunGauge(hIntegrityGauge, 1000, 100, "integrity");
        WinDismissDlg(hDlg, TRUE);
        return MRFROMLONG(TRUE);
    case WM_COMMAND:
        TraceCommand("integrity", mp1, mp2);
        if (SHORT1FROMMP(mp1) == IDC_CK_CANCEL)
            WinDismissDlg(hDlg, FALSE);
        return WinDefDlgProc(hDlg, ulMsg, mp1, mp2);
    default:
        return WinDefDlgProc(hDlg, ulMsg, mp1, mp2);
    }
}

// ---- The wizard: its pages as the installer sets them up ----

char canProgram[DIRBUF_SIZE] = "C:\\Merin\\Ravlo";
char canData[DIRBUF_SIZE] = "C:\\Merin\\Ravlo \xC3\x9C"
                            "bungen"; // UTF-8 through to the screen

BOOL Configure(HWND hDlg, int iState) {
    switch (iState) {
    case 0:
        Enable(hDlg, IDC_BACK, FALSE);
        Enable(hDlg, IDC_NEXT, TRUE);
        Show(hDlg, IDC_STATUS, FALSE);
        WinShowWindow(ghProgress1, FALSE);
        for (ULONG id : {IDC_WELCOME, IDC_PROGRAM_CAPTION, IDC_DATA_CAPTION, IDC_INSTRUCTION,
                         IDC_PROGRAM_DIR, IDC_DATA_DIR, IDC_BACK, IDC_NEXT})
            Show(hDlg, id, TRUE);
        SetText(hDlg, IDC_WELCOME, Text(IDS_WELCOME));
        SetText(hDlg, IDC_PROGRAM_CAPTION, Text(IDS_PROGRAM_FOUND));
        SetText(hDlg, IDC_DATA_CAPTION, Text(IDS_DATA_FOUND));
        SetText(hDlg, IDC_INSTRUCTION, Text(IDS_INSTRUCTION));
        SetText(hDlg, IDC_PROGRAM_DIR, canProgram);
        SetText(hDlg, IDC_DATA_DIR, canData);
        return TRUE;
    case 1:
        WinQueryDlgItemText(hDlg, IDC_PROGRAM_DIR, sizeof canProgram, canProgram);
        WinQueryDlgItemText(hDlg, IDC_DATA_DIR, sizeof canData, canData);
        Trace(std::string("directories ") + canProgram + " | " + canData);
        if (canProgram[0] == '\0') {
            ULONG answer =
                WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, Text(IDS_BAD_PROGRAM_DIR).c_str(),
                              Text(IDS_CAPTION).c_str(), 0, MB_ICONHAND);
            Trace("box answer " + std::to_string(answer));
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(hDlg, IDC_PROGRAM_DIR));
            return FALSE;
        }
        SetText(hDlg, IDC_STATUS, Text(IDS_IDENTIFYING));
        Show(hDlg, IDC_STATUS, TRUE);
        Enable(hDlg, IDC_NEXT, FALSE);
        Enable(hDlg, IDC_BACK, FALSE);
        for (ULONG id : {IDC_PROGRAM_DIR, IDC_DATA_DIR, IDC_WELCOME, IDC_PROGRAM_CAPTION,
                         IDC_DATA_CAPTION, IDC_INSTRUCTION})
            Show(hDlg, id, FALSE);
        WinPostMsg(hDlg, WM_IDENTIFY, MPVOID, MPVOID);
        return TRUE;
    case 2:
        SetText(hDlg, IDC_STATUS, Text(IDS_UPGRADING));
        Show(hDlg, IDC_STATUS, TRUE);
        WinShowWindow(ghProgress2, TRUE);
        Show(hDlg, IDC_FILE_LABEL, TRUE);
        Show(hDlg, IDC_TOTAL_LABEL, TRUE);
        SetText(hDlg, IDC_FILE_LABEL, Text(IDS_CURRENT_FILE));
        SetText(hDlg, IDC_TOTAL_LABEL, Text(IDS_TOTAL));
        WinPostMsg(hDlg, WM_UPGRADE, MPVOID, MPVOID);
        return TRUE;
    case 3:
        WinShowWindow(ghProgress1, FALSE);
        WinShowWindow(ghProgress2, FALSE);
        Show(hDlg, IDC_FILE_LABEL, FALSE);
        Show(hDlg, IDC_TOTAL_LABEL, FALSE);
        SetText(hDlg, IDC_STATUS, Text(IDS_UPGRADED));
        return TRUE;
    default:
        return TRUE;
    }
}

void Identify(HWND hDlg) {
    StartWaitCursor();
    WinShowWindow(ghProgress1, TRUE);
    RunGauge(ghProgress1, 100, 20, "identify");
    SetText(hDlg, IDC_STATUS, Format(Text(IDS_IDENTIFIED_UPGRADE).c_str(), "5.00", "5.01"));
    Enable(hDlg, IDC_BACK, TRUE);
    Enable(hDlg, IDC_NEXT, TRUE);
    EndWaitCursor();
}

// Six files, the gauges moving, the queue pumped after each file as the
// pipeline does; the fourth file holds half-way (a Close pressed meanwhile
// waits until the upgrade has run to its end).
void Upgrade(HWND hDlg) {
    static const char* const kFiles[] = {
        "RAVLO.EXE", "RAVLOX.DLL", "RAVLO.HLP", "SAMPLES\\LARGE.RVL", "TEMPLATES\\LETTER.RVT",
        "README.TXT"};
    StartWaitCursor();
    Enable(hDlg, IDC_BACK, FALSE);
    Enable(hDlg, IDC_NEXT, FALSE);
    Gauge(ghProgress2, GG_SETLIMIT, 6);
    for (ULONG k = 0; k < 6; ++k) {
        SetText(hDlg, IDC_FILE_LABEL, kFiles[k]);
        CheckMsgQueue();
        RunGauge(ghProgress1, 100, 10, k == 3 ? "upgrade" : nullptr);
        Gauge(ghProgress2, GG_SETPOSITION, k + 1);
    }
    WinPostMsg(hDlg, WM_COMMAND, MPFROMSHORT(IDC_NEXT), MPVOID);
    EndWaitCursor();
}

MRESULT WizardProc(HWND hDlg, ULONG ulMsg, MPARAM mp1, MPARAM mp2) {
    switch (ulMsg) {
    case WM_INITDLG:
        ghWnd = hDlg;
        WinSetWindowText(hDlg, (Text(IDS_CAPTION) + " " + Text(IDS_RELEASE)).c_str());
        SetText(hDlg, IDC_VERSION, INSTALLER_VERSION);
        SetText(hDlg, IDC_BACK, "~" + Text(IDS_BACK));
        SetText(hDlg, IDC_NEXT, "~" + Text(IDS_NEXT));
        SetText(hDlg, IDC_CLOSE, "~" + Text(IDS_CLOSE));
        ghProgress1 = ggReplaceWithGauge(hDlg, IDC_PROGRESS1);
        ghProgress2 = ggReplaceWithGauge(hDlg, IDC_PROGRESS2);
        iPage = 0;
        Configure(hDlg, 0);
        CenterWindow(hDlg);
        return MRFROMLONG(0);
    case WM_COMMAND:
        TraceCommand("wizard", mp1, mp2);
        switch (SHORT1FROMMP(mp1)) {
        case IDC_BACK:
            iPage -= 1;
            if (!Configure(hDlg, iPage))
                iPage += 1;
            break;
        case IDC_NEXT:
            iPage += 1;
            if (!Configure(hDlg, iPage))
                iPage -= 1;
            break;
        case IDC_CLOSE:
            WinDismissDlg(hDlg, 0);
            break;
        default:
            break;
        }
        return MRFROMLONG(0);
    case WM_CLOSE:
        Trace("close wizard");
        return WinDefDlgProc(hDlg, ulMsg, mp1, mp2);
    case WM_IDENTIFY:
        Identify(hDlg);
        return MRFROMLONG(0);
    case WM_UPGRADE:
        Upgrade(hDlg);
        return MRFROMLONG(0);
    default:
        return WinDefDlgProc(hDlg, ulMsg, mp1, mp2);
    }
}

// ---- What the screen shows, whenever the dialog waits for the user ----

const ULONG kWizardIds[] = {
    IDC_BACK,        IDC_NEXT,         IDC_CLOSE,      IDC_WELCOME,     IDC_PROGRAM_CAPTION,
    IDC_PROGRAM_DIR, IDC_DATA_CAPTION, IDC_DATA_DIR,   IDC_INSTRUCTION, IDC_ICON,
    IDC_VERSION,     IDC_STATUS,       IDC_FILE_LABEL, IDC_TOTAL_LABEL};
const ULONG kIntegrityIds[] = {IDC_CK_TEXT, IDC_CK_CANCEL};

std::string CoreText(HWND hwnd) {
    char buf[1024];
    WinQueryWindowText(hwnd, sizeof buf, buf);
    return buf;
}

// Writes what the innermost dialog shows to state.txt, when it changed; its
// Win32 window, or 0.
uintptr_t WriteDialogState() {
    HWND hDlg = PmModalDialog();
    uintptr_t native = PmWin32NativeWindow(hDlg);
    if (native == 0)
        return 0;
    bool wizard = hDlg == ghWnd;
    std::vector<ShownControl> controls;
    auto add = [&](const std::string& name, HWND hwnd) {
        if (uintptr_t n = PmWin32NativeWindow(hwnd))
            controls.push_back(ShownControl{name, n});
    };
    if (wizard) {
        for (ULONG id : kWizardIds)
            add(std::to_string(id), WinWindowFromID(hDlg, id));
        add("gauge1", ghProgress1);
        add("gauge2", ghProgress2);
    } else {
        for (ULONG id : kIntegrityIds)
            add(std::to_string(id), WinWindowFromID(hDlg, id));
        add("gauge", hIntegrityGauge);
    }
    FONTMETRICS fm;
    std::memset(&fm, 0, sizeof fm);
    PmGetBackend().FontMetrics(&fm);
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    std::vector<std::string> head = {std::string("dialog ") + (wizard ? "wizard" : "integrity"),
                                     "page " + std::to_string(iPage)};
    std::vector<std::string> tail = {"font " + std::string(fm.szFacename) + " " +
                                     std::to_string(fm.lAveCharWidth) + " x " +
                                     std::to_string(fm.lMaxBaselineExt)};
    ULONG focusId = 0;
    for (ULONG id : kWizardIds)
        if (wizard && WinWindowFromID(hDlg, id) == focus)
            focusId = id;
    tail.push_back("corefocus " + std::to_string(focusId));
    if (wizard) {
        tail.push_back("core 1005 " + CoreText(WinWindowFromID(hDlg, IDC_PROGRAM_DIR)));
        tail.push_back("core 1008 " + CoreText(WinWindowFromID(hDlg, IDC_DATA_DIR)));
    }
    if (WriteState(head, native, controls, tail))
        Trace("state page " + std::to_string(iPage));
    return native;
}

// Whenever the dialog waits for the user: the screen to state.txt.
BOOL Idle(PVOID) {
    uintptr_t native = WriteDialogState();
    RepaintIfAsked(native);
    // The dpi scenario: the window moved onto a monitor of 144 DPI when the
    // script says so.
    static bool dpiSent = false;
    if (Scenario == "dpi" && native != 0 && PmModalDialog() == ghWnd && !dpiSent &&
        TakeRelease("dpi")) {
        dpiSent = true;
        SendDpiChange(native, 144);
        Trace("dpi 144 sent");
    }
    return FALSE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"dpi") == 0)
        Scenario = "dpi";
    if (!PmUseDisplayBackend()) {
        std::fprintf(stderr, "wizard_demo: no window can be shown: %s\n",
                     PmDisplayFailure() != nullptr ? PmDisplayFailure() : "?");
        return 3;
    }
    ghab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(ghab, 0);
    RegisterInstallerDialogs();
    ggRegisterGasGauge(ghab);
    PmSetIdleHook(Idle, nullptr);
    WakeEvery(100); // the idle hook looks at the screen and the script's files this often
    Trace("start " + Scenario + " awareness " + DpiAwareness());

    if (Scenario == "walk") {
        ULONG ok =
            WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, IntegrityProc, NULLHANDLE, IDD_CHECKSUM, nullptr);
        Trace("integrity result " + std::to_string(ok));
    }
    ULONG result =
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, WizardProc, NULLHANDLE, IDD_WIZARD, nullptr);
    Trace("wizard result " + std::to_string(result));
    WinDestroyMsgQueue(hmq);
    WinTerminate(ghab);
    return result == 0 ? 0 : 1;
}
