// Reading a script into its document, and every command class read, written
// back and read again.
#include "PsCommands.h"
#include "PsRunLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

// What one script reads into, kept as plain text so cases compare whole results: the list version,
// each command written back by its own ToJson, and the dynamic class name of each command object.
struct Document
{
    int version = 0;
    std::vector<std::string> commands;   // each command's JSON text
    std::vector<std::string> classes;
};

// Deserializes the whole script into a CommandList, then copies its version and walks its commands
// in list order. The cases below expect version 0 and no commands when the text is empty, is not
// JSON or has an array root.
Document Read(const std::string& script)
{
    CommandList list;
    Json::CJsonToStructDeserializer<CommandList> reader;
    reader.Deserialize(script, &list);
    Document d;
    d.version = list.Version;
    for (const PsZelkViewerCommandBase* c : list.Commands)
    {
        d.commands.push_back(c->ToJson());
        // typeid on the dereferenced pointer gives the derived class of the object, not
        // PsZelkViewerCommandBase, so EachNameCreatesItsClass can see which class a name selected.
        d.classes.push_back(typeid(*c).name());
    }
    return d;
}

// Same name form as typeid(*c).name() in Read, so expected classes compare directly with what Read
// recorded.
template <class T> std::string ClassOf() { return typeid(T).name(); }

TEST(ScriptDocument, ScriptTextToVersionAndCommands)
{
    // A bare ZoomToModel written back with every default filled in: keys in sorted order,
    // Executable true, Magnification 1.2, Priority 2147483647.
    const std::string zoom = R"({"Command":"ZoomToModel","Executable":true,"Magnification":1.2,"Priority":2147483647})";
    const std::string clear = R"({"Command":"ClearHighlight","Executable":true})";
    struct Case
    {
        const char* label;
        std::string script;
        int version;
        std::vector<std::string> commands;
    };
    // The walk over CommandList skips elements that are not objects and names that are not
    // strings. It stops at the first object without "Command", so EndSection after it is never
    // read. Version is truncated toward zero (100.9 gives 100, -5.7 gives -5) and stays 0 when it
    // is not a number. A key of the wrong type keeps its default.
    const Case cases[] = {
        {"non-objects skipped", R"({"Version":3,"CommandList":[5,"x",{"Command":"ZoomToModel"}]})", 3, {zoom}},
        {"missing Command ends the walk",
         R"({"CommandList":[{"Command":"ClearHighlight"},{"Executable":false},{"Command":"EndSection"}]})", 0, {clear}},
        {"non-string name skipped", R"({"CommandList":[{"Command":7},{"Command":"ClearHighlight"}]})", 0, {clear}},
        {"names are exact",
         R"({"CommandList":[{"Command":"appendhighlightelements"},{"Command":"AppendHighLightElements"},
            {"Command":"ClearHighlight "},{"Command":"ClearHighlight"}]})",
         0, {clear}},
        {"Executable not a bool stays true",
         R"({"CommandList":[{"Command":"LoadModel","Executable":"no"}]})", 0,
         {R"({"Camera":[],"Command":"LoadModel","Executable":true,"Force":true,"PvxPath":""})"}},
        {"Executable false is kept", R"({"CommandList":[{"Command":"ClearHighlight","Executable":false}]})", 0,
         {R"({"Command":"ClearHighlight","Executable":false})"}},
        {"version truncated", R"({"Version":100.9,"CommandList":[]})", 100, {}},
        {"negative version", R"({"Version":-5.7})", -5, {}},
        {"version not a number", R"({"Version":"7","CommandList":[{"Command":"ClearHighlight"}]})", 0, {clear}},
        {"CommandList not an array", R"({"Version":2,"CommandList":{"Command":"ClearHighlight"}})", 2, {}},
        {"array root", R"([{"Command":"ClearHighlight"}])", 0, {}},
        {"not JSON", "Version: 3", 0, {}},
        {"empty text", "", 0, {}},
        {"a key of the wrong type keeps its default",
         R"({"CommandList":[{"Command":"ZoomToModel","Magnification":"2","Priority":1}]})", 0,
         {R"({"Command":"ZoomToModel","Executable":true,"Magnification":1.2,"Priority":1})"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const Document d = Read(c.script);
        EXPECT_EQ(d.version, c.version);
        EXPECT_EQ(d.commands, c.commands);
    }
}

