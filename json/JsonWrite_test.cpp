/*
 * Tests for the JSON writer, checked against exact output text. Each test registers members of a
 * struct under key paths and compares the compact text, or the picojson value built by ToValue,
 * with the expected bytes. WriteOne wraps one value in a one-member struct to test a single type,
 * and RecordWriter and RecordReader bind the same keys for Record so a write can be read back.
 * Dotted keys nest, so "Res.Path" and "Res.Format" share one "Res" object. String members bound
 * with ObjectValueSerializer are parsed as JSON objects instead of being written as strings.
 */
#include "JsonBinding.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Every default differs from what RoundTripThroughTheReader puts in its target record, so any
// field that fails to come back shows up as a mismatch.
struct Record {
    bool Flag = true;
    int Count = -1;
    long Id = 2147483647;
    double Ratio = 0.1;
    std::string Name = "model";
    std::wstring Label = L"\u00E9";
    std::vector<long> Ids{1, 2};
    std::vector<double> Values{0.5, 10};
    std::vector<std::wstring> Names{L"a", L""};
    std::vector<std::vector<long>> Rows{{}, {1, 2}};
    std::vector<std::vector<double>> Points{{1.2, 1e20}};
    std::vector<std::vector<std::vector<double>>> Polys{{{1}, {}}, {}};
    std::string Path = "a.json";
    std::string Format = "JSON";
    // Written through ObjectValueSerializer, so the output holds this object, not a quoted string.
    std::string Param = R"({"b":1,"a":[true]})";
    std::vector<std::string> Params{"{}", R"({"x":null})"};

    // Leaves out Param and Params, which RecordReader does not register.
    bool operator==(const Record& o) const
    {
        return Flag == o.Flag && Count == o.Count && Id == o.Id && Ratio == o.Ratio &&
               Name == o.Name && Label == o.Label && Ids == o.Ids && Values == o.Values &&
               Names == o.Names && Rows == o.Rows && Points == o.Points && Polys == o.Polys &&
               Path == o.Path && Format == o.Format;
    }
};

struct RecordWriter : Json::CStructToJsonSerializer<Record> {
    RecordWriter()
    {
        AddField("Flag", &Record::Flag);
        AddField("Count", &Record::Count);
        AddField("Id", &Record::Id);
        AddField("Ratio", &Record::Ratio);
        AddField("Name", &Record::Name);
        AddField("Label", &Record::Label);
        AddField("Ids", &Record::Ids);
        AddField("Values", &Record::Values);
        AddField("Names", &Record::Names);
        AddField("Rows", &Record::Rows);
        AddField("Points", &Record::Points);
        AddField("Polys", &Record::Polys);
        // Both "Res." keys land in the same nested object: {"Res":{"Format":...,"Path":...}}.
        AddField("Res.Path", &Record::Path);
        AddField("Res.Format", &Record::Format);
        AddField("Param", &Record::Param, new Json::ObjectValueSerializer<std::string>());
        AddField("Params", &Record::Params,
                 new Json::RepeatedObjectValueSerializer<std::string>());
    }
};

struct RecordReader : Json::CJsonToStructDeserializer<Record> {
    RecordReader()
    {
        AddField("Flag", &Record::Flag);
        AddField("Count", &Record::Count);
        AddField("Id", &Record::Id);
        AddField("Ratio", &Record::Ratio);
        AddField("Name", &Record::Name);
        AddField("Label", &Record::Label);
        AddField("Ids", &Record::Ids);
        AddField("Values", &Record::Values);
        AddField("Names", &Record::Names);
        AddField("Rows", &Record::Rows);
        AddField("Points", &Record::Points);
        AddField("Polys", &Record::Polys);
        AddField("Res.Path", &Record::Path);
        AddField("Res.Format", &Record::Format);
    }
};

// Builds a writer with a single member bound to key, so each type's written form can be checked on
// its own.
template <typename F>
std::string WriteOne(const std::string& key, const F& value)
{
    struct Holder {
        F v;
    } holder{value};
    Json::CStructToJsonSerializer<Holder> writer;
    writer.AddField(key, &Holder::v);
    std::string text;
    // A failed Serialize is reported here, but the text is still returned so the caller's
    // comparison also runs.
    EXPECT_TRUE(writer.Serialize(holder, text));
    return text;
}

}  // namespace

