// The wizard driven headless through its pages, the way a user drives it: the
// welcome page, refused directories, identification and verification with
// their failures, the upgrade and the revert, unattended mode, a failed
// upgrade, and Close pressed while the upgrade runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/externs.h"
#include "installer/resource.h"
#include "installer/upravlo.h"
#include "platform/pm/pm.h"
#include "support/engine_env.h"
#include "support/shell_env.h"

namespace fs = std::filesystem;

namespace {

// One %s for the directory, filled in by WrongVersion.
const char kWrongVersion[] =
    "Installer did not find the correct version of Ravlo in %s.  Please check to ensure this is "
    "the correct directory. See the file UPGRADE.LOG for more information.";

std::string WrongVersion(const fs::path& dir) {
    std::string s = kWrongVersion;
    // Replaces only the first %s, removing its 2 characters, so "in %s." with the directory /p
    // becomes "in /p.".
    return s.replace(s.find("%s"), 2, dir.string());
}

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// The wait pointer of a long step has ended: the arrow again, shown.
bool ArrowPointer() {
    // Compared with the system arrow, and it must also be visible, so a long step that left the
    // wait pointer or a hidden pointer behind fails.
    return WinQueryPointer(HWND_DESKTOP) == WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE) &&
           PmIsPointerVisible();
}

// The six items that name the directories and the instruction must show, with the status line and
// first gauge hidden, Back disabled and Next enabled; tests use this to check that a step stayed
// on or came back to the welcome page.
bool WelcomePageShown(HWND hDlg) {
    for (ULONG id : {IDC_WELCOME, IDC_PROGRAM_CAPTION, IDC_PROGRAM_DIR, IDC_DATA_CAPTION,
                     IDC_DATA_DIR, IDC_INSTRUCTION})
        if (!ItemVisible(hDlg, id))
            return false;
    return !ItemVisible(hDlg, IDC_STATUS) && !WinIsWindowVisible(ghProgress1) &&
           !ItemEnabled(hDlg, IDC_BACK) && ItemEnabled(hDlg, IDC_NEXT);
}

class WizardTest : public ::testing::Test {
  protected:
    // A sample product that did not build stops each test here, with the build error as the
    // message.
    void SetUp() override { ASSERT_TRUE(product_.Ok()) << product_.BuildError(); }

    // An empty store means the product's own installer; a path replaces it with a store written by
    // the test, as the disk-space test does.
    std::unique_ptr<WizardSession> Session(ULONG options = 0, const std::string& store = "") {
        auto s = std::make_unique<WizardSession>(store.empty() ? product_.installer : store,
                                                 product_.program, product_.data, product_.temp,
                                                 options);
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(s->Ok());
        return s;
    }

    // gtest makes a new fixture for each test, so each test starts from its own SampleProduct.
    SampleProduct product_;
};

