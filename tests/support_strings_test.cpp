// Message strings loaded from the payload's string table, and the option words
// of the command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "installer/externs.h"
#include "installer/resource.h"
#include "installer/support/support.h"
#include "installer/utils.h"
#include "platform/dos.h"
#include "platform/store.h"
#include "rcformat.h"
#include "support/scratch_dir.h"
#include "support/string_table.h"

namespace {

// Makes a store holding `strings` the installer's resources for one test.
class StringsTest : public ::testing::Test {
  protected:
    // Builds a store whose only resource is a string table made from `strings`, with vector index
    // i as entry i. It writes the store to the scratch folder and makes it the installer's
    // resource file, so the next LoadResourceStrings reads these strings.
    void UseStrings(const std::vector<std::string>& strings) {
        StoreWriter w;
        ASSERT_TRUE(w.Add(RC_TYPE_STRING, RC_NAME_STRINGS, StringTableBlock(strings)));
        std::string path = dir_ / "store.bin", err;
        ASSERT_TRUE(w.WriteSeparate(path, &err)) << err;
        ASSERT_EQ(DosSetResourceFile(path.c_str()), NO_ERROR);
    }
    // Frees the table before detaching the resource file, so giStrings is back to 0 and no test
    // sees strings loaded by an earlier one.
    void TearDown() override {
        FreeResourceStrings();
        DosSetResourceFile(nullptr);
    }
    ScratchDir dir_;
};

// Entry i reads "string i", so a loaded text shows its own index. No entry is empty, so none ends
// a load early.
std::vector<std::string> NumberedStrings(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.push_back("string " + std::to_string(i));
    return v;
}

} // namespace

// The load stops at the first empty entry. With the empty string at index 41, entries 0 to 40 are
// loaded and giStrings is 41; the text at index 42 is never read.
TEST_F(StringsTest, FullTableLoadsUpToTheEmptyEntryAndNothingBehindIt) {
    std::vector<std::string> v = NumberedStrings(41);
    v.push_back("");               // 41: ends the load
    v.push_back("behind the gap"); // 42: never loaded
    UseStrings(v);
    EXPECT_TRUE(LoadResourceStrings());
    ASSERT_EQ(giStrings, 41);
    for (int i = 0; i < 41; ++i)
        EXPECT_STREQ(gpStrings[i], v[i].c_str());
    EXPECT_STREQ(MsgString(40), "string 40");
    // Indexes 41, 42 and -1 all lie outside 0..giStrings-1, so MsgString gives "" for each instead
    // of reading the table.
    EXPECT_STREQ(MsgString(41), "");
    EXPECT_STREQ(MsgString(42), "");
    EXPECT_STREQ(MsgString(-1), "");

    // Freeing resets the count to 0, after which even index 0 gives "".
    EXPECT_TRUE(FreeResourceStrings());
    EXPECT_EQ(giStrings, 0);
    EXPECT_STREQ(MsgString(0), "");
}

// The help: message string 3's pieces one a line, each option word with its
// lead-in, silent mode's line unless the string has one.
TEST_F(StringsTest, HelpListsEveryOptionWithItsLeadInOneALine) {
    // Every help text ends with this line, after all the pieces of string 3.
    const std::string kTail = "The first word starts with / or -, the words after it stand "
                              "alone: upravlo /NOCHECKSUM SILENT";
    // This line is put just before kTail, unless a piece of string 3 already names SILENT, as in
    // the second case.
    const std::string kSilent = "/SILENT - run without a window; the exit code tells the outcome.";
    // Each case splits `help` at tabs into lines. Later pieces written as an option word followed
    // by " - " get a "/" in front, in the word's own case. The first piece is left alone even when
    // it names an option, and so are a non-option word (NOUSERS) and a bare word with no text
    // after it (the last NOUSER).
    struct Case {
        const char* name;
        std::string help; // message string 3
        std::string text;
    } cases[] = {
        {"the installer's own", "Command Line Help.\tNOCHECKSUM - skip it.\tNOUSER - auto.",
         "Command Line Help.\n/NOCHECKSUM - skip it.\n/NOUSER - auto.\n" + kSilent + "\n" + kTail},
        {"a string that lists SILENT", "Help\tnouser - a.\tSILENT - quiet.",
         "Help\n/nouser - a.\n/SILENT - quiet.\n" + kTail},
        {"no tab", "Help only", "Help only\n" + kSilent + "\n" + kTail},
        {"a word that is no option, and a first piece that is one",
         "NOUSER - first\tNOUSERS - not\tNOUSER",
         "NOUSER - first\nNOUSERS - not\nNOUSER\n" + kSilent + "\n" + kTail},
    };
    // Each case puts its help into entry 3 of a five-string table and frees the table after the
    // check, so the next case's load reads its own new store.
    for (const Case& c : cases) {
        std::vector<std::string> v = NumberedStrings(5);
        v[3] = c.help;
        UseStrings(v);
        ASSERT_TRUE(LoadResourceStrings());
        EXPECT_EQ(CommandLineHelp(), c.text) << c.name;
        FreeResourceStrings();
    }
}

// With no empty entry, the load ends after the table's last string: 3 strings here.
TEST_F(StringsTest, TableWithoutEndMarkerStopsAtItsLastString) {
    UseStrings(NumberedStrings(3));
    EXPECT_TRUE(LoadResourceStrings());
    EXPECT_EQ(giStrings, 3);
}