namespace {
struct Resource {
    std::string Path = "p.json";
    std::string Format = "JSON";
    bool Zoomable = true;
};
}  // namespace

// Registration in the serializer's own constructor, specialised for the type.
template <>
Json::CStructToJsonSerializer<Resource>::CStructToJsonSerializer()
{
    // A writer of this type made with the default constructor already has these three fields.
    AddField("Zoomable", &Resource::Zoomable);
    AddField("PointListResource.Path", &Resource::Path);
    AddField("PointListResource.Format", &Resource::Format);
}

TEST(JsonWrite, ConstructorSpecialisationRegistersTheFields)
{
    std::string text;
    ASSERT_TRUE(Json::CStructToJsonSerializer<Resource>().Serialize(Resource(), text));
    // Keys come out sorted by their bytes, not in the order they were registered.
    EXPECT_EQ(R"({"PointListResource":{"Format":"JSON","Path":"p.json"},"Zoomable":true})", text);
}

TEST(JsonWrite, ExactCompactBytesInKeyOrder)
{
    // Starts out non-empty to show that Serialize replaces the output instead of appending to it.
    std::string text = "junk that must go";
    ASSERT_TRUE(RecordWriter().Serialize(Record(), text));
    // Compact output with no whitespace; the wide Label comes out as UTF-8 bytes, and Param's keys
    // are re-sorted ("a" before "b").
    EXPECT_EQ(
        "{\"Count\":-1,\"Flag\":true,\"Id\":2147483647,\"Ids\":[1,2],\"Label\":\"\xC3\xA9\","
        "\"Name\":\"model\",\"Names\":[\"a\",\"\"],\"Param\":{\"a\":[true],\"b\":1},"
        "\"Params\":[{},{\"x\":null}],\"Points\":[[1.2,1e+20]],\"Polys\":[[[1],[]],[]],"
        "\"Ratio\":0.10000000000000001,\"Res\":{\"Format\":\"JSON\",\"Path\":\"a.json\"},"
        "\"Rows\":[[],[1,2]],\"Values\":[0.5,10]}",
        text);
    // A second writer must give the same bytes as the first.
    std::string again;
    RecordWriter().Serialize(Record(), again);
    EXPECT_EQ(text, again);
}

TEST(JsonWrite, EmptyStructAndEmptyMembers)
{
    struct Empty {};
    std::string text;
    ASSERT_TRUE(Json::CStructToJsonSerializer<Empty>().Serialize(Empty(), text));
    EXPECT_EQ("{}", text);

    Record r;
    r.Name.clear();
    r.Label.clear();
    r.Ids.clear();
    r.Rows.clear();
    // Empty inner lists stay as empty arrays at each depth instead of being dropped: [[],[[]]].
    r.Polys = {{}, {{}}};
    r.Params.clear();
    picojson::value v;
    ASSERT_TRUE(RecordWriter().ToValue(r, v));
    const picojson::object& o = v.get<picojson::object>();
    EXPECT_EQ("\"\"", o.at("Name").serialize());
    EXPECT_EQ("\"\"", o.at("Label").serialize());
    EXPECT_EQ("[]", o.at("Ids").serialize());
    EXPECT_EQ("[]", o.at("Rows").serialize());
    EXPECT_EQ("[[],[[]]]", o.at("Polys").serialize());
    EXPECT_EQ("[]", o.at("Params").serialize());
}