TEST_F(WizardTest, WelcomePageShowsTheDirectoriesAndCloseEndsAtOnce) {
    auto s = Session();
    // Steps are queued here and run in order while Run drives the wizard; a StepsLeft of 0 after
    // Run shows each one was used.
    s->Step([&](HWND hDlg) {
        char title[128] = "";
        WinQueryWindowText(hDlg, sizeof title, title);
        EXPECT_STREQ(title, "Incremental Installer 5.00 -> 5.01");
        EXPECT_EQ(ItemText(hDlg, IDC_VERSION), "v5.02");
        EXPECT_EQ(ItemText(hDlg, IDC_BACK), "~Back");
        EXPECT_EQ(ItemText(hDlg, IDC_NEXT), "~Next");
        EXPECT_EQ(ItemText(hDlg, IDC_CLOSE), "~Close");
        EXPECT_EQ(ItemText(hDlg, IDC_WELCOME), "Welcome to the Merin Ravlo Incremental Installer.");
        EXPECT_EQ(ItemText(hDlg, IDC_PROGRAM_CAPTION), "Ravlo program files have been found in:");
        EXPECT_EQ(ItemText(hDlg, IDC_DATA_CAPTION), "and Ravlo data files have been found in:");
        EXPECT_EQ(ItemText(hDlg, IDC_INSTRUCTION),
                  "Press Next to begin upgrading Ravlo, press Close to exit Installer.");
        EXPECT_EQ(ItemText(hDlg, IDC_PROGRAM_DIR), product_.program.string());
        EXPECT_EQ(ItemText(hDlg, IDC_DATA_DIR), product_.data.string());
        EXPECT_TRUE(WelcomePageShown(hDlg));
        EXPECT_FALSE(WinIsWindowVisible(ghProgress2));
        EXPECT_FALSE(ItemVisible(hDlg, IDC_PROGRESS1)); // the placeholders stay hidden
        EXPECT_TRUE(WinIsWindowVisible(hDlg));
        // Centred on the 1024 x 768 screen.
        SWP swp{};
        WinQueryWindowPos(hDlg, &swp);
        // With a dialog 400 wide, x is (1024 - 400) / 2 = 312; the vertical check works the same
        // on 768.
        EXPECT_EQ(swp.x, (1024 - swp.cx) / 2);
        EXPECT_EQ(swp.y, (768 - swp.cy) / 2);
        // The Close test below sees this hold set while files change; here it must still be clear.
        EXPECT_EQ(PmSessionEndHeld(), nullptr); // nothing changes files yet
        // A command that is no button of the wizard changes nothing.
        WinPostMsg(hDlg, WM_COMMAND, MPFROMSHORT(1234), MPVOID);
    });
    s->Step([&](HWND hDlg) {
        EXPECT_TRUE(WelcomePageShown(hDlg));
        Press(hDlg, IDC_CLOSE);
    });
    EXPECT_EQ(s->Run(), 0u);
    EXPECT_EQ(s->StepsLeft(), 0u);
    EXPECT_TRUE(s->Boxes().empty());
    // Close on the welcome page leaves the installation as the old release; program/RAVLO.INI is
    // left out of the comparison, here and in the tests below.
    EXPECT_EQ(product_.Installed(), [] {
        Tree t = SampleOldRelease();
        t.erase("program/RAVLO.INI");
        return t;
    }());
}

TEST_F(WizardTest, RefusedDirectoriesKeepTheWelcomePageWithTheFocusOnTheField) {
    auto s = Session();
    const std::string missing = (product_.dir.Path() / "missing").string();
    s->Step([&](HWND hDlg) {
        // The program field is emptied and the data field names a folder that does not exist, so
        // both directories are wrong.
        WinSetDlgItemText(hDlg, IDC_PROGRAM_DIR, "");
        WinSetDlgItemText(hDlg, IDC_DATA_DIR, missing.c_str());
        Press(hDlg, IDC_NEXT);
    });
    s->Step([&](HWND hDlg) {
        // One box only: the program directory is refused first and the data directory is not
        // checked in the same press.
        EXPECT_EQ(s->Boxes(), std::vector<std::string>{"Invalid Program directory"});
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(hDlg, IDC_PROGRAM_DIR));
        EXPECT_TRUE(WelcomePageShown(hDlg));
        // gpRavloData still holds the directory it started with, so the typed missing path was not
        // taken yet.
        EXPECT_STREQ(gpRavloData, product_.data.c_str()); // not looked at
        WinSetDlgItemText(hDlg, IDC_PROGRAM_DIR, product_.program.c_str());
        Press(hDlg, IDC_NEXT);
    });
    s->Step([&](HWND hDlg) {
        EXPECT_EQ(s->Boxes(), (std::vector<std::string>{"Invalid Program directory",
                                                        "Invalid Data directory"}));
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(hDlg, IDC_DATA_DIR));
        EXPECT_TRUE(WelcomePageShown(hDlg));
        EXPECT_STREQ(gpRavloProgram, product_.program.c_str());
        // Once the program directory passes, the data field's text is taken as typed even though
        // it is then refused.
        EXPECT_EQ(std::string(gpRavloData), missing); // the typed text, kept
        WinSetDlgItemText(hDlg, IDC_DATA_DIR, product_.data.c_str());
        Press(hDlg, IDC_NEXT);
    });
    s->Step([&](HWND hDlg) {
        // Still two boxes: the third press passed both checks and reached identification.
        EXPECT_EQ(s->Boxes().size(), 2u);
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "Identified Release 5.00. Press Next to begin upgrading to Release 5.01");
        Press(hDlg, IDC_CLOSE);
    });
    EXPECT_EQ(s->Run(), 0u);
    EXPECT_EQ(s->StepsLeft(), 0u);
    std::string log = s->Log();
    EXPECT_TRUE(Contains(log, "Using Ravlo program directory " + product_.program.string() + "\n"));
    EXPECT_TRUE(Contains(log, "Using Ravlo data directory " + product_.data.string() + "\n"));
}

