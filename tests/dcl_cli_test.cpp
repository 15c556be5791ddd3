// mkupgrade compress / expand, run as the program: round trips with each
// setting, refused streams and arguments (exit 2, one line naming the file and
// the reason, and no output file left behind).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "dcl/dcl.h"
#include "support/scratch_dir.h"

namespace {

// Result of one run of the program: exit_code is the process's exit status, or -1 when the process
// did not exit normally.
struct Outcome {
    int exit_code;
    std::string err; // what the program wrote to stderr
};

// Runs mkupgrade with `args` (already quoted for the shell).
Outcome Mkupgrade(const std::string& args) {
    // Stderr goes to a file in a scratch directory of its own, so the directory listings the tests
    // compare never include it.
    ScratchDir errdir;
    const std::string errfile = errdir / "stderr";
    // Only the program path and the stderr file are quoted here; every path inside args must
    // already be wrapped with Q by the caller.
    const std::string cmd =
        std::string("'") + UPRAVLO_BIN_DIR + "/mkupgrade' " + args + " 2>'" + errfile + "'";
    // std::system returns a wait status; WIFEXITED and WEXITSTATUS turn it into the program's own
    // exit code.
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errfile)};
}

// Single quotes make the shell pass a path as one word, even if it contains spaces.
std::string Q(const std::string& s) {
    return "'" + s + "'";
}

// A set makes the comparison independent of directory order, so a check shows whether a run left
// any extra file behind.
std::set<std::string> Listing(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// The fixed seed gives the same data on every run. Repeated text lines give the compressor
// something to match, and one random byte per line brings in arbitrary byte values. The loop stops
// at the first size of 60000 or more.
std::string SampleData() {
    std::mt19937 rng(11);
    std::string s;
    while (s.size() < 60000) {
        s += "line " + std::to_string(rng() % 1000) + " of the sample\n";
        s.push_back(static_cast<char>(rng()));
    }
    return s;
}

TEST(DclCli, CompressThenExpandGivesTheInputBack) {
    // coding is the expected first byte of the stream (0 without --ascii, 1 with it). dict_bits is
    // the expected second byte: --dict 1024 gives 4, 2048 gives 5, and 4096 or no option gives 6.
    // The last case shows that option order does not matter.
    const struct {
        const char* options;
        int coding;
        int dict_bits;
    } cases[] = {{"", 0, 6},
                 {"--ascii", 1, 6},
                 {"--dict 1024", 0, 4},
                 {"--ascii --dict 2048", 1, 5},
                 {"--dict 4096 --ascii", 1, 6}};
    ScratchDir dir;
    const std::string data = SampleData();
    WriteFile(dir / "in", data);
    for (const auto& c : cases) {
        Outcome o = Mkupgrade(std::string("compress ") + c.options + " " + Q(dir / "in") + " " +
                              Q(dir / "packed"));
        ASSERT_EQ(o.exit_code, 0) << c.options << ": " << o.err;
        std::string packed = ReadFile(dir / "packed");
        // Streams of 4 bytes or fewer are refused by expand, so a good stream of this data must be
        // longer.
        ASSERT_GE(packed.size(), 5u);
        EXPECT_EQ(packed[0], c.coding) << c.options;
        EXPECT_EQ(packed[1], c.dict_bits) << c.options;
        EXPECT_LT(packed.size(), data.size() / 2) << c.options;

        o = Mkupgrade("expand " + Q(dir / "packed") + " " + Q(dir / "out"));
        ASSERT_EQ(o.exit_code, 0) << c.options << ": " << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(ReadFile(dir / "out") == data) << c.options;
    }
    // Each pass overwrites packed and out, and nothing else may remain in the directory.
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"in", "out", "packed"}));

    // an empty file round-trips too
    WriteFile(dir / "empty", "");
    ASSERT_EQ(Mkupgrade("compress " + Q(dir / "empty") + " " + Q(dir / "packed")).exit_code, 0);
    ASSERT_EQ(Mkupgrade("expand " + Q(dir / "packed") + " " + Q(dir / "out")).exit_code, 0);
    EXPECT_EQ(ReadFile(dir / "out"), "");
}

