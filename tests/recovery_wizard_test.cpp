// After a recovery the run does not turn around: a run in a window says in a
// message box what was recovered, then identifies the release now installed,
// so the user sees it before pressing Next; an unattended run that finished
// the interrupted one ends there. (Silent runs: tests/crash_test.cpp.)
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "installer/externs.h"
#include "installer/resource.h"
#include "installer/upravlo.h"
#include "platform/dos.h"
#include "platform/fileops.h"
#include "support/engine_env.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

// The installer of `product` run silent in a forked copy of this program,
// killed at its nth file-system operation. Its exit code, or 128 + signal.
int CrashedRun(const SampleProduct& product, unsigned long n) {
    return RunInChild(product.program,
                      [&] {
                          setenv("TEMP", product.temp.c_str(), 1);
                          if (DosSetResourceFile(product.installer.c_str()) != NO_ERROR)
                              return 125;
                          FsSetKillAt(n);
                          std::string name = product.installer;
                          char w0[] = "/nochecksum", w1[] = "silent";
                          char* argv[] = {name.data(), w0, w1, nullptr};
                          return UpravloMain(3, argv);
                      })
        .exitCode;
}

// An upgrade of `product` killed after its commit began.
void CrashAfterTheCommitBegan(SampleProduct& product) {
    for (unsigned long n = 1;; ++n) {
        ASSERT_LT(n, 20000u);
        product.Install(SampleOldRelease());
        ASSERT_EQ(CrashedRun(product, n), 128 + SIGKILL) << "no crash point after the commit began";
        if (Slurp((product.program / "UPGRADE.JNL").string()).find("commit-begun") !=
            std::string::npos)
            return;
    }
}

TEST(RecoveryWizard, BoxSaysWhatWasRecoveredAndTheWizardIdentifiesTheReleaseNowInstalled) {
    SampleProduct product;
    ASSERT_TRUE(product.Ok()) << product.BuildError();
    CrashAfterTheCommitBegan(product);

    Tree newRelease = SampleNewRelease();
    newRelease.erase("program/RAVLO.INI");
    WizardSession s(product.installer, product.program, product.data, product.temp, 0);
    ASSERT_TRUE(s.Ok());
    s.Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    s.Step([&](HWND hDlg) {
        std::vector<std::string> boxes = s.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "The interrupted upgrade was finished: Ravlo is now at Release 5.01.");
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "Identified Release 5.01. Press Next to begin reverting to Release 5.00");
        EXPECT_TRUE(ItemEnabled(hDlg, IDC_NEXT));
        EXPECT_EQ(product.Installed(), newRelease);
        Press(hDlg, IDC_CLOSE);
    });
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.StepsLeft(), 0u);
    EXPECT_EQ(product.Installed(), newRelease);
    EXPECT_FALSE(fs::exists(product.program / "UPGRADE.JNL"));
    std::string log = s.Log();
    EXPECT_NE(log.find("Found the journal of an interrupted upgrade from Release 5.00 to Release "
                       "5.01.\nFinishing the interrupted upgrade.\n"),
              std::string::npos)
        << log;
}

// Unattended, the run that finished the interrupted upgrade ends on its text:
// going on would identify the new release and revert it by itself.
TEST(RecoveryWizard, AnUnattendedRunEndsAfterFinishingTheInterruptedRun) {
    SampleProduct product;
    ASSERT_TRUE(product.Ok()) << product.BuildError();
    CrashAfterTheCommitBegan(product);

    Tree newRelease = SampleNewRelease();
    newRelease.erase("program/RAVLO.INI");
    WizardSession s(product.installer, product.program, product.data, product.temp, OPT_NOUSER);
    ASSERT_TRUE(s.Ok());
    s.Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.StepsLeft(), 0u);
    EXPECT_EQ(s.Boxes(), std::vector<std::string>{});
    EXPECT_EQ(product.Installed(), newRelease);
    std::string log = s.Log();
    EXPECT_NE(log.find("Finishing the interrupted upgrade.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Identified Release"), std::string::npos) << log;
    EXPECT_EQ(log.find("successfully reverted"), std::string::npos) << log;
}

} // namespace
