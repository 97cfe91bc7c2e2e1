#include "TextConvert.h"

#include <gtest/gtest.h>

#include <windows.h>

TEST(TextConvert, EmptyInEveryDirection)
{
    EXPECT_EQ(L"", Utf8ToWString(""));
    EXPECT_EQ(L"", AnsiToWString(""));
    EXPECT_EQ("", WStringToAnsi(L""));
    EXPECT_EQ(L"", WStringToWString(L""));
}

TEST(TextConvert, Utf8DecodesAndKeepsEmbeddedNul)
{
    EXPECT_EQ(std::wstring(1, wchar_t(0x00E9)), Utf8ToWString("\xC3\xA9"));
    const std::string withNul("a\0b", 3);
    const std::wstring w = Utf8ToWString(withNul);
    ASSERT_EQ(3u, w.size());
    EXPECT_EQ(L'\0', w[1]);
    EXPECT_EQ(L'b', w[2]);
}

TEST(TextConvert, AnsiStopsAtNulAndRoundTrips)
{
    EXPECT_EQ("ab", WStringToAnsi(std::wstring(L"ab\0cd", 5)));
    EXPECT_EQ("plain ASCII 123", WStringToAnsi(L"plain ASCII 123"));
    // Characters of the Western code page survive the round trip.
    const std::wstring text = L"caf\u00E9 \u00FC\u00DF";
    EXPECT_EQ(text, AnsiToWString(WStringToAnsi(text)));
}

TEST(TextConvert, CopyIsIndependent)
{
    std::wstring src = L"abc";
    std::wstring copy = WStringToWString(src);
    src[0] = L'x';
    EXPECT_EQ(L"abc", copy);
}

TEST(TextConvert, AnsiBufferFitsWideCodePages)
{
    // Run a second time with a UTF-8 ANSI code page (see CMakeLists.txt): there a
    // UTF-16 code unit can take three bytes, more than two per unit allows.
    if (GetACP() != CP_UTF8)
        GTEST_SKIP() << "ANSI code page " << GetACP();
    const std::wstring text = L"\u4E16\u754C";
    EXPECT_EQ("\xE4\xB8\x96\xE7\x95\x8C", WStringToAnsi(text));
    EXPECT_EQ(text, AnsiToWString(WStringToAnsi(text)));
}
