// Start-up and shutdown run in this process (headless, not silent): the boxes
// in their order, each early exit, where the log ends up, what is released, and
// the exit code, which is 0 whatever happened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "installer/externs.h"
#include "installer/resource.h"
#include "installer/support/support.h"
#include "installer/upravlo.h"
#include "platform/dos.h"
#include "platform/pm/pm.h"
#include "platform/store.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

// The exact text of the still-running question. Answer and Boxes compare whole strings against it,
// so if the wording changes on either side, that box is counted in Boxes() again.
const char kRunning[] = "Merin Ravlo/Velmor or a Ravlo/Velmor related process is still running.  "
                        "Please close it before pressing OK to continue.";

// Boxes are answered OK. Another test of the suite may run a RAVLOX process for a
// while: its question is answered OK after a pause, and left out of Boxes().
ULONG Answer(PCSZ pszText, PCSZ, ULONG, PVOID) {
    // Every box is answered MBID_OK. Only the still-running question waits 20 ms before it
    // answers, so the other process gets a pause before the installer asks again.
    if (std::string(pszText) == kRunning)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return MBID_OK;
}

// Each test gets a fresh SampleProduct, with TEMP pointed into it and PATH narrowed. SetUp aims
// module 0's resources at the product's installer and installs the box responder and the idle
// hook. TearDown undoes all of these.
class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // product_ is built before SetUp runs, so a failed build stops the test here with its
        // error, before any resource file is chosen.
        ASSERT_TRUE(product_.Ok()) << product_.BuildError();
        // Strings, boxes and dialogs for the run come from the built installer's store, as they
        // would in a real start.
        ASSERT_EQ(DosSetResourceFile(product_.installer.c_str()), ULONG(NO_ERROR));
        char self[1024] = "";
        // readlink writes no terminator. The buffer leaves one byte spare and the path is taken by
        // length n, so the result is exact. A result of 0 or -1 fails the test.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self_.assign(self, size_t(n));
        // Points at a path that cannot exist, so any fallback lookup of the INI finds nothing
        // outside the sample product.
        gpRavloIniFallback = "/nonexistent/RAVLO.INI";
        // Clears the box record, so PmMessageBoxes() holds only the boxes of this test's run.
        PmClearMessageBoxes();
        PmSetMessageBoxResponder(Answer, nullptr);
        // Idle receives the fixture as its parameter. It is the only place steps_ is consumed.
        PmSetIdleHook(Idle, this);
    }
    void TearDown() override {
        if (gfLogFile) { // a log that stayed in TEMP stays open until the process ends
            // TearDown runs before the members are destroyed, so the open log is closed before the
            // product tree and the TEMP guard go away.
            std::fclose(gfLogFile);
            gfLogFile = nullptr;
        }
        // Both hooks hold this fixture's pointer. They are removed first, so a later run cannot
        // call back into a destroyed fixture.
        PmSetIdleHook(nullptr, nullptr);
        PmSetMessageBoxResponder(nullptr, nullptr);
        DosSetResourceFile(nullptr);
        // gwOptions is global and the run sets it from the command line. It is reset so the next
        // test's parse starts with no options.
        gwOptions = 0;
    }

    // UpravloMain with the words, in dir (default: the program directory).
    int Run(std::vector<std::string> words, const fs::path& dir = {}) {
        CwdGuard cwd;
        // Runs in the program directory unless a test passes another one. For example, the
        // "elsewhere" test passes a directory with no product files.
        fs::current_path(dir.empty() ? product_.program : dir);
        // argv[0] is this test binary's own path, as a started process would see it.
        words.insert(words.begin(), self_);
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        // argv points into the strings of words, which live until the call returns. The trailing
        // null keeps argv[argc] == NULL. For example, Run({"/nouser", "bogus"}) passes argc 3.
        argv.push_back(nullptr);
        return UpravloMain(int(words.size()), argv.data());
    }

    // The shown texts in order, without the still-running question, whose count depends on other
    // tests' timing.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const PmMessageBoxRecord& r : PmMessageBoxes())
            if (r.text != kRunning)
                texts.push_back(r.text);
        return texts;
    }

    // Counts every call, including calls with no dialog open, so an idleCalls_ of 0 proves the
    // loop never idled. A call with a modal dialog and a queued step runs the front step on it and
    // returns TRUE. Otherwise it returns FALSE.
    static BOOL Idle(PVOID p) {
        auto* self = static_cast<StartupTest*>(p);
        HWND hDlg = PmModalDialog();
        ++self->idleCalls_;
        if (self->steps_.empty() || hDlg == NULLHANDLE)
            return FALSE;
        // The step is taken off the queue before it runs, so a step that queues more steps or
        // re-enters Idle sees a consistent deque.
        auto step = std::move(self->steps_.front());
        self->steps_.pop_front();
        step(hDlg);
        return TRUE;
    }

    std::string TempLog() const {
        // The TEMP log is still open in gfLogFile, so unflushed lines would be missing from the
        // read.
        if (gfLogFile)
            std::fflush(gfLogFile);
        return ReadFile((product_.temp / "UPGRADE.LOG").string());
    }
    std::string ProgramLog() const { return ReadFile((product_.program / "UPGRADE.LOG").string()); }

    // Members are built in declaration order, so product_.temp exists before temp_ sets TEMP to
    // it. They are destroyed in reverse, so TEMP and PATH are restored before the product goes.
    SampleProduct product_;
    EnvGuard temp_{"TEMP", product_.temp.string()};
    EnvGuard path_{"PATH", std::string("/usr/bin:/bin")};
    std::string self_;
    // One action per idle call that has a modal dialog, in order. Tests check that it is empty
    // after Run to prove that each step ran.
    std::deque<std::function<void(HWND)>> steps_;
    int idleCalls_ = 0;
};

