// The pipeline's checks of what it reads and writes: the temp file's CRC-32 is
// that of the bytes its stream took, so a write that takes fewer bytes than it
// was given (even without an error) fails the file; a source that changed
// after its verification (in content, size, or both, small or large) is left
// as it is, the rest of the release goes in.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support/engine_fixture.h"

namespace {

using FinalCheck = EngineTest;

// A pair with a large patched file (read in chunks, not whole) besides the sample.
Tree WithBig(Tree tree, bool bNew) {
    std::string big = Bytes(3u << 20, 21);
    if (bNew)
        big.replace(100000, 64, Bytes(64, 22));
    tree["program/BIG.DAT"] = {big, bNew ? kNewTime : kOldTime};
    return tree;
}

// Every write of the run in turn takes none of its bytes and reports no error:
// no such run commits anything, and the failure, where the temp file's write
// took the hit, is the final check's.
TEST_F(FinalCheck, AWriteThatSilentlyTakesNothingNeverCommitsAShortFile) {
    const std::string installer = Build(WithBig(SampleOld(), false), WithBig(SampleNew(), true));
    unsigned finalChecks = 0;
    for (unsigned long n = 1;; ++n) {
        SCOPED_TRACE(n);
        Install(WithBig(SampleOld(), false));
        std::remove(LogPath().c_str());
        FaultedRun run = RunWithFault(installer, FS_WRITE, n, 0);
        if (!run.fired)
            break;
        const Tree got = Installed();
        if (run.ok) {
            EXPECT_EQ(got, WithBig(SampleNew(), true));
        } else {
            EXPECT_EQ(got, WithBig(SampleOld(), false));
            if (Log().find("failed at final checksum. (Found ") != std::string::npos)
                ++finalChecks;
        }
        if (HasFailure())
            return;
    }
    // The temp files' writes and flushes: one per file at least.
    EXPECT_GE(finalChecks, 7u);
}

struct ChangedSource {
    const char* name; // the patched file changed after verification
    bool big;         // in the pair with BIG.DAT
    long sizeChange;  // bytes added (0: same size, other content)
};

class SourceChanged : public EngineTest, public testing::WithParamInterface<ChangedSource> {};

TEST_P(SourceChanged, AfterVerificationTheFileIsSkippedAndTheRestGoesIn) {
    const ChangedSource& c = GetParam();
    const Tree oldTree = c.big ? WithBig(SampleOld(), false) : SampleOld();
    const Tree newTree = c.big ? WithBig(SampleNew(), true) : SampleNew();
    const std::string installer = Build(oldTree, newTree);
    Install(oldTree);
    auto s = Session(installer);
    ASSERT_EQ(s->Identify(), 2);
    ASSERT_EQ(s->Verify(), 2);
    std::string changed = oldTree.at(c.name).content;
    changed[changed.size() / 2] ^= 0x55;
    if (c.sizeChange > 0)
        changed += std::string(static_cast<size_t>(c.sizeChange), 'x');
    const std::string rel = std::string(c.name);
    const std::filesystem::path where =
        rel.rfind("program/", 0) == 0 ? ProgramDir() / rel.substr(8) : DataDir() / rel.substr(5);
    WriteFile(where.string(), changed);
    EXPECT_EQ(s->Upgrade(), 1);

    Tree got = Installed();
    Tree expected = newTree;
    EXPECT_EQ(got[c.name].content, changed);
    got.erase(c.name);
    expected.erase(c.name);
    EXPECT_EQ(got, expected);
    EXPECT_NE(Log().find("Temp file size was 0: UPTMP"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Table, SourceChanged,
                         testing::Values(ChangedSource{"data/sub/notes.txt", false, 0},
                                         ChangedSource{"data/sub/notes.txt", false, 1},
                                         ChangedSource{"program/RAVLO.EXE", false, 0},
                                         ChangedSource{"program/BIG.DAT", true, 0},
                                         ChangedSource{"program/BIG.DAT", true, 3}),
                         [](const testing::TestParamInfo<ChangedSource>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name + (info.param.sizeChange ? "_grown" : "_same_size");
                         });

} // namespace