TEST(ScriptDocument, EachNameCreatesItsClass)
{
    const Document d = Read(R"({"CommandList":[{"Command":"AppendHighlightElements"},{"Command":"ZoomToModel"},
        {"Command":"LoadModel"},{"Command":"SetViewDirection"}]})");
    EXPECT_EQ(d.classes, (std::vector<std::string>{ClassOf<PsZelkViewerAppendHighLightElementsCommand>(),
                                                   ClassOf<PsZelkViewerZoomToModelCommand>(),
                                                   ClassOf<PsZelkViewerLoadModelCommand>(),
                                                   ClassOf<PsZelkViewerSetViewDirectionCommand>()}));
    picojson::value v(picojson::object{});
    // CreateCommandFromJson gives null when the value is not an object or the name matches no
    // class exactly.
    EXPECT_EQ(CreateCommandFromJson("ZoomToModel", picojson::value(5.0)), nullptr);
    EXPECT_EQ(CreateCommandFromJson("ZoomToModelX", v), nullptr);
    std::unique_ptr<PsZelkViewerCommandBase> c(CreateCommandFromJson("ZoomToModel", v));
    ASSERT_NE(c, nullptr);
    // A ZoomToModel built from an empty object carries Priority 2147483647, read here through
    // PsZelkViewerAppendCommandBase.
    EXPECT_EQ(static_cast<PsZelkViewerAppendCommandBase*>(c.get())->Priority, 2147483647);
}

// Every leaf of a command's JSON changed to a value no default has: numbers
// grow by a different amount per key, booleans flip, texts name their key.
void Mutate(picojson::value& v, int& serial)
{
    // Only objects, numbers and booleans change; arrays and nulls fall through as they are.
    if (v.is<picojson::object>())
    {
        for (auto& kv : v.get<picojson::object>())
        {
            // The name is kept so the mutated object still selects the same class.
            if (kv.first == "Command")
                continue;
            if (kv.second.is<std::string>())
                kv.second = picojson::value(kv.first + "-text");
            else
                Mutate(kv.second, serial);
        }
    }
    else if (v.is<double>())
        v = picojson::value(v.get<double>() - 3 - serial++);
    else if (v.is<bool>())
        v = picojson::value(!v.get<bool>());
}

template <class T> void CheckRoundTrip(const char* name, int& checked)
{
    SCOPED_TRACE(name);
    Json::CJsonToStructDeserializer<T> reader;
    Json::CStructToJsonSerializer<T> writer;
    // A field registered for reading but not writing, or the reverse, shows up as a count mismatch
    // here.
    EXPECT_EQ(reader.FieldCount(), writer.FieldCount());

    // An object holding only "Command" yields an instance with every field at its default.
    picojson::value object(picojson::object{{"Command", picojson::value(std::string(name))}});
    std::unique_ptr<PsZelkViewerCommandBase> first(CreateCommandFromJson(name, object));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(typeid(*first), typeid(T));
    // Defaults written and read back.
    picojson::value defaults;
    ASSERT_TRUE(Json::ParseValue(first->ToJson(), defaults));
    std::unique_ptr<PsZelkViewerCommandBase> second(CreateCommandFromJson(name, defaults));
    EXPECT_EQ(second->ToJson(), first->ToJson());
    // Changed values survive the same trip, each in its own key.
    int serial = 0;
    picojson::value changed = defaults;
    Mutate(changed, serial);
    std::unique_ptr<PsZelkViewerCommandBase> third(CreateCommandFromJson(name, changed));
    // Each mutated value must come back under its own key with its new value. A field read from
    // one key and written to another, or not read at all, makes the texts differ.
    EXPECT_EQ(third->ToJson(), changed.serialize());
    picojson::value byName;
    // The by-name serializer must produce the same object as the command's own ToJson.
    ASSERT_TRUE(SerializeCommandByName(third.get(), byName));
    EXPECT_EQ(byName.serialize(), changed.serialize());
    // Every registered field shows in the written object (a dotted key as a nested member).
    size_t leaves = 0;
    // A nested object such as a Resource counts one leaf per member. An array counts as one,
    // whatever its length.
    for (const auto& kv : defaults.get<picojson::object>())
        leaves += kv.second.is<picojson::object>() ? kv.second.get<picojson::object>().size() : 1;
    EXPECT_EQ(leaves, writer.FieldCount());
    ++checked;
}

