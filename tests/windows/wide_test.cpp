// The UTF-16 forms of UTF-8 paths: the long form that lifts the 260-character
// limit (Wine has no such limit, so the file tests alone would not see it
// missing), and conversions that keep every character.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <windows.h>

#include "platform/win32/wide.h"
#include "win_support.h"

TEST(WidePath, LongFormOfEveryKindOfPath) {
    WinScratch dir;
    CwdGuard cwd;
    std::wstring base = W(dir.Path());
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));
    struct Case {
        std::string path;
        std::wstring want;
    } cases[] = {
        {"C:\\Ravlo\\DATA\\..\\RAVLO.INI", L"\\\\?\\C:\\Ravlo\\RAVLO.INI"},
        {"C:/Ravlo/./bin/RAVLOX.DLL", L"\\\\?\\C:\\Ravlo\\bin\\RAVLOX.DLL"},
        {"\\\\server\\share\\Ravlo\\x", L"\\\\?\\UNC\\server\\share\\Ravlo\\x"},
        {"\\\\?\\C:\\kept\\as\\it\\is", L"\\\\?\\C:\\kept\\as\\it\\is"},
        {"\\\\.\\NUL", L"\\\\.\\NUL"},
        {"sub/Größe.txt", L"\\\\?\\" + base + L"\\sub\\Gr\u00f6\u00dfe.txt"},
    };
    for (const Case& c : cases) {
        std::wstring got;
        ASSERT_TRUE(LongPath(c.path.c_str(), &got)) << c.path;
        EXPECT_EQ(got, c.want) << c.path;
    }
    std::wstring full;
    ASSERT_TRUE(FullPath("sub\\..\\x", &full));
    EXPECT_EQ(full, base + L"\\x");

    std::wstring got;
    errno = 0;
    EXPECT_FALSE(LongPath("", &got));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(LongPath("C:\\bad\xc3(", &got));
    EXPECT_EQ(errno, EINVAL);
}

TEST(WidePath, Utf8AndUtf16RoundTrip) {
    const std::string texts[] = {"", "plain", "Grüße", "日本語", "😀 outside the first plane"};
    for (const std::string& t : texts) {
        std::wstring w;
        ASSERT_TRUE(Utf8ToWide(t, &w)) << t;
        EXPECT_EQ(WideToUtf8(w), t);
    }
    std::wstring w;
    EXPECT_TRUE(Utf8ToWide("😀", &w));
    EXPECT_EQ(w.size(), 2u); // a surrogate pair
    EXPECT_FALSE(Utf8ToWide("\xff", &w));
    EXPECT_FALSE(Utf8ToWide("\xed\xa0\x80", &w)); // an encoded surrogate is no UTF-8
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xef\xbf\xbd"); // U+FFFD
}