TEST_F(WizardTest, AttendedUpgradeRunsToTheFinalPageAndWaitsForClose) {
    auto s = Session();
    s->Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    s->Step([&](HWND hDlg) {
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "Identified Release 5.00. Press Next to begin upgrading to Release 5.01");
        // The identification page shows the status, Back and Next enabled, and the first gauge in
        // place of the directory fields.
        EXPECT_TRUE(ItemVisible(hDlg, IDC_STATUS));
        EXPECT_TRUE(ItemEnabled(hDlg, IDC_BACK));
        EXPECT_TRUE(ItemEnabled(hDlg, IDC_NEXT));
        EXPECT_TRUE(ArrowPointer());
        EXPECT_TRUE(WinIsWindowVisible(ghProgress1));
        EXPECT_FALSE(ItemVisible(hDlg, IDC_PROGRAM_DIR));
        EXPECT_FALSE(ItemVisible(hDlg, IDC_WELCOME));
        // Identification alone changes no file; RAVLO.EXE is still the old release's until Next is
        // pressed again.
        EXPECT_EQ(product_.Installed().at("program/RAVLO.EXE"),
                  SampleOldRelease().at("program/RAVLO.EXE"));
        Press(hDlg, IDC_NEXT);
    });
    s->Step([&](HWND hDlg) {
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "Congratulations, you have successfully upgraded this product.");
        EXPECT_FALSE(WinIsWindowVisible(ghProgress1));
        EXPECT_FALSE(WinIsWindowVisible(ghProgress2));
        EXPECT_FALSE(ItemVisible(hDlg, IDC_FILE_LABEL));
        EXPECT_FALSE(ItemVisible(hDlg, IDC_TOTAL_LABEL));
        EXPECT_FALSE(ItemEnabled(hDlg, IDC_BACK));
        EXPECT_FALSE(ItemEnabled(hDlg, IDC_NEXT));
        EXPECT_TRUE(ArrowPointer());
        Press(hDlg, IDC_CLOSE);
    });
    EXPECT_EQ(s->Run(), 0u);
    EXPECT_EQ(s->StepsLeft(), 0u);
    EXPECT_TRUE(s->Boxes().empty());
    std::string log = s->Log();
    // Identification and verification are logged in that order, one line each.
    EXPECT_TRUE(Contains(log, "Identified Release 5.00.\nVerified Release 5.00.\n")) << log;
    EXPECT_TRUE(Contains(log, "Ravlo has been successfully upgraded.\n"));
    Tree expected = SampleNewRelease();
    expected.erase("program/RAVLO.INI");
    EXPECT_EQ(product_.Installed(), expected);
}

