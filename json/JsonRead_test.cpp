/*
 * Checks how CJsonToStructDeserializer fills bound structs from JSON text, mostly through Sample,
 * which carries one member of every type with a default converter. SampleReader binds all of them,
 * two under the dotted path "Res", and Read runs a fresh reader on a fresh Sample and checks the
 * bool result. Most cases compare a whole Sample with a default one, so any stray write shows.
 * Later tests bind members of a base struct, supply their own converters for a list of polymorphic
 * objects, and record the order in which fields destroy the converters they own.
 */
#include "JsonBinding.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

// The defaults are non-empty ("keep", 7, 5, 1.5, "p0") so an untouched member can be told apart
// from one that was written. operator== compares every member, so a single stray write fails an
// EXPECT_EQ.
struct Sample {
    bool Flag = false;
    int Count = 7;
    long Id = 5;
    double Ratio = 1.5;
    std::string Name = "keep";
    std::wstring Label = L"keep";
    std::vector<long> Ids;
    std::vector<double> Values;
    std::vector<std::wstring> Names;
    std::vector<std::vector<long>> Rows;
    std::vector<std::vector<double>> Points;
    std::vector<std::vector<std::vector<double>>> Polys;
    std::string Path = "p0";
    std::string Format = "f0";

    bool operator==(const Sample& o) const
    {
        return Flag == o.Flag && Count == o.Count && Id == o.Id && Ratio == o.Ratio &&
               Name == o.Name && Label == o.Label && Ids == o.Ids && Values == o.Values &&
               Names == o.Names && Rows == o.Rows && Points == o.Points && Polys == o.Polys &&
               Path == o.Path && Format == o.Format;
    }
};

// Path and Format are bound under the nested object "Res", so only {"Res":{"Path":...}} reaches
// them.
class SampleReader : public Json::CJsonToStructDeserializer<Sample>
{
public:
    SampleReader()
    {
        AddField("Flag", &Sample::Flag);
        AddField("Count", &Sample::Count);
        AddField("Id", &Sample::Id);
        AddField("Ratio", &Sample::Ratio);
        AddField("Name", &Sample::Name);
        AddField("Label", &Sample::Label);
        AddField("Ids", &Sample::Ids);
        AddField("Values", &Sample::Values);
        AddField("Names", &Sample::Names);
        AddField("Rows", &Sample::Rows);
        AddField("Points", &Sample::Points);
        AddField("Polys", &Sample::Polys);
        AddField("Res.Path", &Sample::Path);
        AddField("Res.Format", &Sample::Format);
    }
};

// Each call starts from a default Sample and a new reader, so earlier calls cannot leak state.
// `expected` is the Deserialize result the caller wants, and the text is printed when it differs.
Sample Read(const std::string& text, bool expected = true)
{
    Sample s;
    SampleReader reader;
    EXPECT_EQ(expected, reader.Deserialize(text, &s)) << text;
    return s;
}

}  // namespace

// A bound type registers its fields in its own specialisation of the
// deserializer's constructor, so a plain CJsonToStructDeserializer<T> reads it.
namespace {
struct Resource {
    std::string Path = "none";
    std::string Format = "JSON";
    int Priority = 0;
};
}  // namespace

// This explicit specialisation must be seen before the first use of the constructor. From then on
// every plain CJsonToStructDeserializer<Resource> carries these three fields.
template <>
Json::CJsonToStructDeserializer<Resource>::CJsonToStructDeserializer()
{
    AddField("PointListResource.Path", &Resource::Path);
    AddField("PointListResource.Format", &Resource::Format);
    AddField("Priority", &Resource::Priority);
}

TEST(JsonRead, ConstructorSpecialisationRegistersTheFields)
{
    Json::CJsonToStructDeserializer<Resource> reader;
    EXPECT_EQ(3u, reader.FieldCount());
    Resource r;
    ASSERT_TRUE(reader.Deserialize(
        R"({"PointListResource":{"Path":"p.msgpack","Format":"MessagePack"},"Priority":4})", &r));
    EXPECT_EQ("p.msgpack", r.Path);
    EXPECT_EQ("MessagePack", r.Format);
    EXPECT_EQ(4, r.Priority);

    // A type without a specialisation has no fields: nothing is read.
    Sample s;
    // Sample has no specialisation, so this reader has no fields. Deserialize still returns true
    // for a valid object and leaves s at its defaults.
    Json::CJsonToStructDeserializer<Sample> none;
    EXPECT_EQ(0u, none.FieldCount());
    ASSERT_TRUE(none.Deserialize(R"({"Count":1})", &s));
    EXPECT_EQ(Sample(), s);
}

