/*
 * Tests for SplitString, GetValueAtPath, SetValueAtPath and ParseValue. Most tests loop over a
 * table of cases and print each input on failure, so one bad case does not hide the others. The
 * Parse helper turns a parse failure into a recorded test failure. Nested builds the deep texts
 * used by the depth-limit tests.
 */
#include "JsonValue.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

// EXPECT_TRUE records a failure but does not stop the test; the value is then still null, so later
// type checks on it fail as well.
picojson::value Parse(const std::string& text)
{
    picojson::value v;
    EXPECT_TRUE(Json::ParseValue(text, v)) << text;
    return v;
}

// Wraps "1" in depth copies of open and close; for example, Nested("[", "]", 2) gives "[[1]]",
// which is two levels of nesting.
std::string Nested(const std::string& open, const std::string& close, std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

}  // namespace

TEST(JsonSplitString, KeepsEmptySegments)
{
    // "." has one delimiter and so gives two segments, both empty; an empty text gives one empty
    // segment.
    const struct {
        std::string text;
        std::vector<std::string> segments;
    } cases[] = {
        {"", {""}},
        {"Priority", {"Priority"}},
        {"PointListResource.Path", {"PointListResource", "Path"}},
        {"A..B", {"A", "", "B"}},
        {".B", {"", "B"}},
        {"A.", {"A", ""}},
        {".", {"", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        Json::SplitString(c.text, out, ".");
        EXPECT_EQ(c.segments, out) << '"' << c.text << '"';
    }
}

TEST(JsonSplitString, AppendsToWhatTheOutputHolds)
{
    // Starting with "x" in the output shows that segments are appended rather than replacing what
    // the vector held.
    std::vector<std::string> out{"x"};
    Json::SplitString("a.b", out, ".");
    EXPECT_EQ((std::vector<std::string>{"x", "a", "b"}), out);
    // An empty delimiter splits nothing (and must not loop).
    out.clear();
    Json::SplitString("a.b", out, "");
    EXPECT_EQ(std::vector<std::string>{"a.b"}, out);
}

TEST(JsonGetValueAtPath, FindsNestedMembersAndReplacesTheOutput)
{
    const picojson::value root =
        Parse(R"({"PointListResource":{"Path":"p.json"},"":7,"S":"text","Arr":[1]})");
    // The output starts as an array, so the string check after the lookup proves the output was
    // replaced.
    picojson::value out = Parse("[1,2,3]");
    ASSERT_TRUE(Json::GetValueAtPath(root, "PointListResource.Path", out));
    ASSERT_TRUE(out.is<std::string>());
    EXPECT_EQ("p.json", out.get<std::string>());

    // A key without a dot is looked up whole as a member name, so "" finds the member named ""
    // that holds 7.
    ASSERT_TRUE(Json::GetValueAtPath(root, "", out));
    EXPECT_EQ(7.0, out.get<double>());

    ASSERT_TRUE(Json::GetValueAtPath(root, "PointListResource", out));
    EXPECT_EQ(R"({"Path":"p.json"})", out.serialize());
}

TEST(JsonGetValueAtPath, MissingPathsLeaveTheOutputUntouched)
{
    const picojson::value root =
        Parse(R"({"PointListResource":{"Format":"JSON"},"S":{"Path":"x"},"Str":"a","Arr":[{"Path":1}]})");
    // Lookups are case-sensitive, and arrays are never indexed. "S." ends in an empty segment, and
    // S has no member with that name.
    const char* misses[] = {
        "PointListResource.Path",   // inner object lacks it
        "pointlistresource.Format", // other letter case
        "Str.Path",                 // a string on the way
        "Arr.Path",                 // an array on the way
        "Missing",
        "",                         // no member with the empty name
        "S.Path.More",
        "S.",
    };
    for (const char* key : misses) {
        picojson::value out = Parse("[true]");
        EXPECT_FALSE(Json::GetValueAtPath(root, key, out)) << key;
        EXPECT_EQ("[true]", out.serialize()) << key;
    }
    picojson::value out = Parse("[true]");
    // A root that is not an object fails even on the direct lookup used for a key without a dot.
    EXPECT_FALSE(Json::GetValueAtPath(Parse("[1]"), "A", out));
    EXPECT_EQ("[true]", out.serialize());
}

TEST(JsonSetValueAtPath, PlacesValuesAndRefusesTakenOrEmptyLeaves)
{
    picojson::object root;
    const picojson::value one(1.0), two(2.0);
    EXPECT_TRUE(Json::SetValueAtPath(root, "A.B", one));
    EXPECT_TRUE(Json::SetValueAtPath(root, "A.C", two));
    // "A" has no dot, so try_emplace finds A already taken and leaves its object in place.
    EXPECT_FALSE(Json::SetValueAtPath(root, "A", two));      // already an object
    EXPECT_FALSE(Json::SetValueAtPath(root, "A.B", two));    // leaf taken
    EXPECT_TRUE(Json::SetValueAtPath(root, "N", one));
    EXPECT_FALSE(Json::SetValueAtPath(root, "N.X", one));    // a number on the way
    EXPECT_FALSE(Json::SetValueAtPath(root, "", one));
    // The empty leaf is caught before any segment is walked, so the expected text below holds no
    // "Q".
    EXPECT_FALSE(Json::SetValueAtPath(root, "Q.", one));     // empty leaf: no "Q" created
    EXPECT_TRUE(Json::SetValueAtPath(root, ".B", one));
    // picojson objects are std::map, so members serialize in sorted key order: "" first, then "A",
    // then "N".
    EXPECT_EQ(R"({"":{"B":1},"A":{"B":1,"C":2},"N":1})", picojson::value(root).serialize());
}

TEST(JsonParseValue, AcceptsOneValueAfterWhiteSpaceAndIgnoresTheRest)
{
    picojson::value v;
    // Parsing stops after the first value, so the unbalanced "[" after it is never read.
    ASSERT_TRUE(Json::ParseValue(" \t\r\n{\"a\":1} trailing [", v));
    EXPECT_EQ(R"({"a":1})", v.serialize());
    ASSERT_TRUE(Json::ParseValue(R"({"a":1,"a":2})", v));
    EXPECT_EQ(R"({"a":2})", v.serialize());
    // -1e-400 is too small for a double and becomes -0.0, which is accepted; the largest finite
    // double must come through exactly.
    ASSERT_TRUE(Json::ParseValue("[1.7976931348623157e308,-1e-400]", v));
    EXPECT_EQ(1.7976931348623157e308, v.get<picojson::array>()[0].get<double>());
}

TEST(JsonParseValue, NumbersAreConvertedExactly)
{
    const std::string zeros(20000, '0');
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"1" + zeros + "e-20000", 1.0},  // long mantissas some runtimes misread
        {"0." + zeros + "1e20001", 1.0},
        {"9007199254740993", 9007199254740992.0},  // ties to even
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"4.9e-324", 4.9406564584124654e-324},
        {"1e-400", 0.0},  // too small: zero, as before
        {"-1e-400", -0.0},
        {"0." + zeros + "1", 0.0},
        {"-0", -0.0},
        {"1.", 1.0},
        {"0.1", 0.1},
        {"1E+2", 100.0},
    };
    for (const Case& c : cases) {
        const picojson::value v = Parse("[" + c.text + "]");
        ASSERT_TRUE(v.is<picojson::array>()) << c.text.substr(0, 40);
        const double got = v.get<picojson::array>()[0].get<double>();
        EXPECT_EQ(c.value, got) << c.text.substr(0, 40);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked on its own.
        EXPECT_EQ(std::signbit(c.value), std::signbit(got)) << c.text.substr(0, 40);
    }
}