TEST_F(StartupTest, WithoutMessageStringsTheFixedBoxIsAllThatHappens) {
    StoreWriter writer;
    const uint8_t byte = 0;
    // The store holds only a one-byte build-info block and no string table.
    writer.Add(RC_TYPE_BUILDINFO, RC_NAME_BUILDINFO, std::span<const uint8_t>(&byte, 1));
    std::string store = product_.dir / "nostrings.store";
    std::string err;
    ASSERT_TRUE(writer.WriteSeparate(store, &err)) << err;
    ASSERT_EQ(DosSetResourceFile(store.c_str()), ULONG(NO_ERROR));

    // The run fails, yet the exit code is still 0.
    EXPECT_EQ(Run({}), 0);
    ASSERT_EQ(PmMessageBoxes().size(), 1u);
    const PmMessageBoxRecord& box = PmMessageBoxes()[0];
    EXPECT_EQ(box.text,
              "Unable to load resource strings. This file is corrupt and can not continue.");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.flStyle, 0x0040u);
    EXPECT_EQ(box.hwndOwner, HWND_DESKTOP);
    // The box comes before the message loop and before the log is opened, so neither is reached.
    EXPECT_EQ(idleCalls_, 0);
    EXPECT_FALSE(fs::exists(product_.temp / "UPGRADE.LOG"));
}

TEST_F(StartupTest, TemporaryLogThatCannotBeMadeEndsTheRun) {
    WriteFile(product_.dir / "plain", "a file");
    // TEMP now lies below a regular file, so no directory can be made there. This guard overrides
    // the fixture's temp_ and is undone first.
    EnvGuard temp("TEMP", product_.dir / "plain/sub");
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to open log file UPGRADE.LOG. Exiting."});
    EXPECT_EQ(PmMessageBoxes()[0].caption, "Incremental Installer");
    EXPECT_EQ(idleCalls_, 0);
}

TEST_F(StartupTest, RefusedCommandLineShowsTheHelpAndLeavesTheHeaderInTemp) {
    EXPECT_EQ(Run({"/nouser", "bogus"}), 0);
    // Every option the installer takes, with its lead-in, one a line.
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Command Line Help.\n"
                           "/NOCHECKSUM - skip Application Integrity Verification.\n"
                           "/NOUSER - automatic upgrade mode.\n"
                           "/SILENT - run without a window; the exit code tells the outcome.\n"
                           "The first word starts with / or -, the words after it stand alone: "
                           "upravlo /NOCHECKSUM SILENT"});
    EXPECT_EQ(PmMessageBoxes()[0].flStyle, 0x0040u);
    // Two words are refused with the help box. The log header is written, then the run ends with
    // the log still in TEMP.
    EXPECT_EQ(idleCalls_, 0); // neither dialog
    std::string log = TempLog();
    // rfind with position 0 returning 0 means the log begins with this header.
    EXPECT_EQ(log.rfind("Quib Incremental Installer v5.02 for ", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 4), ".\n\n\n");
    EXPECT_FALSE(fs::exists(product_.program / "UPGRADE.LOG"));
    // The string table is released on this early exit too.
    EXPECT_EQ(giStrings, 0);
}

