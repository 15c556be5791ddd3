// Texts built from message strings: "%s" taken in order, nothing else of printf's
// interpreted, and never more than the buffer holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/shell/text_format.h"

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

TEST(FormatText, ForeignConversionsAndMissingArgumentsAreHarmless) {
    char buf[64];
    FormatText(buf, sizeof buf, "%n%d %s %s %x%", {"a"});
    EXPECT_STREQ(buf, "%n%d a  %x%");
    FormatText(buf, sizeof buf, "[%s]", {nullptr});
    EXPECT_STREQ(buf, "[]");
}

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

    char tiny[1];
    EXPECT_EQ(FormatText(tiny, sizeof tiny, "%s", {"abc"}), 0u);
    EXPECT_EQ(tiny[0], '\0');
}