TEST(JsonParseValue, RefusesBadTextWithoutTouchingTheOutput)
{
    const std::string bad[] = {
        "",
        "   ",
        "\xEF\xBB\xBF{}",       // byte-order mark
        "{\"a\":1",
        "{a:1}",
        "[1,]",
        "1e400",
        "{\"a\":[1,-1e400]}",   // overflows a double: must not throw
        "{\"a\":1e999999}",
        "1" + std::string(400, '0'),
        "[0." + std::string(20000, '0') + "1e20400]",
        "[1e]",
        "[1.2.3]",
        "[-]",
        "[--1]",
        "[1e+-2]",
    };
    for (const std::string& text : bad) {
        // v starts as true, so is<bool> afterwards shows a failed parse left it untouched.
        picojson::value v(true);
        EXPECT_FALSE(Json::ParseValue(text, v)) << text;
        EXPECT_TRUE(v.is<bool>()) << text;
    }
}

TEST(JsonParseValue, LimitsNestingOfArraysAndObjectsTogether)
{
    picojson::value v;
    const std::size_t limit = Json::kMaxNestingDepth;
    EXPECT_TRUE(Json::ParseValue(Nested("[", "]", limit), v));
    EXPECT_FALSE(Json::ParseValue(Nested("[", "]", limit + 1), v));
    EXPECT_TRUE(Json::ParseValue(Nested("{\"a\":", "}", limit), v));
    EXPECT_FALSE(Json::ParseValue(Nested("{\"a\":", "}", limit + 1), v));
    // Each repetition adds an object and an array, so 51 repetitions give 102 levels, more than
    // the limit of 100.
    EXPECT_FALSE(Json::ParseValue(Nested("{\"a\":[", "]}", limit / 2 + 1), v));
    // Far deeper than any stack would survive without the limit.
    EXPECT_FALSE(Json::ParseValue(Nested("{\"a\":", "}", 1000000), v));
    EXPECT_FALSE(Json::ParseValue(Nested("[", "]", 1000000), v));
    // Siblings do not add up: depth is per path.
    std::string wide = "[";
    for (std::size_t i = 0; i < 500; ++i)
        wide += (i ? "," : "") + Nested("[", "]", limit - 1);
    wide += "]";
    EXPECT_TRUE(Json::ParseValue(wide, v));
}