TEST(DclCli, ExpandRefusesABadStreamAndWritesNothing) {
    std::string good;
    {
        std::string data = SampleData();
        // The good stream is built in-process from the same sample data, with binary literals and
        // 6 dictionary bits.
        auto s = dcl_implode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0, 6);
        good.assign(s.begin(), s.end());
    }
    const struct {
        const char* name;
        std::string stream;
        const char* reason;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2), "ends before its end code"},
        {"dictionary byte 9", std::string("\x00\x09", 2) + good.substr(2), "dictionary"},
        {"literal coding byte 3", "\x03" + good.substr(1), "literal coding"},
        {"too short", std::string("\x00\x06\x01\xff", 4), "4 bytes or shorter"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "in", c.stream);
        Outcome o = Mkupgrade("expand " + Q(dir / "in") + " " + Q(dir / "out"));
        EXPECT_EQ(o.exit_code, 2) << c.name;
        // A refused stream gives exactly one line, with no usage text.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": " << o.err;
        EXPECT_NE(o.err.find(dir / "in"), std::string::npos) << c.name << ": " << o.err;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << c.name << ": " << o.err;
        // A refused expand must not create OUT or leave any other file.
        EXPECT_EQ(Listing(dir.Path()), std::set<std::string>{"in"}) << c.name;

        // an OUT that was there stays as it was
        WriteFile(dir / "out", "before");
        // The second run repeats the refusal with an existing OUT, which must keep its content.
        EXPECT_EQ(Mkupgrade("expand " + Q(dir / "in") + " " + Q(dir / "out")).exit_code, 2);
        EXPECT_EQ(ReadFile(dir / "out"), "before") << c.name;
        EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"in", "out"})) << c.name;
    }
}

TEST(DclCli, MissingInputIsNamed) {
    ScratchDir dir;
    for (const char* cmd : {"compress", "expand"}) {
        Outcome o = Mkupgrade(std::string(cmd) + " " + Q(dir / "absent") + " " + Q(dir / "out"));
        EXPECT_EQ(o.exit_code, 2) << cmd;
        EXPECT_NE(o.err.find(dir / "absent"), std::string::npos) << cmd << ": " << o.err;
        // Both commands must report the system's message for a missing file, and must create
        // nothing in the directory.
        EXPECT_NE(o.err.find("No such file"), std::string::npos) << cmd << ": " << o.err;
        EXPECT_TRUE(Listing(dir.Path()).empty()) << cmd;
    }
}

TEST(DclCli, BadArgumentsGiveAnErrorAndUsage) {
    const struct {
        const char* args;
        const char* first_line; // the start of the error line
    } cases[] = {
        {"compress", "mkupgrade compress: needs IN and OUT"},
        {"compress a", "mkupgrade compress: needs IN and OUT"},
        {"compress a b c", "mkupgrade compress: needs IN and OUT"},
        {"compress --dict 999 a b", "mkupgrade compress: bad dictionary size '999'"},
        {"compress a b --dict", "mkupgrade compress: --dict needs a size"},
        {"compress --fast a b", "mkupgrade compress: unknown option '--fast'"},
        {"expand a", "mkupgrade expand: needs IN and OUT"},
        {"expand -x a b", "mkupgrade expand: unknown option '-x'"},
    };
    for (const auto& c : cases) {
        Outcome o = Mkupgrade(c.args);
        EXPECT_EQ(o.exit_code, 2) << c.args;
        // rfind with position 0 matches only at the start, so the error line must begin with
        // first_line.
        EXPECT_EQ(o.err.rfind(c.first_line, 0), 0u) << c.args << ": " << o.err;
        // After the error line, the usage text must also appear somewhere in stderr.
        EXPECT_NE(o.err.find("usage: mkupgrade"), std::string::npos) << c.args << ": " << o.err;
    }
}

} // namespace