TEST_F(StartupTest, FailedIntegrityCheckEndsTheRunAfterCancel) {
    // The installer with one byte of its program changed: the sum no longer fits.
    std::string bytes = ReadFile(product_.installer);
    // One byte at offset 1000 is raised by one, wrapping at 255 through the uint8_t cast.
    bytes[1000] = char(uint8_t(bytes[1000]) + 1);
    const std::string damaged = product_.dir / "damaged";
    WriteFile(damaged, bytes);
    ASSERT_EQ(DosSetResourceFile(damaged.c_str()), ULONG(NO_ERROR));
    steps_.push_back([](HWND hDlg) {
        EXPECT_EQ(ItemText(hDlg, IDC_CK_TEXT),
                  "This executable failed integrity verification. It is unusable.");
        Press(hDlg, IDC_CK_CANCEL);
    });
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(steps_.empty());
    // Only the integrity dialog's idle call happens.
    EXPECT_EQ(idleCalls_, 1); // the wizard never opens
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(fs::exists(product_.program / "UPGRADE.LOG"));
    // The run ended before the log could move, so it stays in TEMP.
    EXPECT_TRUE(fs::exists(product_.temp / "UPGRADE.LOG"));
}

TEST_F(StartupTest, NoChecksumSkipsTheDialogAndMissingDirectoriesGetTheDefault) {
    fs::create_directories(product_.dir.Path() / "elsewhere");
    // With PATH pointing nowhere and the run started from an empty directory, neither the program
    // files nor the data files are found.
    EnvGuard path("PATH", std::string("/nonexistent"));
    steps_.push_back([](HWND hDlg) {
        EXPECT_EQ(ItemText(hDlg, IDC_PROGRAM_DIR), DEFAULT_RAVLO_DIR); // the wizard, first
        EXPECT_EQ(ItemText(hDlg, IDC_DATA_DIR), DEFAULT_RAVLO_DIR);
        Press(hDlg, IDC_CLOSE);
    });
    // The option is matched case-insensitively, and the check dialog is skipped, so the first step
    // meets the wizard.
    EXPECT_EQ(Run({"/NoChecksum"}, product_.dir.Path() / "elsewhere"), 0);
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(idleCalls_, 1);
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{
                  "Unable to find the Merin Ravlo program files. Using default directory.",
                  "Unable to find the Merin Ravlo data files.  Using default directory."}));
    EXPECT_TRUE(fs::exists(product_.temp / "UPGRADE.LOG")); // no program directory to take it
}

TEST_F(StartupTest, WizardThatEndsWithAnErrorShowsString12AndTheLogGoesToTheProgramDirectory) {
    // No steps: the headless loop has nothing to wait for and ends the wizard with DID_ERROR.
    EXPECT_EQ(Run({"/nochecksum"}), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"CreateDialog() failed.  Exiting."});
    EXPECT_FALSE(fs::exists(product_.temp / "UPGRADE.LOG"));
    // The log moved to the program directory before the wizard failed.
    EXPECT_NE(ProgramLog().find("Upgrade started at "), std::string::npos);
}

TEST_F(StartupTest, UnattendedRunEndsWithTheShutdownInOrder) {
    // A single Next press is the whole interaction.
    steps_.push_back([](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    // The second word needs no slash, as the help text says.
    EXPECT_EQ(Run({"/nochecksum", "nouser"}), 0);
    EXPECT_TRUE(steps_.empty());
    EXPECT_TRUE(Boxes().empty());
    // The log went to the program directory while its name still existed; then
    // the directory buffers and the strings were released.
    std::string log = ProgramLog();
    EXPECT_NE(log.find("Using Ravlo program directory " + product_.program.string() + "\n"),
              std::string::npos);
    // The last 40 characters are the 37-character closing sentence plus three newlines.
    EXPECT_EQ(log.substr(log.size() - 40), "Ravlo has been successfully upgraded.\n\n\n");
    EXPECT_FALSE(fs::exists(product_.temp / "UPGRADE.LOG"));
    EXPECT_EQ(gpRavloProgram, nullptr);
    EXPECT_EQ(gpRavloData, nullptr);
    EXPECT_EQ(giStrings, 0);
    // Either the array is gone or its first entry is cleared. Both count as released.
    EXPECT_EQ(gpStrings == nullptr || gpStrings[0] == nullptr, true);
    EXPECT_EQ(gwOptions, ULONG(OPT_NOCHECKSUM | OPT_NOUSER));
    Tree expected = SampleNewRelease();
    // RAVLO.INI in the program directory is left out of the comparison.
    expected.erase("program/RAVLO.INI");
    EXPECT_EQ(product_.Installed(), expected);
}

} // namespace