TEST(ScriptDocument, EveryClassReadsWhatItWrites)
{
    int checked = 0;
#define PS_CHECK(name, T) CheckRoundTrip<T>(name, checked);
    // PS_FOR_EACH_COMMAND calls CheckRoundTrip once per name and class pair. A failed ASSERT
    // inside returns before ++checked, so the total also drops below 27 when any class fails to
    // build or parse.
    PS_FOR_EACH_COMMAND(PS_CHECK)
#undef PS_CHECK
    EXPECT_EQ(checked, 27);
}

TEST(ScriptDocument, DefaultsAsWrittenForTheRunLog)
{
    struct Case
    {
        const char* command;
        const char* json;
    };
    // The exact default text each command writes. Resources nest Format and Path. Unset lists are
    // empty arrays. Sentinels stay as given, for example -1 in SetSectionState and Priority 0 or
    // 2147483647 depending on the command.
    const Case cases[] = {
        {"AppendHighlightPolylines",
         R"({"ColorRgbList":[],"ColorRgbListResource":{"Format":"","Path":""},"Command":"AppendHighlightPolylines","Executable":true,"IgnoreSection":true,"PointListList":[],"PointListListResource":{"Format":"","Path":""},"Priority":0,"Width":3,"Zoomable":true})"},
        {"SetSectionState",
         R"({"CapColorRgb":[],"Command":"SetSectionState","Executable":true,"IntersectionLineColorRgb":[],"IntersectionLineWeight":-1,"Priority":2147483647,"ShowCap":-1,"ShowIntersectionLine":-1,"ShowManipulator":-1,"ShowSectionPlane":-1,"SpecifyCapColor":-1})"},
        {"CaptureView", R"({"Command":"CaptureView","Executable":true,"Height":0,"ImageFilePath":"","Width":0})"},
        {"AppendHighlightText",
         R"({"ColorRgb":[],"Command":"AppendHighlightText","Executable":true,"Height":15,"Position":[],"Priority":0,"Text":"","Width":10,"Zoomable":true})"},
        {"SetVisibleElements",
         R"({"Command":"SetVisibleElements","ElemIdList":[],"Executable":true,"Priority":0,"Visible":true})"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        picojson::value object(picojson::object{{"Command", picojson::value(std::string(c.command))}});
        std::unique_ptr<PsZelkViewerCommandBase> command(CreateCommandFromJson(c.command, object));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->ToJson(), c.json);
    }
}

TEST(ScriptDocument, SerializeByNameNeedsTheExactName)
{
    PsZelkViewerZoomToModelCommand command;
    picojson::value out(7.0);
    command.Command = "zoomToModel";
    // The name must match exactly. On refusal the output value is left untouched (still 7), and a
    // null command is refused too.
    EXPECT_FALSE(SerializeCommandByName(&command, out));
    EXPECT_EQ(out.serialize(), "7");
    EXPECT_FALSE(SerializeCommandByName(nullptr, out));
    command.Command = "ZoomToModel";
    EXPECT_TRUE(SerializeCommandByName(&command, out));
    EXPECT_EQ(out.serialize(), R"({"Command":"ZoomToModel","Executable":true,"Magnification":1.2,"Priority":2147483647})");
    // The base class writes nothing.
    EXPECT_EQ(PsZelkViewerCommandBase().ToJson(), "");
}

TEST(ScriptDocument, ArgumentConversions)
{
    std::vector<DataPackVector3> points{{9, 9, 9, true}};
    // One point without three numbers fails the whole conversion and clears the output, which
    // started with one point.
    EXPECT_FALSE(ToPointArray({{1, 2, 3}, {4, 5}}, &points));
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(ToPointArray({}, &points));
    EXPECT_TRUE(points.empty());
    ASSERT_TRUE(ToPointArray({{1, 2, 3}, {4, 5, 6}}, &points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].z, 6);
    // Every converted point is marked valid.
    EXPECT_TRUE(points[1].valid);

    EXPECT_TRUE(IsMatrix4x4OrEmpty({}));
    EXPECT_FALSE(IsMatrix4x4OrEmpty({{1, 2, 3, 4}}));
    EXPECT_FALSE(IsMatrix4x4OrEmpty({{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3}}));
    DataPackMatrix4 m;
    m.m[0] = 42;
    EXPECT_FALSE(ToMatrix4x4({}, &m));
    EXPECT_EQ(m.m[0], 42);
    // Rows are laid out one after another: row r, column c lands in m[4*r + c]. An empty list is
    // refused by ToMatrix4x4 and leaves m untouched.
    ASSERT_TRUE(ToMatrix4x4({{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}}, &m));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(m.m[k], k);
}

} // namespace
