// A Windows installer's names keep Windows' rules: a table of names, each
// refused by mkupgrade build (one line naming the path and the reason, exit 2,
// nothing written) when the stub is a Windows program, and reported by
// mkupgrade inspect in such an installer; the same trees build for Linux.
// Names that differ only in letter case are compared as Windows compares them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "builder/commands/installer_audit.h"
#include "builder/image/installer_image.h"
#include "builder/tree/windows_names.h"
#include "platform/store.h"
#include "support/engine_env.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/windows_stub.h"

namespace fs = std::filesystem;

namespace {

// One name per part, as the rules take them.
struct PartCase {
    // Passed whole to BrokenWindowsPart, so a backslash inside it, as in "a\\b", is judged as a
    // forbidden character and never split as a separator.
    const char* part;
    // Matched as a substring of the returned reason, so a short fragment such as "< > :" or
    // "device name" is enough and the rest of the wording may change around it.
    const char* why; // a word of the reason; nullptr: allowed
};

// Device names appear in both letter cases, bare and with one or more extensions ("NUL.tar.gz");
// the near misses COM0, COM10, CONSOLE and xCON must pass, and "Größe.txt" shows that letters
// beyond ASCII are allowed.
const PartCase kParts[] = {
    {"readme.txt", nullptr},
    {"CON", "device name"},
    {"con", "device name"},
    {"Con.txt", "device name"},
    {"NUL.tar.gz", "device name"},
    {"prn", "device name"},
    {"aux.log", "device name"},
    {"COM1", "device name"},
    {"com9.dat", "device name"},
    {"LPT1", "device name"},
    {"lpt9.txt", "device name"},
    {"COM0", nullptr},  // only 1 to 9 are devices
    {"COM10", nullptr}, // as is any longer name
    {"CONSOLE", nullptr},
    {"xCON", nullptr},
    {"notes.", "ends in a dot or a space"},
    {"notes ", "ends in a dot or a space"},
    {"..x", nullptr}, // a dot at the start is a name like any other
    {"a<b", "< > :"},
    {"a>b", "< > :"},
    {"a:b", "< > :"},
    {"a\"b", "< > :"},
    {"a|b", "< > :"},
    {"a?b", "< > :"},
    {"a*b", "< > :"},
    {"a\\b", "< > :"},
    {"a\tb", "control character"},
    {"Größe.txt", nullptr},
};

// Two small releases whose reference file changes; `add` goes into the new one.
void BaseTrees(const fs::path& root, const Tree& add) {
    // Only RAVLO.EXE differs between the two bases, so every case has a change to build even
    // before `add` is merged in.
    Tree v1 = {{"program/RAVLO.EXE", {"release one"}}, {"data/notes.txt", {"notes"}}};
    Tree v2 = {{"program/RAVLO.EXE", {"release two"}}, {"data/notes.txt", {"notes"}}};
    // The added paths exist only in v2; in the case-clash case "data/Notes.txt" lands beside the
    // base "data/notes.txt", and that pairing is the clash.
    v2.insert(add.begin(), add.end());
    WriteTree(root / "v1", v1);
    WriteTree(root / "v2", v2);
}

// Runs from "/" with no change to the environment, so every path handed to it must be absolute, as
// the callers' paths under the scratch directory are.
ProcessResult Mkupgrade(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(UPRAVLO_BIN_DIR) + "/mkupgrade"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, "/", {}, false);
}

} // namespace

TEST(WindowsNames, EachPartIsJudgedAsWindowsWould) {
    for (const PartCase& c : kParts) {
        // Null for an allowed part, otherwise a reason text that the checks below search.
        const char* why = BrokenWindowsPart(c.part);
        if (c.why == nullptr) {
            // The message is streamed only when the expectation fails, that is when why is not
            // null, so why is never streamed as a null pointer here.
            EXPECT_EQ(why, nullptr) << c.part << ": " << why;
        } else {
            // ASSERT ends the test on a null reason, so the std::string built from why on the next
            // line never gets a null pointer.
            ASSERT_NE(why, nullptr) << c.part;
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.part << ": " << why;
        }
    }
    // Every part of a payload name is looked at; the first broken one is named.
    std::string part;
    // Backslashes separate the parts: "sub", "AUX" and "x.txt" are judged in turn, and AUX, a
    // device name in capitals, is the first broken one and comes back in part.
    EXPECT_NE(BrokenWindowsName("sub\\AUX\\x.txt", &part), nullptr);
    EXPECT_EQ(part, "AUX");
    // "aux1" is no device name (only COM and LPT take a digit, 1 to 9), so every part passes and
    // the name is allowed.
    EXPECT_EQ(BrokenWindowsName("sub\\aux1\\x.txt", &part), nullptr);
}