// Escape and the window's close box end the wizard as Close does, on the
// welcome page, the identification page and the final page. (A wizard that
// did not end would leave its loop without steps, with DID_ERROR.)
TEST_F(WizardTest, EscapeAndTheCloseBoxEndTheWizardOnEveryPage) {
    struct Case {
        const char* input;
        // 0 acts on the welcome page, 1 on the identification page, 2 on the final page after the
        // upgrade has run.
        int nextsFirst; // Next pressed this often before the input
        bool upgraded;  // what the installation holds then
    };
    const Case kCases[] = {
        {"escape", 0, false},    {"close box", 0, false}, {"escape", 1, false},
        {"close box", 1, false}, {"escape", 2, true},     {"close box", 2, true},
    };
    Tree oldRelease = SampleOldRelease(), newRelease = SampleNewRelease();
    oldRelease.erase("program/RAVLO.INI");
    newRelease.erase("program/RAVLO.INI");
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.input) + " after " + std::to_string(c.nextsFirst) + " Next");
        // Reinstalled each round, since the rounds with two Next presses leave the new release
        // behind.
        product_.Install(SampleOldRelease());
        auto s = Session();
        // One queued step per Next, so the input below comes on the page chosen by nextsFirst.
        for (int i = 0; i < c.nextsFirst; ++i)
            s->Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
        s->Step([&](HWND hDlg) {
            if (std::strcmp(c.input, "escape") == 0) {
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(hDlg, IDC_CLOSE));
                PmInputChar(KC_VIRTUALKEY, 0, VK_ESC);
            } else {
                PmInputClose(hDlg);
            }
        });
        EXPECT_EQ(s->Run(), 0u);
        EXPECT_EQ(s->StepsLeft(), 0u);
        EXPECT_TRUE(s->Boxes().empty());
        // Only the rounds that reached the final page find the new release installed; ending
        // earlier changes nothing.
        EXPECT_EQ(product_.Installed(), c.upgraded ? newRelease : oldRelease);
    }
}

TEST_F(WizardTest, UnattendedRunsGoToTheEndAfterTheFirstNextAndASecondRunReverts) {
    Tree oldRelease = SampleOldRelease(), newRelease = SampleNewRelease();
    oldRelease.erase("program/RAVLO.INI");
    newRelease.erase("program/RAVLO.INI");
    {
        // With OPT_NOUSER one Next is all the wizard takes before it runs identification,
        // verification and the upgrade.
        auto s = Session(OPT_NOUSER);
        s->Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
        EXPECT_EQ(s->Run(), 0u);
        EXPECT_EQ(s->StepsLeft(), 0u);
        std::string log = s->Log();
        EXPECT_TRUE(Contains(log, "Identified Release 5.00.\nVerified Release 5.00.\n")) << log;
        // The size check keeps log.size() - 38 from going below zero; 38 is the length of "Ravlo
        // has been successfully upgraded.\n", so the log must end with that line.
        EXPECT_TRUE(log.size() > 40 && log.compare(log.size() - 38, 38,
                                                   "Ravlo has been successfully upgraded.\n") == 0)
            << log;
        EXPECT_EQ(product_.Installed(), newRelease);
    }
    {
        // The second run starts from the new release left by the first, so the same installer
        // identifies 5.01 and switches to MODE_REVERT.
        auto s = Session(OPT_NOUSER);
        s->Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
        EXPECT_EQ(s->Run(), 0u);
        EXPECT_EQ(s->StepsLeft(), 0u);
        EXPECT_EQ(giMode, MODE_REVERT);
        std::string log = s->Log();
        EXPECT_TRUE(Contains(log, "Identified Release 5.01.\nVerified Release 5.01.\n")) << log;
        EXPECT_TRUE(log.size() > 40 && log.compare(log.size() - 38, 38,
                                                   "Ravlo has been successfully reverted.\n") == 0)
            << log;
        EXPECT_EQ(product_.Installed(), oldRelease);
    }
}

TEST_F(WizardTest, RevertModeNamesTheInstalledNewReleaseFirst) {
    // Starting from the new release, the page after the first Next already offers the revert.
    product_.Install(SampleNewRelease());
    auto s = Session();
    s->Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    s->Step([&](HWND hDlg) {
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "Identified Release 5.01. Press Next to begin reverting to Release 5.00");
        Press(hDlg, IDC_NEXT);
    });
    s->Step([&](HWND hDlg) {
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "Congratulations, you have successfully reverted this product.");
        Press(hDlg, IDC_CLOSE);
    });
    EXPECT_EQ(s->Run(), 0u);
    EXPECT_EQ(s->StepsLeft(), 0u);
}

