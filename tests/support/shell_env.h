// Test helpers for the installer shell: a small product in two releases with
// its installer built by mkupgrade and an installation of it; a wizard session
// that drives the dialog through the modal loop's idle hook. Running the
// installer program as a process: process.h.
#ifndef UPRAVLO_TESTS_SUPPORT_SHELL_ENV_H
#define UPRAVLO_TESTS_SUPPORT_SHELL_ENV_H

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_env.h"
#include "platform/os2.h"
#include "process.h"
#include "scratch_dir.h"

// The sample releases "5.00" and "5.01": RAVLO.EXE (the reference file) and
// other program files, data files in subfolders; changed, added and removed
// files. RAVLO.INI is the same in both and so not in the payload.
Tree SampleOldRelease();
Tree SampleNewRelease();

// A scratch directory with both releases (old/, new/), their installer
// (upravlo-test, built by mkupgrade with the labels 5.00 and 5.01), an
// installation (install/program, install/data) and a TEMP directory (temp/).
class SampleProduct {
  public:
    SampleProduct();
    bool Ok() const { return buildError_.empty(); }
    const std::string& BuildError() const { return buildError_; }

    // Replaces the installation by the release's files; RAVLO.INI names the
    // installation's data directory.
    void Install(const Tree& release);
    Tree Installed() const;

    ScratchDir dir;
    std::string installer;
    std::filesystem::path program, data, temp;

  private:
    std::string buildError_;
};

// The wizard run in this process against one installation: the window system,
// the dialog templates, the gauge class, the payload store, the message strings,
// the log (TEMP) and the two directory buffers set up as start-up would; every
// message box answered OK and recorded. Steps run one per idle call of the
// wizard's modal loop, in order; when none is left the loop ends (DID_ERROR).
class WizardSession {
  public:
    WizardSession(const std::string& store, const std::filesystem::path& programDir,
                  const std::filesystem::path& dataDir, const std::filesystem::path& tempDir,
                  ULONG options);
    ~WizardSession();
    WizardSession(const WizardSession&) = delete;
    WizardSession& operator=(const WizardSession&) = delete;

    bool Ok() const { return ok_; }
    void Step(std::function<void(HWND hDlg)> step) { steps_.push_back(std::move(step)); }
    // WinDlgBox of the wizard; the result.
    ULONG Run();
    size_t StepsLeft() const { return steps_.size(); }
    // The temporary log so far.
    std::string Log() const;
    // Texts of the message boxes shown so far.
    std::vector<std::string> Boxes() const;

  private:
    static BOOL Idle(PVOID pCtx);
    bool ok_ = false;
    std::deque<std::function<void(HWND)>> steps_;
    EnvGuard temp_;
    CwdGuard cwd_;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

// What a dialog's control shows.
std::string ItemText(HWND hDlg, ULONG id);
bool ItemVisible(HWND hDlg, ULONG id);
bool ItemEnabled(HWND hDlg, ULONG id);
// Presses a push button as the user would (nothing when it is disabled).
void Press(HWND hDlg, ULONG id);

#endif