TEST(WindowsNames, NamesDifferingOnlyInCaseClashOncePerKind) {
    struct Case {
        const char* name;
        // The number is compared along with the name: names clash only under the same number, so
        // "a.txt" under 1 and "A.TXT" under 2 do not.
        std::vector<std::pair<uint32_t, std::string>> names;
        // The first spelling is the byte-wise smaller one, as "README.TXT|Readme.txt" shows ('E'
        // sorts before 'e').
        std::vector<std::string> clashes; // "dir:first|second"
    } cases[] = {
        {"distinct names", {{1, "a.txt"}, {1, "b.txt"}}, {}},
        {"files", {{1, "Readme.txt"}, {1, "README.TXT"}}, {"1:README.TXT|Readme.txt"}},
        {"the same name in two kinds", {{1, "a.txt"}, {2, "A.TXT"}}, {}},
        {"folders, different files below", {{2, "Sub\\a"}, {2, "SUB\\b"}}, {"2:SUB|Sub"}},
        {"folders, one file below: the folder only",
         {{2, "x\\Sub\\a"}, {2, "x\\SUB\\a"}},
         {"2:x\\SUB|x\\Sub"}},
        {"the same spelling many times", {{1, "a"}, {1, "a"}}, {}},
        {"beyond ASCII", {{1, "größe"}, {1, "GRÖSSE"}, {1, "GRÖßE"}}, {"1:GRÖßE|größe"}},
        {"three spellings", {{1, "ab"}, {1, "Ab"}, {1, "AB"}}, {"1:AB|Ab", "1:AB|ab"}},
    };
    // In "three spellings" the smallest spelling "AB" is paired with each other one, giving two
    // clashes, not three; "GRÖSSE" clashes with neither ß spelling, exact repeats give none, and a
    // folder clash is reported without the files below it.
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const CaseClash& k : CaseClashes(c.names))
            got.push_back(std::to_string(k.dir) + ":" + k.first + "|" + k.second);
        EXPECT_EQ(got, c.clashes) << c.name;
    }
}

TEST(WindowsNames, AWindowsInstallerIsRefusedWithPathAndReasonALinuxOneIsBuilt) {
    ScratchDir dir;
    // An empty path means the cross-compiler is missing, and the test is skipped rather than
    // failed.
    std::string stub = MakeWindowsStub(dir.Path());
    if (stub.empty())
        GTEST_SKIP() << "the mingw-w64 cross-compiler (x86_64-w64-mingw32-gcc) is not installed";
    struct Case {
        const char* name;
        // Merged into v2 by BaseTrees, so each path here exists only in the new release.
        Tree add;          // in the new release
        // Searched as a substring of the error, so a tail such as "why?.txt" matches whatever
        // directory prefix the message puts before it.
        const char* where; // tail of the path named
        const char* why;
    } cases[] = {
        {"device name", {{"data/sub/nul.txt", {"x"}}}, "data/sub/nul.txt", "device name"},
        {"device name as a folder",
         {{"program/COM3/x.dll", {"x"}}},
         "program/COM3/x.dll",
         "\"COM3\""},
        {"trailing dot", {{"data/notes.", {"x"}}}, "data/notes.", "dot or a space"},
        {"trailing space in a folder", {{"data/old /x", {"x"}}}, "data/old /x", "dot or a space"},
        {"question mark", {{"data/why?.txt", {"x"}}}, "why?.txt", "< > :"},
        {"pipe", {{"program/a|b", {"x"}}}, "a|b", "< > :"},
        {"case clash within the new release",
         {{"data/Notes.txt", {"x"}}},
         "data/Notes.txt",
         "differ only in letter case"},
        {"case clash of folders",
         {{"data/Sub/a", {"x"}}, {"data/SUB/b", {"y"}}},
         "data/SUB",
         "differ only in letter case"},
    };
    // Each case gets its own folder named after it, so the trees and outputs of one case never
    // meet another's.
    for (const Case& c : cases) {
        fs::path root = dir.Path() / c.name;
        BaseTrees(root, c.add);
        std::string out = (root / "setup.exe").string();
        // The Windows stub is what turns these names into errors; the same trees are built further
        // down without it.
        ProcessResult r = Mkupgrade({"build", "--quiet", "--old", (root / "v1").string(), "--new",
                                     (root / "v2").string(), "-o", out, "--stub", stub});
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.where), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("Windows"), std::string::npos) << c.name << ": " << r.err;
        // Exactly one newline: the refusal is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.name;
        // The Linux installer carries these names.
        EXPECT_EQ(BuildInstaller(root / "v1", root / "v2", (root / "setup").string()), "")
            << c.name;
    }
    // A file renamed only in case between the releases: one file on Windows.
    fs::path root = dir.Path() / "renamed";
    // readme.txt becomes README.txt with the same content, so on Windows both releases name one
    // file.
    WriteTree(root / "v1", {{"program/RAVLO.EXE", {"one"}}, {"program/readme.txt", {"r"}}});
    WriteTree(root / "v2", {{"program/RAVLO.EXE", {"two"}}, {"program/README.txt", {"r"}}});
    ProcessResult r =
        Mkupgrade({"build", "--quiet", "--old", (root / "v1").string(), "--new",
                   (root / "v2").string(), "-o", (root / "s.exe").string(), "--stub", stub});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // The message names the old spelling under v1 and the new one under v2, so names of the two
    // releases are compared with each other, not only within the new one.
    EXPECT_NE(r.err.find("v1/program/readme.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("v2/program/README.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("differ only in letter case"), std::string::npos) << r.err;
}