TEST_F(WizardTest, BackAfterAFailedIdentificationShowsTheDirectoriesAsTyped) {
    // RAVLO.EXE matches neither release, so identification fails after the first Next.
    WriteFile((product_.program / "RAVLO.EXE").string(), "neither release");
    auto s = Session(OPT_NOUSER);
    // A trailing "/." names the same folder with a different text, which lets the checks tell the
    // typed text from the product's path.
    const std::string typed = product_.program.string() + "/.";
    s->Step([&](HWND hDlg) {
        WinSetDlgItemText(hDlg, IDC_PROGRAM_DIR, typed.c_str());
        Press(hDlg, IDC_NEXT);
    });
    // Unattended mode stops on this failure too, waiting with Back enabled and Next disabled.
    s->Step([&](HWND hDlg) {
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS), WrongVersion(typed));
        EXPECT_TRUE(ArrowPointer());
        EXPECT_TRUE(ItemEnabled(hDlg, IDC_BACK));
        EXPECT_FALSE(ItemEnabled(hDlg, IDC_NEXT));
        Press(hDlg, IDC_BACK);
    });
    s->Step([&](HWND hDlg) {
        EXPECT_TRUE(WelcomePageShown(hDlg));
        // Back restores the directory as typed, "/." included.
        EXPECT_EQ(ItemText(hDlg, IDC_PROGRAM_DIR), typed);
        EXPECT_EQ(ItemText(hDlg, IDC_DATA_DIR), product_.data.string());
        Press(hDlg, IDC_CLOSE);
    });
    EXPECT_EQ(s->Run(), 0u);
    EXPECT_EQ(s->StepsLeft(), 0u);
    EXPECT_TRUE(Contains(s->Log(), "Unable to identify release.\n"));
    EXPECT_FALSE(Contains(s->Log(), "Identified Release"));
}

TEST_F(WizardTest, NotEnoughSpaceNamesTheDirectoryTheNeededAndTheAvailableSpace) {
    StoreBlocks blocks;
    ASSERT_TRUE(ReadStoreBlocks(product_.installer, &blocks));
    Manifest m;
    ASSERT_TRUE(ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], &m));
    // The largest 32-bit value, shown below as 4294967295 Kbytes; the available space is expected
    // to be smaller.
    m.ve.dwNeededDiskSpace = 0xFFFFFFFFu;
    blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}] = SerializeManifest(m);
    std::string store = product_.dir / "nospace.store";
    // Written to its own file, so the product's installer stays as built.
    ASSERT_TRUE(WriteStoreBlocks(blocks, store));

    auto s = Session(OPT_NOUSER, store);
    std::string status;
    s->Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    s->Step([&](HWND hDlg) {
        // Read inside the step, while the page is shown, and checked once Run has returned.
        status = ItemText(hDlg, IDC_STATUS);
        EXPECT_TRUE(ArrowPointer());
        EXPECT_TRUE(ItemEnabled(hDlg, IDC_BACK));
        EXPECT_FALSE(ItemEnabled(hDlg, IDC_NEXT));
        Press(hDlg, IDC_CLOSE);
    });
    EXPECT_EQ(s->Run(), 0u);
    // "... on DIR.  You need NEEDED Kbytes, but have only AVAILABLE Kbytes."
    const std::string head = "There is insufficent disk space available on " +
                             product_.program.string() + ".  You need 4294967295 Kbytes, but " +
                             "have only ";
    ASSERT_EQ(status.substr(0, head.size()), head) << status;
    std::string available = status.substr(head.size());
    // " Kbytes." is 8 characters, so more than 8 means at least one digit comes before it.
    ASSERT_GT(available.size(), 8u);
    EXPECT_EQ(available.substr(available.size() - 8), " Kbytes.");
    available.resize(available.size() - 8);
    // Only digits may remain once the tail is cut off, so stoull below reads the whole number.
    EXPECT_EQ(available.find_first_not_of("0123456789"), std::string::npos) << available;
    EXPECT_LT(std::stoull(available), 4294967295ull);
    // The status line is logged word for word as one line.
    EXPECT_TRUE(Contains(s->Log(), status + "\n"));
    EXPECT_FALSE(Contains(s->Log(), "Identified Release"));
}