TEST(JsonRead, FillsEveryMemberType)
{
    // The Label text holds a surrogate pair that must arrive as U+1F600. "Other" has no field and
    // is ignored. Id 2147483647 is exactly the 32-bit limit, so saturation keeps it unchanged.
    const Sample s = Read(R"({"Flag":true,"Count":-3,"Id":2147483647,"Ratio":0.25,
        "Name":"model","Label":"\u00e9\ud83d\ude00","Ids":[1,2],"Values":[0.5,-1e-3],
        "Names":["a","\u4e2d"],"Rows":[[1],[],[2,3]],"Points":[[0,1,2],[3.5,4,5]],
        "Polys":[[[1,2],[3]],[]],"Res":{"Path":"C:\\m.json","Format":"JSON"},"Other":1})");
    Sample e;
    e.Flag = true;
    e.Count = -3;
    e.Id = 2147483647;
    e.Ratio = 0.25;
    e.Name = "model";
    e.Label = L"\u00E9\U0001F600";
    e.Ids = {1, 2};
    e.Values = {0.5, -1e-3};
    e.Names = {L"a", L"\u4E2D"};
    e.Rows = {{1}, {}, {2, 3}};
    e.Points = {{0, 1, 2}, {3.5, 4, 5}};
    e.Polys = {{{1, 2}, {3}}, {}};
    e.Path = "C:\\m.json";
    e.Format = "JSON";
    EXPECT_EQ(e, s);
}

TEST(JsonRead, WrongKindsMissingKeysAndNullLeaveMembersUnchanged)
{
    // Each value has a kind the member's converter refuses, and converters never coerce. For
    // example, "[null]" for Ids fails on its first element before anything is appended, and
    // {"path":...} misses the case-sensitive key "Path".
    const struct {
        const char* key;
        std::vector<const char*> values;
    } cases[] = {
        {"Flag", {"1", "0", "\"true\"", "null", "{}", "[true]"}},
        {"Count", {"\"2\"", "true", "null", "{}", "[1]"}},
        {"Id", {"\"2\"", "false", "null", "[1]"}},
        {"Ratio", {"\"2.5\"", "true", "null", "{}"}},
        {"Name", {"1", "true", "null", "[\"a\"]", "{}"}},
        {"Label", {"1", "false", "null", "[\"a\"]"}},
        {"Ids", {"1", "\"1,2\"", "null", "{}", "[\"1\"]", "[null]"}},
        {"Values", {"1.5", "null", "[[1]]", "[true]"}},
        {"Names", {"\"a\"", "null", "[1]"}},
        {"Rows", {"[1,2]", "[[\"1\"]]", "null", "[null]"}},
        {"Points", {"[1]", "[[[1]]]", "null", "{}"}},
        {"Polys", {"[[1]]", "[1]", "[[[\"x\"]]]", "null"}},
        {"Res", {"\"Path\"", "[{\"Path\":\"x\"}]", "null", "{\"path\":\"x\"}"}},
        {"Res.Path", {"\"x\""}},  // a flat key with a dot is not a path
    };
    const Sample untouched;
    for (const auto& c : cases) {
        for (const char* value : c.values) {
            // Builds a one-key object such as {"Count":"2"}.
            const std::string text = std::string("{\"") + c.key + "\":" + value + "}";
            EXPECT_EQ(untouched, Read(text)) << text;
        }
    }
    EXPECT_EQ(untouched, Read("{}"));
    EXPECT_EQ(untouched, Read(R"({"flag":true,"COUNT":1})"));  // keys are case-sensitive
}