// Doubles keep 17 significant digits, so 0.1 shows its rounding error. A decimal exponent below 17
// prints in fixed form: 1e16 gives 17 digits, while 1e17 switches to "1e+17". A small exponent
// such as -5 also uses exponent form.
TEST(JsonWrite, NumberForms)
{
    const struct {
        double value;
        const char* text;
    } doubles[] = {
        {10.0, "10"}, {-1, "-1"}, {-0.0, "-0"}, {0.5, "0.5"}, {1.2, "1.2"},
        {0.1, "0.10000000000000001"}, {1e20, "1e+20"}, {1e17, "1e+17"},
        {1e16, "10000000000000000"}, {1e-5, "1.0000000000000001e-05"},
        {9007199254740991.0, "9007199254740991"}, {9007199254740992.0, "9007199254740992"},
        {-2.5e-300, "-2.5e-300"},
    };
    for (const auto& d : doubles)
        EXPECT_EQ(std::string("{\"N\":") + d.text + "}", WriteOne("N", d.value)) << d.text;

    // With a 32-bit long, INT_MIN and LONG_MIN print the same digits.
    EXPECT_EQ("{\"N\":-2147483648}", WriteOne("N", INT_MIN));
    EXPECT_EQ("{\"N\":-2147483648}", WriteOne("N", long(LONG_MIN)));
    // JSON has no form for these: the member is written as null.
    EXPECT_EQ("{\"N\":null}", WriteOne("N", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ("{\"N\":null}", WriteOne("N", -std::numeric_limits<double>::infinity()));
    // In an array only that element is null; the others and the nesting stay.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ("{\"N\":[1,null]}", WriteOne("N", std::vector<double>{1, nan}));
    EXPECT_EQ("{\"N\":[[null,2],[]]}", WriteOne("N", std::vector<std::vector<double>>{{-inf, 2}, {}}));
    EXPECT_EQ("{\"N\":[[[0.5,null]]]}",
              WriteOne("N", std::vector<std::vector<std::vector<double>>>{{{0.5, inf}}}));
}

TEST(JsonWrite, StringEscapesAndUtf8)
{
    const std::string raw = "\t\"/\\\b\f\n\r\x01\x1f\x7f end";
    EXPECT_EQ("{\"S\":\"\\t\\\"\\/\\\\\\b\\f\\n\\r\\u0001\\u001f\\u007f end\"}",
              WriteOne("S", std::wstring(raw.begin(), raw.end())));
    // On Windows the first character is a surrogate pair in the wide string, and it must come out
    // as one four-byte UTF-8 sequence.
    EXPECT_EQ("{\"S\":\"\xF0\x9F\x98\x80\xE4\xB8\xAD\"}",
              WriteOne("S", std::wstring(L"\U0001F600\u4E2D")));
    // Keys are escaped the same way as values.
    EXPECT_EQ("{\"tab\\tkey\":1}", WriteOne("tab\tkey", 1));
    // The expected bytes of a narrow string depend on the active code page, so this check runs
    // only under 1252.
    if (GetACP() == 1252) {
        EXPECT_EQ("{\"S\":\"caf\xC3\xA9\"}", WriteOne("S", std::string("caf\xE9")));
    }
}

TEST(JsonWrite, KeyPathsFirstRegisteredWins)
{
    // Obj holds object text with its own "B" member, used by the second part of this test.
    struct Five {
        int A = 1, B = 2, C = 3, D = 4, E = 5;
        std::string Obj = R"({"B":0,"Z":1})";
    };
    const struct {
        std::vector<std::string> keys;
        const char* expected;
    } cases[] = {
        {{"Zoomable", "PointListResource.Path", "PointListResource.Format", "Priority"},
         R"({"PointListResource":{"Format":3,"Path":2},"Priority":4,"Zoomable":1})"},
        {{"X", "X"}, R"({"X":1})"},
        {{"A.B", "A"}, R"({"A":{"B":1}})"},
        {{"A", "A.B"}, R"({"A":1})"},
        {{"", "A.", ".B", "A..C"}, R"({"":{"B":3},"A":{"":{"C":4}}})"},
        {{"a", "Command", "CommandParam", "B", "\xC3\xA9"},
         "{\"B\":4,\"Command\":2,\"CommandParam\":3,\"a\":1,\"\xC3\xA9\":5}"},
        {{"P.Q.R", "P.Q.S", "P.T"}, R"({"P":{"Q":{"R":1,"S":2},"T":3}})"},
    };
    for (const auto& c : cases) {
        Json::CStructToJsonSerializer<Five> writer;
        int Five::*members[] = {&Five::A, &Five::B, &Five::C, &Five::D, &Five::E};
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            writer.AddField(c.keys[i], members[i]);
        std::string text;
        ASSERT_TRUE(writer.Serialize(Five(), text));
        EXPECT_EQ(c.expected, text) << c.keys.front();
    }

    // A dotted key below an object written from object text lands inside it,
    // unless the object already has that member.
    Json::CStructToJsonSerializer<Five> writer;
    writer.AddField("O", &Five::Obj, new Json::ObjectValueSerializer<std::string>());
    writer.AddField("O.B", &Five::B);
    writer.AddField("O.C", &Five::C);
    std::string text;
    writer.Serialize(Five(), text);
    // "B" keeps the object's own value 0, and "C" is added beside "Z".
    EXPECT_EQ(R"({"O":{"B":0,"C":3,"Z":1}})", text);
}

TEST(JsonWrite, ObjectTextMembers)
{
    const struct {
        std::string text;
        const char* written;
    } cases[] = {
        {R"({"k":[1,{"n":"\u00e9"}]})", "{\"k\":[1,{\"n\":\"\xC3\xA9\"}]}"},
        {" \n{\"a\":1} and more", R"({"a":1})"},
        {"", "null"},
        {"[1]", "null"},
        {"{\"a\":", "null"},
        {"\"text\"", "null"},
        {"12", "null"},
        {"null", "null"},
        {"true", "null"},
        {"{\"a\":1e400}", "null"},
    };
    for (const auto& c : cases) {
        struct One {
            std::string Text;
        } one{c.text};
        Json::CStructToJsonSerializer<One> writer;
        writer.AddField("T", &One::Text, new Json::ObjectValueSerializer<std::string>());
        std::string text;
        // Bad object text still counts as a successful serialize; only that member is null.
        ASSERT_TRUE(writer.Serialize(one, text));
        EXPECT_EQ(std::string("{\"T\":") + c.written + "}", text) << c.text;
    }

    Record r;
    r.Params = {"{}", "[]", "{\"a\":1}"};  // one bad element nulls the whole list
    picojson::value v;
    RecordWriter().ToValue(r, v);
    EXPECT_TRUE(v.get<picojson::object>().at("Params").is<picojson::null>());
}

TEST(JsonWrite, ToValueReplacesTheOutputAndNullMembersAreSkipped)
{
    picojson::value out;
    // Starts out as an array so the test can check that ToValue replaces the whole value, not just
    // its members.
    ASSERT_TRUE(Json::ParseValue("[1,2,3]", out));
    Json::CStructToJsonSerializer<Record> writer;
    writer.AddField("Count", &Record::Count);
    // A null member pointer is not registered, so the count stays at 1 and "Id" is never written.
    writer.AddField("Id", static_cast<long Record::*>(nullptr));
    EXPECT_EQ(1u, writer.FieldCount());
    ASSERT_TRUE(writer.ToValue(Record(), out));
    EXPECT_EQ(R"({"Count":-1})", out.serialize());
}

TEST(JsonWrite, RoundTripThroughTheReader)
{
    Record r;
    // Values that need all 17 digits, the largest double and the smallest denormal must all read
    // back bit for bit.
    r.Ratio = 1.0 / 3;
    r.Values = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min(),
                123456789.123456789};
    r.Names = {L"\U0001F600", L"tab\there", L""};
    r.Label = L"quote\" back\\ slash/";
    r.Path = "C:\\Models\\a b.json";
    std::string text;
    ASSERT_TRUE(RecordWriter().Serialize(r, text));

    // Every field is set away from its default, so the equality check only passes if each field
    // was read back.
    Record back;
    back.Flag = false;
    back.Count = 0;
    back.Id = 0;
    back.Ratio = 0;
    back.Name.clear();
    back.Label.clear();
    back.Ids.clear();
    back.Values.clear();
    back.Names.clear();
    back.Rows.clear();
    back.Points.clear();
    back.Polys.clear();
    back.Path.clear();
    back.Format.clear();
    ASSERT_TRUE(RecordReader().Deserialize(text, &back));
    EXPECT_EQ(r, back) << text;
}

namespace {

struct Base {
    std::string Command = "Circle";
    bool Executable = true;
};
struct Derived : Base {
    int Priority = 3;
};

}  // namespace

TEST(JsonWrite, DerivedStructsRegisterBaseMembers)
{
    Json::CStructToJsonSerializer<Derived> writer;
    // Pointers to Base members bind to a Derived writer. &Derived::Executable names the same Base
    // member.
    writer.AddField("Command", &Base::Command);
    writer.AddField("Executable", &Derived::Executable);
    writer.AddField("Priority", &Derived::Priority);
    std::string text;
    writer.Serialize(Derived(), text);
    EXPECT_EQ(R"({"Command":"Circle","Executable":true,"Priority":3})", text);
}
