// Test helpers for the installer shell (see shell_env.h).
#include "shell_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/externs.h"
#include "installer/gauge.h"
#include "installer/upravlo.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/pm/pm.h"

namespace fs = std::filesystem;

namespace {

// Deterministic filler bytes.
std::string Bytes(uint32_t seed, size_t n) {
    // The same seed gives the same sequence, so Bytes(1, 4000) equals the first 4000 bytes of
    // Bytes(1, 6000): the new RAVLO.EXE shares long stretches with the old one.
    std::string s(n, '\0');
    uint32_t x = seed;
    for (char& c : s) {
        // A linear congruential step; each byte is bits 16..23 of the state.
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

std::string Lines(const std::string& prefix, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += prefix + " line " + std::to_string(i) + ": the quick brown fox.\n";
    return s;
}

const char kIni[] = "[Ravlo]\nDirectory=/nonexistent/data\n";

} // namespace

Tree SampleOldRelease() {
    Tree t;
    t["program/RAVLO.EXE"] = {"RAVLO 5.00\n" + Bytes(1, 6000) + Bytes(2, 3000), 975664800};
    t["program/RAVLO.INI"] = {kIni, 975664800};
    t["program/HELP.TXT"] = {Lines("help", 80), 975664800};
    t["program/OLDTOOL.EXE"] = {Bytes(3, 1500), 975664800};
    t["data/templates/LETTER.TPL"] = {Lines("letter", 30), 975664800};
    t["data/samples/OLD.RVL"] = {Bytes(4, 2000), 975664800};
    return t;
}

Tree SampleNewRelease() {
    Tree t;
    t["program/RAVLO.EXE"] = {"RAVLO 5.01\n" + Bytes(1, 4000) + Bytes(9, 300) + Bytes(2, 3000),
                              977486585};
    t["program/RAVLO.INI"] = {kIni, 977486585};
    // The first 40 lines match the old file's, 5 lines are new, then all 80 old lines follow
    // again.
    t["program/HELP.TXT"] = {Lines("help", 40) + Lines("new help", 5) + Lines("help", 80),
                             977486585};
    t["program/NEWTOOL.EXE"] = {Bytes(5, 1800), 977486585};
    t["data/templates/LETTER.TPL"] = {Lines("letter", 30) + Lines("footer", 3), 977486585};
    t["data/samples/NEW.RVL"] = {Bytes(6, 2500), 977486585};
    return t;
}

// Install comes last because it writes data's path into RAVLO.INI; a failed build is only recorded
// in buildError_, and the rest still runs.
SampleProduct::SampleProduct() {
    WriteTree(dir.Path() / "old", SampleOldRelease());
    WriteTree(dir.Path() / "new", SampleNewRelease());
    installer = dir / "upravlo-test";
    buildError_ = BuildInstaller(dir.Path() / "old", dir.Path() / "new", installer,
                                 {"--old-label", "5.00", "--new-label", "5.01"});
    program = dir.Path() / "install" / "program";
    data = dir.Path() / "install" / "data";
    temp = dir.Path() / "temp";
    fs::create_directories(temp);
    Install(SampleOldRelease());
}

void SampleProduct::Install(const Tree& release) {
    std::error_code ec;
    fs::remove_all(dir.Path() / "install", ec);
    Tree t;
    for (const auto& [key, file] : release) {
        // Keys not starting with program/ are taken to have a five-character prefix such as data/;
        // e.g. data/samples/OLD.RVL becomes samples/OLD.RVL and goes back under data/.
        const bool program = key.rfind("program/", 0) == 0;
        std::string rel = key.substr(program ? 8 : 5);
        t[(program ? "program/" : "data/") + rel] = file;
    }
    // operator[] adds RAVLO.INI if the release lacks it; its text now points at this
    // installation's data directory instead of kIni's.
    t["program/RAVLO.INI"].content = "[Ravlo]\nDirectory=" + data.string() + "\n";
    WriteTree(dir.Path() / "install", t);
}

Tree SampleProduct::Installed() const {
    Tree t = ReadInstallation(program, data);
    // Dropped because its text holds the scratch path and so never equals either release's.
    t.erase("program/RAVLO.INI");
    return t;
}

// ---- WizardSession
// --------------------------------------------------------------------------------

namespace {

ULONG AnswerOk(PCSZ, PCSZ, ULONG, PVOID) {
    return MBID_OK;
}

char* DirBuffer(const fs::path& p) {
    // Zero-filled, and snprintf cuts a longer path to DIRBUF_SIZE - 1 characters; the destructor
    // frees it with free, matching calloc.
    char* buf = static_cast<char*>(std::calloc(DIRBUF_SIZE, 1));
    std::snprintf(buf, DIRBUF_SIZE, "%s", p.c_str());
    return buf;
}

} // namespace

WizardSession::WizardSession(const std::string& store, const fs::path& programDir,
                             const fs::path& dataDir, const fs::path& tempDir, ULONG options)
    : temp_("TEMP", tempDir.string()) {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    RegisterInstallerDialogs();
    ggRegisterGasGauge(hab_);
    PmClearMessageBoxes();
    PmSetMessageBoxResponder(AnswerOk, nullptr);
    PmSetIdleHook(Idle, this);
    giMode = MODE_UPGRADE;
    gwOptions = options;
    gpRavloProgram = DirBuffer(programDir);
    gpRavloData = DirBuffer(dataDir);
    // Short-circuit: the strings load only once the resource file is set, and the log opens only
    // after the strings.
    ok_ = DosSetResourceFile(store.c_str()) == NO_ERROR && LoadResourceStrings() && LogInit();
}

WizardSession::~WizardSession() {
    // The hooks go first so no idle call or message box reaches a session being torn down.
    PmSetIdleHook(nullptr, nullptr);
    PmSetMessageBoxResponder(nullptr, nullptr);
    if (gfLogFile)
        LogClose();
    if (gfLogFile) // not merged: the program directory could not take it
        std::fclose(gfLogFile);
    gfLogFile = nullptr;
    std::free(gpRavloProgram);
    std::free(gpRavloData);
    gpRavloProgram = gpRavloData = nullptr;
    FreeResourceStrings();
    DosSetResourceFile(nullptr);
    gwOptions = 0;
    // The globals are reset so a later session in the same process starts from the same state.
    ghWnd = ghProgress1 = ghProgress2 = NULLHANDLE;
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
}

BOOL WizardSession::Idle(PVOID pCtx) {
    auto* self = static_cast<WizardSession*>(pCtx);
    HWND hDlg = PmModalDialog();
    if (self->steps_.empty() || hDlg == NULLHANDLE)
        return FALSE;
    // The step leaves the queue before it runs, so StepsLeft called within a step counts only the
    // later ones.
    std::function<void(HWND)> step = std::move(self->steps_.front());
    self->steps_.pop_front();
    step(hDlg);
    return TRUE;
}

ULONG WizardSession::Run() {
    // Blocks until the dialog ends; the queued steps run from its modal loop through Idle.
    return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, MainDlgProc, NULLHANDLE, 400, nullptr);
}

std::string WizardSession::Log() const {
    // Flushed so log lines still in the stream's buffer are in gcanLogFile when Slurp reads it.
    if (gfLogFile)
        std::fflush(gfLogFile);
    return Slurp(gcanLogFile);
}

std::vector<std::string> WizardSession::Boxes() const {
    std::vector<std::string> texts;
    for (const PmMessageBoxRecord& r : PmMessageBoxes())
        texts.push_back(r.text);
    return texts;
}

std::string ItemText(HWND hDlg, ULONG id) {
    // Empty if the query writes nothing; at most 511 characters fit with the terminator.
    char buf[512] = "";
    WinQueryWindowText(WinWindowFromID(hDlg, id), sizeof buf, buf);
    return buf;
}

bool ItemVisible(HWND hDlg, ULONG id) {
    return WinIsWindowVisible(WinWindowFromID(hDlg, id)) != FALSE;
}

bool ItemEnabled(HWND hDlg, ULONG id) {
    return WinIsWindowEnabled(WinWindowFromID(hDlg, id)) != FALSE;
}

void Press(HWND hDlg, ULONG id) {
    PmPressButton(WinWindowFromID(hDlg, id));
}
