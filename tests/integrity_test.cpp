// The self-integrity check: the byte sum over an installer stamped by mkupgrade,
// single changed bytes anywhere, the stored value alone, the stored place in MZ
// and ELF files, the gauge's positions, and the dialog's failed state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "installer/externs.h"
#include "installer/gauge.h"
#include "installer/shell/integrity.h"
#include "installer/resource.h"
#include "installer/upravlo.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/pm/pm.h"
#include "platform/store.h"
#include "rcformat.h"
#include "support/scratch_dir.h"
#include "support/shell_env.h"
#include "support/string_table.h"

namespace {

// The gauge commands a check sent, in order.
std::vector<std::pair<USHORT, ULONG>> gCommands;

MRESULT RecorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) {
        gCommands.emplace_back(SHORT1FROMMP(mp1), LONGFROMMP(mp2));
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

ULONG AnswerOk(PCSZ, PCSZ, ULONG, PVOID) {
    return MBID_OK;
}

class IntegrityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(WinRegisterClass(hab_, "SHELLTESTRECORDER", RecorderProc, 0, 0));
        recorder_ = WinCreateWindow(HWND_DESKTOP, "SHELLTESTRECORDER", "", 0, 0, 0, 1, 1, 0,
                                    HWND_TOP, 1, nullptr, nullptr);
        gCommands.clear();
        PmClearMessageBoxes();
        PmSetMessageBoxResponder(AnswerOk, nullptr);
    }
    void TearDown() override {
        PmSetMessageBoxResponder(nullptr, nullptr);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    // A file of `size` bytes that starts with `magic`, with the right sum stored
    // at `offset` (little-endian), whatever those bytes held before.
    static std::string Stamped(const std::string& magic, size_t size, size_t offset) {
        std::string s(size, '\0');
        uint32_t x = 7;
        for (char& c : s) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        s.replace(0, magic.size(), magic);
        uint32_t sum = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if (i < offset || i >= offset + 4)
                sum += uint8_t(s[i]);
        for (int i = 0; i < 4; ++i)
            s[offset + i] = char(sum >> (8 * i));
        return s;
    }

    bool Check(const std::string& bytes) {
        std::string path = dir_ / "file";
        WriteFile(path, bytes);
        return CheckFileSum(path.c_str(), recorder_) != FALSE;
    }

    ScratchDir dir_;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND recorder_ = 0;
};

TEST_F(IntegrityTest, InstallerStampedByMkupgradePassesAndAnyChangedByteFails) {
    SampleProduct product;
    ASSERT_TRUE(product.Ok()) << product.BuildError();
    std::string bytes = ReadFile(product.installer);
    ASSERT_GT(bytes.size(), 1000u);
    ASSERT_EQ(bytes.substr(0, 4), "\x7f"
                                  "ELF");
    ASSERT_TRUE(Check(bytes));

    StoreReader reader;
    ASSERT_EQ(reader.Open(product.installer), STORE_OK);
    const size_t storeStart = reader.StoreStart();
    std::vector<size_t> places = {0,
                                  11,
                                  16,
                                  28,
                                  31,
                                  storeStart / 2,
                                  storeStart - 1,
                                  storeStart,
                                  (storeStart + bytes.size()) / 2,
                                  bytes.size() - 32,
                                  bytes.size() - 1};
    for (size_t i = 1; i <= 20; ++i) // and spread over the whole file
        places.push_back(bytes.size() * i / 21);
    for (size_t i = 0; i < places.size(); ++i) {
        const size_t at = places[i];
        const int delta = 1 + int(i * 37 % 255); // from 1 to 255
        std::string changed = bytes;
        changed[at] = char(uint8_t(changed[at]) + delta);
        EXPECT_FALSE(Check(changed)) << "byte " << at << " + " << delta;
    }
    // The stored value alone.
    for (size_t at = SELFCHECK_OFFSET_ELF; at < SELFCHECK_OFFSET_ELF + 4; ++at) {
        std::string changed = bytes;
        changed[at] = char(uint8_t(changed[at]) ^ 0x01);
        EXPECT_FALSE(Check(changed)) << "stored byte " << at;
    }
    EXPECT_TRUE(PmMessageBoxes().empty());
}

// Stamped() stores the right sum whatever the four bytes held before.
TEST_F(IntegrityTest, TheStoredValueLiesAtOffset28OfAnMzFileAnd12OfAnElfFile) {
    EXPECT_TRUE(Check(Stamped("MZ", 3000, SELFCHECK_OFFSET_MZ)));
    EXPECT_TRUE(Check(Stamped("\x7f"
                              "ELF",
                              3000, SELFCHECK_OFFSET_ELF)));
    EXPECT_FALSE(Check(Stamped("MZ", 3000, SELFCHECK_OFFSET_ELF)));
    EXPECT_FALSE(Check(Stamped("\x7f"
                               "ELF",
                               3000, SELFCHECK_OFFSET_MZ)));
}