TEST(JsonRead, WholeTextFailuresTouchNothing)
{
    // Each text either fails to parse or has a root that is not an object, so Deserialize returns
    // before any field runs. Even the last text, whose Count of 2 is valid, leaves Count at 7,
    // because its -1e400 makes the whole parse fail.
    const std::string failures[] = {
        "", "[]", "[{\"Count\":1}]", "\"Count\"", "1", "null", "true",
        "\xEF\xBB\xBF{\"Count\":1}",       // byte-order mark
        "{\"Count\":1",                    // cut short
        "{\"Count\":1,\"Ratio\":1e400}",   // overflows a double
        "{\"Count\":2,\"Ids\":[-1e400]}",
    };
    for (const std::string& text : failures)
        EXPECT_EQ(Sample(), Read(text, false)) << text;

    std::string deep = "{\"Count\":1,\"X\":";
    for (int i = 0; i < 100000; ++i)
        deep += "{\"a\":";
    // The test expects ParseValue to refuse 100000 levels of nesting, not accept them, so again
    // nothing is touched.
    EXPECT_EQ(Sample(), Read(deep + "1" + std::string(100000, '}') + "}", false));

    SampleReader reader;
    // Both entry points reject a null target, and FromValue also rejects an array root without
    // writing to s.
    EXPECT_FALSE(reader.Deserialize("{}", nullptr));
    EXPECT_FALSE(reader.FromValue(picojson::value(picojson::object()), nullptr));
    Sample s;
    EXPECT_FALSE(reader.FromValue(picojson::value(picojson::array()), &s));
    EXPECT_EQ(Sample(), s);
}

TEST(JsonRead, LeadingWhiteSpaceTrailingTextAndRepeatedNames)
{
    // Leading white space is accepted and the text after the first object is ignored, so Count is
    // 3. With a repeated name the later value wins, so Count is 9.
    EXPECT_EQ(3, Read(" \r\n\t{\"Count\":3} {\"Count\":4}").Count);
    EXPECT_EQ(9, Read(R"({"Count":3,"Count":9})").Count);
}

TEST(JsonRead, IntegersTruncateTowardZeroAndSaturate)
{
    // Each number goes into an int, a long and a vector<long> element, all of which read through
    // ReadInteger. Worked cases: "2.7" truncates to 2. "2147483648" meets d >= 2147483647.0 and
    // gives INT_MAX. "-2147483648.9" meets d <= -2147483648.0 and gives INT_MIN. "2147483646.5"
    // lies inside both limits, so the cast truncates it to 2147483646.
    const struct {
        const char* number;
        int expected;
    } cases[] = {
        {"2.7", 2}, {"-2.7", -2}, {"-0.5", 0}, {"0.9999", 0}, {"-0", 0},
        {"2147483647", INT_MAX}, {"2147483647.9", INT_MAX}, {"2147483648", INT_MAX},
        {"3e9", INT_MAX}, {"1e300", INT_MAX},
        {"-2147483648", INT_MIN}, {"-2147483648.9", INT_MIN}, {"-2147483649", INT_MIN},
        {"-1e300", INT_MIN}, {"2147483646.5", 2147483646}, {"-2147483647.5", -2147483647},
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string("{\"Count\":") + c.number + ",\"Id\":" + c.number + ",\"Ids\":[" +
            c.number + "]}";
        const Sample s = Read(text);
        EXPECT_EQ(c.expected, s.Count) << c.number;
        EXPECT_EQ(c.expected, s.Id) << c.number;
        EXPECT_EQ(std::vector<long>{c.expected}, s.Ids) << c.number;
    }
}

TEST(JsonRead, SequencesAppendAndStopAtTheFirstBadElement)
{
    // The preset {9} shows that reading appends, giving {9,1,2}. Values stops at "x" keeping 1,
    // and Names stops at 2 keeping "a". Deserialize is still true because FromValue ignores the
    // results of single fields.
    Sample s;
    s.Ids = {9};
    SampleReader reader;
    ASSERT_TRUE(reader.Deserialize(R"({"Ids":[1,2],"Values":[1,"x",3],"Names":["a",2,"b"]})", &s));
    EXPECT_EQ((std::vector<long>{9, 1, 2}), s.Ids);
    EXPECT_EQ(std::vector<double>{1}, s.Values);
    EXPECT_EQ(std::vector<std::wstring>{L"a"}, s.Names);

    // An empty array changes nothing and counts as success.
    Json::RepeatedValueDeserializer<long> longs;
    std::vector<long> held{4};
    EXPECT_TRUE(longs.Deserialize(picojson::value(picojson::array()), &held));
    EXPECT_EQ(std::vector<long>{4}, held);
    // "[5,null]" appends 5, then fails at null. held keeps the 5, giving {4,5}, and the call
    // returns false.
    picojson::value bad;
    ASSERT_TRUE(Json::ParseValue("[5,null]", bad));
    EXPECT_FALSE(longs.Deserialize(bad, &held));
    EXPECT_EQ((std::vector<long>{4, 5}), held);
    EXPECT_FALSE(longs.Deserialize(bad, nullptr));
}