// An empty first entry ends the load at once: LoadResourceStrings fails, and "string 1" behind it
// stays unread.
TEST_F(StringsTest, EmptyFirstStringLoadsNothing) {
    UseStrings({"", "string 1"});
    EXPECT_FALSE(LoadResourceStrings());
    EXPECT_EQ(giStrings, 0);
    EXPECT_STREQ(MsgString(1), "");
}

// The store holds only an RCDATA resource, so there is no string table to load.
TEST_F(StringsTest, NoStringTableLoadsNothing) {
    StoreWriter w;
    ASSERT_TRUE(w.Add(RC_TYPE_RCDATA, RC_NAME_MANIFEST, std::vector<uint8_t>{1, 2, 3}));
    std::string path = dir_ / "store.bin", err;
    ASSERT_TRUE(w.WriteSeparate(path, &err)) << err;
    ASSERT_EQ(DosSetResourceFile(path.c_str()), NO_ERROR);
    EXPECT_FALSE(LoadResourceStrings());
    EXPECT_EQ(giStrings, 0);
}

// 'y' at index 254 is the last character kept and 'z' at index 255 the first one dropped.
// Comparing with substr(0, 255) therefore pins the cut exactly after index 254. The first entry is
// non-empty, so the long string is loaded as index 1.
TEST_F(StringsTest, LongStringIsCutTo255Characters) {
    std::string lng(300, 'x');
    lng[254] = 'y';
    lng[255] = 'z';
    UseStrings({"OLD -> NEW", lng});
    EXPECT_TRUE(LoadResourceStrings());
    ASSERT_EQ(giStrings, 2);
    EXPECT_EQ(std::string(gpStrings[1]), lng.substr(0, 255));
}

// After the free, a second load gives 100 and not 200, so it starts over instead of adding to the
// first load.
TEST_F(StringsTest, ReloadAfterFreeGivesTheSameTable) {
    UseStrings(NumberedStrings(100)); // more entries than the table's first room
    EXPECT_TRUE(LoadResourceStrings());
    EXPECT_EQ(giStrings, 100);
    FreeResourceStrings();
    EXPECT_TRUE(LoadResourceStrings());
    ASSERT_EQ(giStrings, 100);
    EXPECT_STREQ(MsgString(99), "string 99");
}

// `ok` is the expected return value, and `options` the bits expected in gwOptions afterwards, even
// when the parse is refused.
struct CommandLineCase {
    const char* name;
    std::vector<const char*> args; // after the program's own name
    bool ok;
    ULONG options;
};

class ParseCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// Builds a C-style argv with "upravlo" as argv[0] and a null end. gwOptions is a global, so it is
// cleared both before and after each case.
TEST_P(ParseCommandLineTest, SetsBitsAndAcceptsOnlyOptionWords) {
    const CommandLineCase& c = GetParam();
    std::vector<std::string> storage = {"upravlo"};
    for (const char* a : c.args)
        storage.push_back(a);
    std::vector<char*> argv;
    // The data() pointers stay valid because `storage` is not resized after this loop.
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    gwOptions = 0;
    EXPECT_EQ(ParseCommandLine(int(storage.size()), argv.data()), c.ok ? TRUE : FALSE);
    EXPECT_EQ(gwOptions, c.options);
    gwOptions = 0;
}

// The first argument drops one lead-in character of any kind ("xNoUser" works). Later arguments
// must be the bare word, so a slash there is refused. Matching ignores case and needs the whole
// word. A refused argument makes the result FALSE but does not stop later ones from setting bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, true, 0},
        CommandLineCase{"SlashNochecksum", {"/NOCHECKSUM"}, true, OPT_NOCHECKSUM},
        CommandLineCase{"DashNouser", {"-nouser"}, true, OPT_NOUSER},
        CommandLineCase{"AnyLeadInCharacter", {"xNoUser"}, true, OPT_NOUSER},
        CommandLineCase{"FirstWordWithoutLeadIn", {"NOUSER"}, false, 0},
        CommandLineCase{"SecondKeepsItsSlash", {"/nochecksum", "/nouser"}, false, OPT_NOCHECKSUM},
        CommandLineCase{
            "SecondWhole", {"/nochecksum", "nouser"}, true, OPT_NOCHECKSUM | OPT_NOUSER},
        CommandLineCase{
            "RefusedFirstStillLetsLaterSetBits", {"/bogus", "nouser"}, false, OPT_NOUSER},
        CommandLineCase{"SingleCharacter", {"/"}, false, 0},
        CommandLineCase{"EmptyFirstArgument", {""}, false, 0},
        CommandLineCase{"EmptySecondArgument", {"/nouser", ""}, false, OPT_NOUSER},
        CommandLineCase{"SameOptionTwice", {"/nouser", "nouser"}, true, OPT_NOUSER},
        CommandLineCase{"WholeWordsOnly", {"/nouser2"}, false, 0},
        CommandLineCase{"PrefixOfAWord", {"/nouse"}, false, 0},
        CommandLineCase{"MixedCase", {"/NoCheckSum", "NOuSeR"}, true, OPT_NOCHECKSUM | OPT_NOUSER}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(ParseCommandLine, StopsAtTheVectorsNullEnd) {
    char prog[] = "upravlo", a1[] = "/nouser";
    char* argv[] = {prog, a1, nullptr};
    gwOptions = 0;
    EXPECT_TRUE(ParseCommandLine(2, argv));
    EXPECT_EQ(gwOptions, ULONG(OPT_NOUSER));
    gwOptions = 0;
    // With argc 0 there is nothing to examine: the call succeeds and sets no bit.
    EXPECT_TRUE(ParseCommandLine(0, nullptr)); // nothing to examine
    EXPECT_EQ(gwOptions, 0u);
}
