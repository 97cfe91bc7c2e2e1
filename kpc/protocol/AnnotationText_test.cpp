// The annotation text: writing records, splitting texts and reading them back,
// with counts a peer may get wrong.
#include "KPCAnnotation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::wstring>;

// The third member, the valid flag, has no effect on the text. An empty name and an empty item are
// still written, and a count of 12 is written as two digits.
TEST(AnnotationText, Format)
{
    struct Case
    {
        Annotation record;
        const wchar_t* text;
    } cases[] = {
        {{L"A", {L"x", L"y"}}, L"A~2~x~y"},
        {{L"A", {}}, L"A~0"},
        {{L"", {L""}}, L"~1~"},
        {{L"", {}, false}, L"~0"},
        {{L"N", Strings(12, L"i")}, L"N~12~i~i~i~i~i~i~i~i~i~i~i~i"},
    };
    // Each record is formatted as name, then '~' and the item count, then '~' before each item.
    for (const auto& c : cases)
        EXPECT_EQ(c.record.FormatAnnotList(), c.text);
}

// Each delimiter character splits, so n delimiters give n+1 pieces, empty ones included. An empty
// text gives one empty piece, and an empty delimiter set gives the whole text.
TEST(AnnotationText, Split)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* delimiters;
        Strings pieces;
    } cases[] = {
        {L"a~~b", L"~", {L"a", L"", L"b"}},
        {L"a~", L"~", {L"a", L""}},
        {L"~", L"~", {L"", L""}},
        {L"", L"~", {L""}},
        {L"a~b", L"", {L"a~b"}},
        {L"", L"", {L""}},
        {L"a~b\tc", L"\t~", {L"a", L"b", L"c"}},
        {L"abc", L"~", {L"abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitWString(c.text, c.delimiters), c.pieces) << "text '" << c.text << "'";
}

// A text without '~' is invalid; the count caps the number of items read and extra fields are
// ignored. A count larger than the fields yields only the fields present, and a zero or negative
// count yields none, however far the number overflows.
TEST(AnnotationText, Parse)
{
    struct Case
    {
        const wchar_t* text;
        bool valid;
        const wchar_t* name;
        Strings items;
    } cases[] = {
        {L"A", false, L"", {}},
        {L"", false, L"", {}},
        {L"~", true, L"", {}},
        {L"~1~", true, L"", {L""}},
        {L"A~0", true, L"A", {}},
        {L"A~0~x", true, L"A", {}},
        {L"A~1~x~y", true, L"A", {L"x"}},
        {L"A~2~x~y", true, L"A", {L"x", L"y"}},
        // The count field read as a signed decimal up to its first non-digit.
        {L"A~x~y", true, L"A", {}},
        {L"A~ 2~x~y", true, L"A", {L"x", L"y"}},
        {L"A~\t+2~x~y", true, L"A", {L"x", L"y"}},
        {L"A~2z~x~y", true, L"A", {L"x", L"y"}},
        {L"A~-~x", true, L"A", {}},
        {L"A~002~x~y", true, L"A", {L"x", L"y"}},
        // Counts the fields do not bear out.
        {L"A~-1~x", true, L"A", {}},
        {L"A~-99999999999~x", true, L"A", {}},
        {L"A~3~x", true, L"A", {L"x"}},
        {L"A~99999999999~x", true, L"A", {L"x"}},
        {L"A~2147483648~x~y", true, L"A", {L"x", L"y"}},
        {L"A~4294967296~x", true, L"A", {L"x"}},
        {L"A~18446744073709551616~x", true, L"A", {L"x"}},
        {L"A~99999999999999999999999999999999~x~", true, L"A", {L"x", L""}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "text '" << c.text << "'");
        Annotation a = ParseAnnotList(c.text);
        EXPECT_EQ(a.valid, c.valid);
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.items, c.items);
    }
}

// Names and items free of '~' and tab survive a format and parse unchanged; 1000 items check a
// four-digit count.
TEST(AnnotationText, RecordsWithoutSeparatorsReadBackUnchanged)
{
    const Annotation records[] = {
        {L"", {}},
        {L"Name", {L"", L"", L""}},
        {L"a b", {L" 3", L"-1", L"\u00e9\u4e2d"}},
        {L"N", Strings(1000, L"item")},
    };
    for (const auto& r : records)
    {
        Annotation back = ParseAnnotList(r.FormatAnnotList());
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(back.name, r.name);
        EXPECT_EQ(back.items, r.items);
    }
}

} // namespace