TEST(JsonRead, NestedRowsGoInWholeOrNotAtAll)
{
    // Each row is built in a local vector and appended only when whole. For Points, [4,"x"] fails
    // and is dropped, and the loop stops, so [7,8,9] is never read. For Rows, 5 is not an array.
    // For Polys, the second polygon fails on ["x"].
    Sample s = Read(R"({"Points":[[1,2,3],[4,"x"],[7,8,9]],"Rows":[[1],5,[2]],
        "Polys":[[[1],[]],[[2],["x"]],[[3]]]})");
    EXPECT_EQ((std::vector<std::vector<double>>{{1, 2, 3}}), s.Points);
    EXPECT_EQ((std::vector<std::vector<long>>{{1}}), s.Rows);
    EXPECT_EQ((std::vector<std::vector<std::vector<double>>>{{{1}, {}}}), s.Polys);

    s.Rows = {{0}};
    SampleReader reader;
    // The rows follow the preset {0}, and an empty row [] is appended as an empty vector.
    ASSERT_TRUE(reader.Deserialize(R"({"Rows":[[],[1,2,3],[4]]})", &s));
    EXPECT_EQ((std::vector<std::vector<long>>{{0}, {}, {1, 2, 3}, {4}}), s.Rows);
}

TEST(JsonRead, StringMembersTakeTheAnsiCodePage)
{
    // Empty strings replace the "keep" defaults, so an empty value still counts as a successful
    // conversion.
    Sample s = Read(R"({"Name":"","Label":""})");
    EXPECT_EQ("", s.Name);
    EXPECT_EQ(L"", s.Label);

    // The code-page results are only asserted for code page 1252. Elsewhere the test is skipped,
    // not failed.
    if (GetACP() != 1252)
        GTEST_SKIP() << "code-page characters checked for the Western code page only";
    // é is in the code page; a Tibetan letter is not and becomes its default character.
    s = Read(R"({"Name":"caf\u00e9 \u0f00","Label":"caf\u00e9 \u0f00"})");
    EXPECT_EQ("caf\xE9 ?", s.Name);
    EXPECT_EQ(L"caf\u00E9 \u0F00", s.Label);
}

// ---- derived structs and converters of the caller's own -------------------

namespace {

// The virtual destructor lets Script delete commands through BaseCommand pointers and lets the
// test use dynamic_cast.
struct BaseCommand {
    virtual ~BaseCommand() = default;
    std::string Command;
    bool Executable = true;
};

struct Circle : BaseCommand {
    double Radius = 1;
};

struct Label : BaseCommand {
    std::wstring Text;
    std::vector<double> At;
};

// These are pointers to BaseCommand members. AddField accepts them because BaseCommand is a base
// of T, and it converts them to pointers to members of T.
template <typename T>
void RegisterBase(Json::CJsonToStructDeserializer<T>& reader)
{
    reader.AddField("Command", &BaseCommand::Command);
    reader.AddField("Executable", &BaseCommand::Executable);
}

struct CircleReader : Json::CJsonToStructDeserializer<Circle> {
    CircleReader()
    {
        RegisterBase(*this);
        AddField("Radius", &Circle::Radius);
    }
};

struct LabelReader : Json::CJsonToStructDeserializer<Label> {
    LabelReader()
    {
        RegisterBase(*this);
        AddField("Text", &Label::Text);
        AddField("At", &Label::At);
    }
};

// Builds one object per element, chosen by its "Command" member.
class CommandListReader : public Json::ValueDeserializeBase<std::list<BaseCommand*>>
{
public:
    // Reads each element's "Command" as a string. Elements that lack it, hold a non-string, or
    // name an unknown command are skipped, and an array always gives true. Each object is filled
    // by a new reader, so a member missing from the element keeps its default. The raw pointers go
    // to the list, and Script deletes them.
    bool Deserialize(const picojson::value& value, std::list<BaseCommand*>* target) override
    {
        if (target == nullptr || !value.is<picojson::array>())
            return false;
        for (const picojson::value& item : value.get<picojson::array>()) {
            picojson::value name;
            std::string command;
            if (!Json::GetValueAtPath(item, "Command", name) || !names_.Deserialize(name, &command))
                continue;
            if (command == "Circle") {
                auto c = std::make_unique<Circle>();
                CircleReader().FromValue(item, c.get());
                target->push_back(c.release());
            } else if (command == "Label") {
                auto l = std::make_unique<Label>();
                LabelReader().FromValue(item, l.get());
                target->push_back(l.release());
            }
        }
        return true;
    }

private:
    Json::ValueDeserializer<std::string> names_;
};

struct Script {
    int Version = 0;
    std::list<BaseCommand*> Commands;
    ~Script()
    {
        for (BaseCommand* c : Commands)
            delete c;
    }
};

struct ScriptReader : Json::CJsonToStructDeserializer<Script> {
    ScriptReader()
    {
        AddField("Version", &Script::Version);
        // The field owns this converter from here on; the reader destroys it.
        AddField("CommandList", &Script::Commands, new CommandListReader());
    }
};

}  // namespace