TEST_F(WizardTest, VerificationFailureHidesTheGaugeAndOffersBackOnly) {
    // A data file that differs from the old release lets identification pass but makes
    // verification fail.
    WriteFile((product_.data / "templates" / "LETTER.TPL").string(), "edited by the user\n");
    auto s = Session(OPT_NOUSER);
    s->Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    s->Step([&](HWND hDlg) {
        // A failed verification shows the same message as a failed identification, naming the
        // program directory.
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS), WrongVersion(product_.program));
        EXPECT_TRUE(ArrowPointer());
        EXPECT_FALSE(WinIsWindowVisible(ghProgress1));
        EXPECT_TRUE(ItemEnabled(hDlg, IDC_BACK));
        EXPECT_FALSE(ItemEnabled(hDlg, IDC_NEXT));
        Press(hDlg, IDC_CLOSE);
    });
    EXPECT_EQ(s->Run(), 0u);
    EXPECT_EQ(s->StepsLeft(), 0u);
    std::string log = s->Log();
    EXPECT_TRUE(Contains(log, "Identified Release 5.00.\n"));
    EXPECT_TRUE(Contains(log, "Unable to verify release.\n"));
    EXPECT_FALSE(Contains(log, "Verified Release"));
}

TEST_F(WizardTest, FailedUpgradeLeavesOnlyCloseEvenUnattended) {
    // Every temp file name is taken by a directory that cannot be removed.
    for (int k = 1; k <= 20; ++k) {
        char name[32];
        // %03d pads to three digits: UPTMP001.TMP to UPTMP020.TMP.
        std::snprintf(name, sizeof name, "UPTMP%03d.TMP", k);
        // Each name is a folder with a folder inside, so it is not empty.
        fs::create_directories(product_.program / name / "keep");
    }
    auto s = Session(OPT_NOUSER);
    s->Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
    s->Step([&](HWND hDlg) {
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "Failed to upgrade Ravlo.  See the file UPGRADE.LOG for more information.");
        EXPECT_FALSE(WinIsWindowVisible(ghProgress1));
        EXPECT_FALSE(WinIsWindowVisible(ghProgress2));
        EXPECT_FALSE(ItemVisible(hDlg, IDC_FILE_LABEL));
        EXPECT_FALSE(ItemVisible(hDlg, IDC_TOTAL_LABEL));
        EXPECT_FALSE(ItemEnabled(hDlg, IDC_BACK));
        EXPECT_FALSE(ItemEnabled(hDlg, IDC_NEXT));
        EXPECT_TRUE(ItemEnabled(hDlg, IDC_CLOSE));
        EXPECT_TRUE(ArrowPointer());
        // Back and Next are both disabled, so neither press gives a command and the next step
        // finds the same page.
        Press(hDlg, IDC_NEXT); // disabled: no command
        Press(hDlg, IDC_BACK);
    });
    s->Step([&](HWND hDlg) {
        EXPECT_EQ(ItemText(hDlg, IDC_STATUS),
                  "Failed to upgrade Ravlo.  See the file UPGRADE.LOG for more information.");
        Press(hDlg, IDC_CLOSE);
    });
    EXPECT_EQ(s->Run(), 0u);
    EXPECT_EQ(s->StepsLeft(), 0u);
    std::string log = s->Log();
    EXPECT_TRUE(Contains(log, "Verified Release 5.00.\n"));
    EXPECT_TRUE(Contains(
        log, "\nFailed to upgrade Ravlo.  See the file UPGRADE.LOG for more information.\n"));
    EXPECT_FALSE(Contains(log, "successfully"));
    // The failed upgrade leaves RAVLO.EXE as in the old release.
    EXPECT_EQ(product_.Installed().at("program/RAVLO.EXE"),
              SampleOldRelease().at("program/RAVLO.EXE"));
}

// What the window showed after a Close pressed during the upgrade had been
// handled, while the upgrade still ran.
struct AfterClose {
    // Filled in by CloseLaterProc once the posted Close has been handled; reset before each Run.
    bool seen = false, dialogVisible = false, gaugesVisible = false;
    std::string sessionHeld; // why the end of the session was held off then
} g_afterClose;
// A global because the window procedure has no other way to learn which command the current round
// sends.
USHORT g_usCloseCommand = IDC_CLOSE; // Close, or the Cancel of Escape and the close box