// The run's own check sums the bytes its payload is read from (module 0's file
// as read once into memory), not the file as it is when the check runs: a file
// changed in place after the installer read it changes neither the check nor
// the payload, and only a reader that reads it again sees the change.
TEST_F(IntegrityTest, ModuleCheckSumsTheBytesThePayloadIsReadFrom) {
    SampleProduct product;
    ASSERT_TRUE(product.Ok()) << product.BuildError();
    ASSERT_EQ(DosSetResourceFile(product.installer.c_str()), ULONG(NO_ERROR));
    std::string bytes = ReadFile(product.installer);
    std::string changed = bytes;
    changed[bytes.size() / 2] = char(uint8_t(changed[bytes.size() / 2]) + 1);
    {
        std::FILE* f = std::fopen(product.installer.c_str(), "r+b"); // the same file, in place
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(changed.data(), 1, changed.size(), f), changed.size());
        std::fclose(f);
    }
    EXPECT_TRUE(GetModuleChecksum(NULLHANDLE, recorder_));
    ASSERT_EQ(DosSetResourceFile(product.installer.c_str()), ULONG(NO_ERROR)); // read again
    EXPECT_FALSE(GetModuleChecksum(NULLHANDLE, recorder_));
    DosSetResourceFile(nullptr);
}

TEST_F(IntegrityTest, GaugeGetsTheSizeAsLimitEveryHundredthPositionAndTheSizeLast) {
    for (size_t size : {500u, 505u, 64u}) {
        SCOPED_TRACE(size);
        gCommands.clear();
        ASSERT_TRUE(Check(Stamped("MZ", size, SELFCHECK_OFFSET_MZ)));
        std::vector<std::pair<USHORT, ULONG>> expected = {{GG_SETLIMIT, ULONG(size)}};
        const size_t tick = size / 100 == 0 ? 1 : size / 100;
        for (size_t dw = 0; dw < size; dw += tick)
            expected.emplace_back(GG_SETPOSITION, ULONG(dw));
        expected.emplace_back(GG_SETPOSITION, ULONG(size));
        EXPECT_EQ(gCommands, expected);
    }
    // 500 bytes: 0, 5, ... 495 (100 positions) and 500; 505 bytes: one more, 500, before 505.
    gCommands.clear();
    Check(Stamped("MZ", 505, SELFCHECK_OFFSET_MZ));
    ASSERT_EQ(gCommands.size(), 1u + 102u);
    EXPECT_EQ(gCommands[101].second, 500u);
    EXPECT_EQ(gCommands[102].second, 505u);
}

TEST_F(IntegrityTest, MissingOrTooShortFilesFail) {
    std::string missing = dir_ / "missing";
    EXPECT_FALSE(CheckFileSum(missing.c_str(), recorder_));
    ASSERT_EQ(PmMessageBoxes().size(), 1u);
    EXPECT_EQ(PmMessageBoxes()[0].flStyle, ULONG(MB_ICONHAND));
    EXPECT_TRUE(gCommands.empty());

    // Too short to hold the stored value: all zeros would otherwise sum to 0.
    EXPECT_FALSE(Check(std::string(20, '\0')));
    EXPECT_FALSE(Check(""));
}

// The dialog over the file the payload store was read from, which no builder
// stamped: the check fails, the gauge goes, the text tells it, and Cancel ends
// the dialog reporting failure.
TEST(ChecksumDialog, FailedCheckShowsTheTextAndWaitsForCancel) {
    ScratchDir dir;
    std::vector<std::string> strings(41, "x");
    strings[2] = "Incremental Installer";
    strings[4] = "Verifying application integrity. Please wait.";
    strings[5] = "This executable failed integrity verification. It is unusable.";
    StoreWriter writer;
    writer.Add(RC_TYPE_STRING, RC_NAME_STRINGS, StringTableBlock(strings));
    std::string store = dir / "strings.store";
    std::string err;
    ASSERT_TRUE(writer.WriteSeparate(store, &err)) << err;
    ASSERT_EQ(DosSetResourceFile(store.c_str()), ULONG(NO_ERROR));

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(LoadResourceStrings());
    RegisterInstallerDialogs();
    ggRegisterGasGauge(hab);
    struct Ctx {
        int calls = 0;
        std::string text;
        bool gaugeShown = true, cancelShown = false;
    } ctx;
    PmSetIdleHook(
        [](PVOID p) -> BOOL {
            auto* c = static_cast<Ctx*>(p);
            HWND hDlg = PmModalDialog();
            if (++c->calls > 1 || hDlg == NULLHANDLE)
                return FALSE;
            c->text = ItemText(hDlg, IDC_CK_TEXT);
            c->gaugeShown = WinIsWindowVisible(WinWindowFromID(hDlg, GAUGE_ID));
            c->cancelShown = ItemVisible(hDlg, IDC_CK_CANCEL);
            Press(hDlg, IDC_CK_CANCEL);
            return TRUE;
        },
        &ctx);
    ULONG result =
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ChecksumDlgProc, NULLHANDLE, IDD_CHECKSUM, nullptr);
    PmSetIdleHook(nullptr, nullptr);
    EXPECT_EQ(result, ULONG(FALSE));
    EXPECT_EQ(ctx.calls, 1);
    EXPECT_EQ(ctx.text, "This executable failed integrity verification. It is unusable.");
    EXPECT_FALSE(ctx.gaugeShown);
    EXPECT_TRUE(ctx.cancelShown);
    FreeResourceStrings();
    DosSetResourceFile(nullptr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

} // namespace