TEST(JsonRead, ListsOfPolymorphicObjectsThroughACallerConverter)
{
    Script script;
    // Version 2.9 truncates to 2. Of the six elements, 7, "Unknown" and the numeric Command are
    // skipped, leaving three commands. The last Circle keeps its default Radius of 1.
    ASSERT_TRUE(ScriptReader().Deserialize(R"({"Version":2.9,"CommandList":[
        {"Command":"Circle","Radius":4,"Executable":false},
        7,
        {"Command":"Label","Text":"\u00e9","At":[1,2,3]},
        {"Command":"Unknown"},
        {"Command":3},
        {"Command":"Circle"}]})", &script));
    EXPECT_EQ(2, script.Version);
    ASSERT_EQ(3u, script.Commands.size());
    auto it = script.Commands.begin();
    const auto* c1 = dynamic_cast<const Circle*>(*it++);
    const auto* l = dynamic_cast<const Label*>(*it++);
    const auto* c2 = dynamic_cast<const Circle*>(*it++);
    ASSERT_TRUE(c1 && l && c2);
    EXPECT_EQ("Circle", c1->Command);
    EXPECT_FALSE(c1->Executable);
    EXPECT_EQ(4, c1->Radius);
    EXPECT_EQ(L"\u00E9", l->Text);
    EXPECT_TRUE(l->Executable);
    EXPECT_EQ((std::vector<double>{1, 2, 3}), l->At);
    EXPECT_EQ(1, c2->Radius);
}

namespace {

// A function-local static, so the log outlives the readers and can be checked after their scope
// ends.
std::vector<std::string>& DestroyedLog()
{
    static std::vector<std::string> log;
    return log;
}

// Ignores the JSON value, always writes 42, and logs its name when destroyed.
class LoggedConverter : public Json::ValueDeserializeBase<int>
{
public:
    explicit LoggedConverter(std::string name) : name_(std::move(name)) {}
    ~LoggedConverter() override { DestroyedLog().push_back(name_); }
    bool Deserialize(const picojson::value&, int* target) override
    {
        *target = 42;
        return true;
    }

private:
    std::string name_;
};

}  // namespace

TEST(JsonRead, FieldsOwnTheirConvertersAndDieInRegistrationOrder)
{
    DestroyedLog().clear();
    {
        Json::CJsonToStructDeserializer<Sample> reader;
        reader.AddField("Count", &Sample::Count, new LoggedConverter("first"));
        reader.AddField("", &Sample::Count, new LoggedConverter("second"));
        // AddField takes ownership of the converter before it checks the member. With a null
        // member, the converter is destroyed at once, which is why "null" is logged first. The
        // default-converter overload on the next line returns before creating anything.
        reader.AddField("Count", static_cast<int Sample::*>(nullptr), new LoggedConverter("null"));
        reader.AddField("Ids", static_cast<std::vector<long> Sample::*>(nullptr));
        EXPECT_EQ(2u, reader.FieldCount());  // null members register nothing
        EXPECT_EQ(std::vector<std::string>{"null"}, DestroyedLog());

        Sample s;
        // The empty key matches the member named "", so both registered fields run and each writes
        // 42 into Count.
        ASSERT_TRUE(reader.Deserialize(R"({"":1})", &s));  // the empty key is a name too
        EXPECT_EQ(42, s.Count);
    }
    // The reader's destructor resets its fields in registration order, so "first" dies before
    // "second".
    EXPECT_EQ((std::vector<std::string>{"null", "first", "second"}), DestroyedLog());
}