// Inspect holds a Windows installer to the same rules; a file renamed in its
// store would be carried to Windows under that name.
TEST(WindowsNames, InspectReportsEachBrokenRuleOfAWindowsInstaller) {
    ScratchDir dir;
    std::string stub = MakeWindowsStub(dir.Path());
    if (stub.empty())
        GTEST_SKIP() << "the mingw-w64 cross-compiler (x86_64-w64-mingw32-gcc) is not installed";
    // Four plain files that pass the rules; three are renamed below and c.txt is kept as the
    // partner of the later C.TXT.
    BaseTrees(dir.Path(), {{"data/a.txt", {"a"}},
                           {"data/b.txt", {"b"}},
                           {"data/c.txt", {"c"}},
                           {"data/d.txt", {"d"}}});
    const std::string installer = dir / "setup.exe";
    // This build must succeed, since the broken names are put in only afterwards, straight into
    // the store's blocks.
    ASSERT_EQ(BuildInstaller(dir.Path() / "v1", dir.Path() / "v2", installer, {"--stub", stub}),
              "");
    InspectReport r;
    InspectInstaller(installer, &r);
    // The message is built only on failure, when broken is not empty, so broken[0] exists whenever
    // it is read.
    EXPECT_TRUE(r.broken.empty()) << r.broken[0];
    EXPECT_EQ(r.kind, ExecutableKind::kWindows);

    StoreBlocks blocks;
    ASSERT_TRUE(ReadStoreBlocks(installer, &blocks));
    Manifest m;
    // The manifest block lists every file by name; it is edited in memory and written back once
    // all three renames are done.
    ASSERT_TRUE(ParseManifest(blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}], &m));
    const std::pair<const char*, const char*> renames[] = {
        {"a.txt", "LPT1.txt"}, {"b.txt", "b?c"}, {"d.txt", "C.TXT"}};
    for (auto [from, to] : renames) {
        ManifestEntry* item = m.ByName(from);
        ASSERT_NE(item, nullptr) << from;
        // The file's entry block is keyed by RC_NAME_FILEENTRY_BASE plus this number, which is how
        // the manifest entry and its block are paired below.
        uint32_t k = item->vi.dwFileEntry;
        item->name = to;
        // The stored length is kept equal to the new name's byte count; "LPT1.txt" gives 8.
        item->vi.dwNameLen = static_cast<uint32_t>(std::string(to).size());
        std::vector<uint8_t>& entry = blocks[{RC_TYPE_RCDATA, RC_NAME_FILEENTRY_BASE + k}];
        FileEntryBlock e;
        ASSERT_TRUE(ParseFileEntry(entry, &e));
        // The name lives both in the manifest and in the file's own entry block; both get the new
        // one so the two agree.
        e.name = to;
        entry = SerializeFileEntry(e);
    }
    // Written once, after the loop, so the block holds all three renames.
    blocks[{RC_TYPE_RCDATA, RC_NAME_MANIFEST}] = SerializeManifest(m);
    StoreWriter w;
    // Every block, changed or not, goes into a fresh store; a block that fails to add ends the
    // test.
    for (const auto& [key, bytes] : blocks)
        ASSERT_TRUE(w.Add(key.first, key.second, std::span<const uint8_t>(bytes)));
    std::vector<uint8_t> image;
    std::string err;
    // Pads with kPeCertificateAlign, the alignment the Windows installer test checks on built
    // installers, and shows the error text if the image cannot be made.
    ASSERT_TRUE(w.ImageWithStub(stub, &image, &err, kPeCertificateAlign)) << err;
    // Stamped last, when no byte will change any more, so the self-check sum matches the edited
    // image.
    ASSERT_TRUE(StampSelfCheck(&image));
    InspectInstallerBytes(image.data(), image.size(), &r);
    std::string all;
    for (const std::string& b : r.broken)
        all += b + "\n";
    // Three reports for three renames: the clash of C.TXT with c.txt counts once, naming the
    // capital spelling first.
    EXPECT_EQ(r.broken.size(), 3u) << all;
    EXPECT_NE(all.find("data/LPT1.txt): \"LPT1.txt\": the name is a Windows device name"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("data/b?c): \"b?c\": the name has one of"), std::string::npos) << all;
    EXPECT_NE(all.find("data/C.TXT and data/c.txt: names that differ only in letter case"),
              std::string::npos)
        << all;
}
