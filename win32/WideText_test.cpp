/*
 * Checks both conversions against fixed byte sequences and their round trips. The ANSI checks
 * depend on the machine's active code page, so they skip themselves where their expected bytes
 * would not hold.
 */
#include "WideText.h"

#include <windows.h>

#include <gtest/gtest.h>

using win32::kCodePageAnsi;
using win32::kCodePageUtf8;
using win32::MultiByteToWide;
using win32::WideToMultiByte;

TEST(WideText, EmptyInputGivesEmptyOutputInBothCodePages)
{
    // Empty input returns before any platform call, so these hold for either code page.
    EXPECT_EQ(L"", MultiByteToWide("", kCodePageUtf8));
    EXPECT_EQ(L"", MultiByteToWide("", kCodePageAnsi));
    EXPECT_EQ("", WideToMultiByte(L"", kCodePageUtf8));
    EXPECT_EQ("", WideToMultiByte(L"", kCodePageAnsi));
}

TEST(WideText, Utf8DecodesToUtf16Units)
{
    EXPECT_EQ(std::wstring(1, wchar_t(0x00E9)), MultiByteToWide("\xC3\xA9", kCodePageUtf8));
    // A character beyond the basic plane becomes a surrogate pair.
    const std::wstring pair = MultiByteToWide("\xF0\x9F\x98\x80", kCodePageUtf8);
    // ASSERT stops the test here, so the indexing below never reads past a shorter string.
    ASSERT_EQ(2u, pair.size());
    EXPECT_EQ(wchar_t(0xD83D), pair[0]);
    EXPECT_EQ(wchar_t(0xDE00), pair[1]);
}

TEST(WideText, Utf8RoundTripKeepsEveryCharacterAndEmbeddedNul)
{
    // The last case is built with an explicit length of three so the NUL stays inside the string;
    // a plain literal would end at it.
    const std::string cases[] = {
        "plain ASCII 123",
        "caf\xC3\xA9 \xC3\xBC\xC3\x9F",                    // Latin-1 range
        "\xE4\xB8\xAD\xE6\x96\x87 \xE0\xBC\x80",           // CJK and Tibetan
        "\xF0\x9F\x98\x80 smile",                          // outside the basic plane
        std::string("a\0b", 3),
    };
    for (const std::string& utf8 : cases) {
        const std::wstring wide = MultiByteToWide(utf8, kCodePageUtf8);
        // A failed decode returns empty, so this separates that failure from a mismatch in the
        // round trip.
        EXPECT_FALSE(wide.empty()) << utf8;
        EXPECT_EQ(utf8, WideToMultiByte(wide, kCodePageUtf8)) << utf8;
    }
}

TEST(WideText, AnsiRoundTripKeepsCodePageCharacters)
{
    const std::wstring ascii = L"Model_01.pvx";
    EXPECT_EQ("Model_01.pvx", WideToMultiByte(ascii, kCodePageAnsi));
    EXPECT_EQ(ascii, MultiByteToWide(WideToMultiByte(ascii, kCodePageAnsi), kCodePageAnsi));
    // The expected bytes below are right only for code page 1252.
    if (GetACP() != 1252)
        GTEST_SKIP() << "accented letters checked for the Western code page only, ACP is "
                     << GetACP();
    const std::wstring accented = L"caf\u00E9 \u00FC\u00DF";
    const std::string ansi = WideToMultiByte(accented, kCodePageAnsi);
    EXPECT_EQ("caf\xE9 \xFC\xDF", ansi);
    EXPECT_EQ(accented, MultiByteToWide(ansi, kCodePageAnsi));
}

TEST(WideText, CharactersOutsideTheAnsiCodePageBecomeItsDefaultCharacter)
{
    // With a UTF-8 ANSI code page every character converts, so no substitute would appear.
    if (GetACP() == CP_UTF8)
        GTEST_SKIP() << "the ANSI code page is UTF-8: nothing lies outside it";
    // Tibetan lies outside every single- and double-byte ANSI code page.
    const std::wstring wide = L"a\u0F00b";
    const std::string ansi = WideToMultiByte(wide, kCodePageAnsi);
    // The question mark is the expected substitute, and converting back cannot recover the lost
    // character.
    EXPECT_EQ("a?b", ansi);
    EXPECT_EQ(L"a?b", MultiByteToWide(ansi, kCodePageAnsi));
    // The UTF-8 path keeps it.
    EXPECT_EQ(wide, MultiByteToWide(WideToMultiByte(wide, kCodePageUtf8), kCodePageUtf8));
}
