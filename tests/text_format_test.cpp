// Texts built from message strings: "%s" taken in order, nothing else of printf's
// interpreted, and never more than the buffer holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/shell/text_format.h"

// Each %s takes the next argument in order, and %% gives a single %.
TEST(FormatText, ExpandsPlaceholdersInOrderLikeSprintf) {
    char buf[256];
    FormatText(buf, sizeof buf,
               "There is insufficent disk space available on %s.  You need %s Kbytes, but have "
               "only %s Kbytes.",
               {"/opt/merin", "45748", "1000"});
    EXPECT_STREQ(buf, "There is insufficent disk space available on /opt/merin.  You need 45748 "
                      "Kbytes, but have only 1000 Kbytes.");
    FormatText(buf, sizeof buf, "~%s", {"Next"});
    EXPECT_STREQ(buf, "~Next");
    FormatText(buf, sizeof buf, "100%%", {});
    EXPECT_STREQ(buf, "100%");
}

// "%n", "%d", "%x" and the trailing lone "%" are copied as they stand. The first %s takes "a"; the
// second has no argument left and becomes "", which leaves two spaces. A null argument also
// becomes "".
TEST(FormatText, ForeignConversionsAndMissingArgumentsAreHarmless) {
    char buf[64];
    FormatText(buf, sizeof buf, "%n%d %s %s %x%", {"a"});
    EXPECT_STREQ(buf, "%n%d a  %x%");
    FormatText(buf, sizeof buf, "[%s]", {nullptr});
    EXPECT_STREQ(buf, "[]");
}

// A 256-byte buffer holds at most 255 characters plus the terminator, and the return value is the
// length written. The 'x' fill shows that the terminator came from FormatText, and buf[254] == 'd'
// shows the path fills the buffer right to its end.
TEST(FormatText, LongTextsAreCutToTheBuffer) {
    std::string dir(300, 'd');
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    size_t n =
        FormatText(buf, sizeof buf, "Installer did not find the correct version of Ravlo in %s.",
                   {dir.c_str()});
    EXPECT_EQ(n, 255u);
    EXPECT_EQ(std::strlen(buf), 255u);
    EXPECT_EQ(buf[254], 'd');
    EXPECT_EQ(std::string(buf).substr(0, 55),
              "Installer did not find the correct version of Ravlo in ");

    // A one-byte buffer has room only for the terminator, so the result is "" with length 0.
    char tiny[1];
    EXPECT_EQ(FormatText(tiny, sizeof tiny, "%s", {"abc"}), 0u);
    EXPECT_EQ(tiny[0], '\0');
}

// A long path in a status text gives way at a '/' so that what follows it (the
// pointer to the log, the figures) stays whole; where no '/' can help, the text
// is cut as FormatText cuts it.
TEST(FormatText, ALongPathGivesWaySoTheEndOfTheTextStays) {
    const char* kWrong = "Installer did not find the correct version of Ravlo in %s.  Please check "
                         "to ensure this is the correct directory. See the file UPGRADE.LOG for "
                         "more information.";
    const char* kSpace = "There is insufficent disk space available on %s.  You need %s Kbytes, "
                         "but have only %s Kbytes.";
    // The result is 20 pieces, "/folder0" through "/folder19", about 150 characters.
    std::string deep;
    for (int i = 0; i < 20; ++i)
        deep += "/folder" + std::to_string(i);
    struct Case {
        const char* name;
        const char* format;
        std::string path;
        // The start of the path is replaced by "..." at a '/', keeping as many trailing folders as
        // fit. kSpace's fixed text is shorter than kWrong's, so it keeps folder2 onward where
        // kWrong keeps only folder10 onward. A 300-character path with no '/' falls back to
        // FormatText's plain cut.
        std::string text; // "" : cut at 255 as FormatText cuts
    } cases[] = {
        {"short path, whole", kWrong, "/opt/ravlo",
         "Installer did not find the correct version of Ravlo in /opt/ravlo.  Please check to "
         "ensure this is the correct directory. See the file UPGRADE.LOG for more information."},
        {"deep path, its start gives way", kWrong, deep,
         "Installer did not find the correct version of Ravlo in .../folder10/folder11/folder12/"
         "folder13/folder14/folder15/folder16/folder17/folder18/folder19.  Please check to "
         "ensure this is the correct directory. See the file UPGRADE.LOG for more information."},
        {"the figures stay", kSpace, deep,
         "There is insufficent disk space available on .../folder2/folder3/folder4/folder5/"
         "folder6/folder7/folder8/folder9/folder10/folder11/folder12/folder13/folder14/folder15/"
         "folder16/folder17/folder18/folder19.  You need 45748 Kbytes, but have only 1000 Kbytes."},
        {"no '/' to give way at", kWrong, std::string(300, 'd'), ""},
    };
    // Each result must fit in 255 characters, with a return value equal to its length, and must
    // match the expected text or, where that is "", plain FormatText's output.
    for (const Case& c : cases) {
        char buf[256], cut[256];
        size_t n =
            FormatTextShorteningPath(buf, sizeof buf, c.format, {c.path.c_str(), "45748", "1000"});
        EXPECT_EQ(n, std::strlen(buf)) << c.name;
        EXPECT_LE(n, 255u) << c.name;
        FormatText(cut, sizeof cut, c.format, {c.path.c_str(), "45748", "1000"});
        EXPECT_EQ(std::string(buf), c.text.empty() ? std::string(cut) : c.text) << c.name;
    }
}