// A window that, on its message, posts Close to the wizard: queued behind the
// wizard's own upgrade message, Close arrives while the upgrade runs; behind
// it, a look at the window.
MRESULT CloseLaterProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The command is posted first and the look second, so in queue order the look comes after the
    // wizard has handled the command.
    if (msg == WM_USER + 50) {
        // mp1 carries the dialog's handle, set from hDlg when the test posts this message.
        WinPostMsg(HWND(LONGFROMMP(mp1)), WM_COMMAND, MPFROMSHORT(g_usCloseCommand), MPVOID);
        WinPostMsg(hwnd, WM_USER + 51, mp1, MPVOID);
        return MRFROMLONG(0);
    }
    if (msg == WM_USER + 51) {
        g_afterClose.seen = true;
        g_afterClose.dialogVisible = WinIsWindowVisible(HWND(LONGFROMMP(mp1)));
        // True only when both gauges are visible.
        g_afterClose.gaugesVisible =
            WinIsWindowVisible(ghProgress1) && WinIsWindowVisible(ghProgress2);
        // Empty when nothing holds the session end, so the string compare in the test also catches
        // a missing hold.
        g_afterClose.sessionHeld = PmSessionEndHeld() != nullptr ? PmSessionEndHeld() : "";
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Close, and the Cancel that Escape and the close box give, pressed while the
// upgrade runs.
TEST_F(WizardTest, ClosePressedDuringTheUpgradeEndsTheWizardAfterTheRun) {
    // Registered once, before the loop; each round creates and destroys its own window of this
    // class.
    ASSERT_TRUE(WinRegisterClass(0, "SHELLTESTCLOSER", CloseLaterProc, 0, 0));
    Tree expected = SampleNewRelease();
    expected.erase("program/RAVLO.INI");
    // IDC_CLOSE is the button, DID_CANCEL the command that Escape and the close box give.
    for (USHORT usCommand : {USHORT(IDC_CLOSE), USHORT(DID_CANCEL)}) {
        SCOPED_TRACE("command " + std::to_string(usCommand));
        product_.Install(SampleOldRelease());
        g_usCloseCommand = usCommand;
        auto s = Session();
        HWND hwndCloser = WinCreateWindow(HWND_DESKTOP, "SHELLTESTCLOSER", "", 0, 0, 0, 1, 1, 0,
                                          HWND_TOP, 1, nullptr, nullptr);
        s->Step([&](HWND hDlg) { Press(hDlg, IDC_NEXT); });
        s->Step([&](HWND hDlg) {
            // Next must be enabled on the identification page, or the upgrade never starts; a
            // failed ASSERT here leaves only this step.
            ASSERT_TRUE(ItemEnabled(hDlg, IDC_NEXT));
            Press(hDlg, IDC_NEXT);
            // Posted after the Press, so it waits in the queue behind the wizard's upgrade message
            // and the Close arrives while the upgrade runs.
            WinPostMsg(hwndCloser, WM_USER + 50, MPFROMLONG(hDlg), MPVOID);
        });
        // Cleared before each Run so a look taken in the first round cannot pass the second.
        g_afterClose = {};
        EXPECT_EQ(s->Run(), 0u);
        EXPECT_EQ(s->StepsLeft(), 0u);
        // The window stayed up with its gauges after the Close, until the run ended.
        EXPECT_TRUE(g_afterClose.seen);
        EXPECT_TRUE(g_afterClose.dialogVisible);
        EXPECT_TRUE(g_afterClose.gaugesVisible);
        // The end of the session waited while files changed, and no longer.
        EXPECT_EQ(g_afterClose.sessionHeld,
                  "The installer is changing the files of Ravlo. Let it finish first.");
        // Once the run has ended, the hold is gone.
        EXPECT_EQ(PmSessionEndHeld(), nullptr);
        std::string log = s->Log();
        EXPECT_TRUE(Contains(log, "Verified Release 5.00.\n"));
        // The Close ended the wizard as soon as the run finished, so the final page and its log
        // line never came.
        EXPECT_FALSE(Contains(log, "successfully upgraded")) << log; // the final page never came
        EXPECT_EQ(product_.Installed(), expected);                   // the run completed
        WinDestroyWindow(hwndCloser);
    }
}

} // namespace
