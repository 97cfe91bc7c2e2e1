// Each command's checks and the viewer call it makes, and the list files.
#include "PsCommands.h"
#include "PsListFiles.h"
#include "PsTestSupport.h"
#include "ScopedHandle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using namespace pstest;

namespace {

// Runs one command object against a fresh recording viewer: "result|calls".
std::string Execute(const std::string& object)
{
    // Parses one command object, builds its class from its "Command" member and runs it against a
    // fresh ScriptViewer. The result is the return code, a bar, and the viewer's recorded calls. A
    // command that fails its checks shows as "900|" with no calls.
    picojson::value value;
    if (!Json::ParseValue(object, value) || !value.is<picojson::object>())
        return "bad test object";
    const picojson::value& name = value.get<picojson::object>().at("Command");
    std::unique_ptr<PsZelkViewerCommandBase> command(CreateCommandFromJson(name.get<std::string>(), value));
    if (!command)
        return "no command";
    ScriptViewer viewer;
    const int rc = command->Execute(viewer);
    return std::to_string(rc) + "|" + viewer.Joined();
}

std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }
// Encodes JSON text as MessagePack bytes with nlohmann, for list files in the binary format.
std::string MsgPack(const char* jsonText) { return Bytes(nlohmann::json::to_msgpack(nlohmann::json::parse(jsonText))); }

// A resource member naming a list file.
std::string Resource(const std::string& key, const std::string& path, const char* format)
{
    // Builds one resource member, "key":{"Path":...,"Format":...}, with the path passed through
    // JsonPath before it goes between the quotes.
    return "\"" + key + "\":{\"Path\":\"" + JsonPath(path) + "\",\"Format\":\"" + format + "\"}";
}

const std::string kId = "m(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)";

TEST(ScriptCommands, ExecuteCallsTheViewerOrAnswers900)
{
    // In the recorded calls, i:, d:, b: and s'' mark int, double, bool and text arguments. v() is
    // a point, m() a 16-number matrix, null an absent matrix, and [] a list.
    const std::string red = "[i:255,i:0,i:0]";
    struct Case
    {
        const char* object;
        // Lists are fitted to the points. A single colour is repeated once per point (three points
        // give three reds; no points give none). Two or more colours pass as given. Missing texts
        // become one empty text per point unless a TextList is given. A polygon normal of two
        // numbers empties NormalList instead of failing.
        std::string expected;
    };
    // Argument checks run before any viewer call, so a failing check returns 900 and records
    // nothing. Points and normals need three numbers each. Camera, ModelView and Projection need
    // sixteen, and SetModelviewProjectionMatrix needs both. An ArrangementMatrix must be empty
    // (passed as null) or four rows of four. AppendHighlightText without a Position fails. Colour
    // lists and SetSectionState colours have no length check.
    const Case cases[] = {
        // Defaults.
        {R"({"Command":"AppendHighlightArrow","Start":[0,0,0],"End":[1,2,3]})",
         "0|AppendHighlightArrow([],v(0,0,0),v(1,2,3),b:0,b:0,d:-1,b:1)"},
        {R"({"Command":"AppendHighlightText","Position":[1,2,3],"ColorRgb":[255,0,0],"Text":"t\u00e9"})",
         "0|AppendHighlightText(" + red + ",v(1,2,3),s't\\u00e9',d:10,d:15,b:1)"},
        {R"({"Command":"AppendHighlightCircle","Center":[0,0,0],"Normal":[0,0,1]})",
         "0|AppendHighlightCircle([],v(0,0,0),v(0,0,1),d:1,b:1)"},
        {R"({"Command":"AppendHighlightPolylines","PointListList":[[[0,0,0],[1,1,1]]]})",
         "0|AppendHighlightPolylines([],[[v(0,0,0),v(1,1,1)]],i:3,b:1,b:1)"},
        {R"({"Command":"LoadModel","PvxPath":"a.pvx"})", "0|LoadModel(s'a.pvx',null,b:1)"},
        {R"({"Command":"CaptureView"})", "0|CaptureView(s'',null,i:0,i:0)"},
        {R"({"Command":"ZoomToModel"})", "0|ZoomToModel(d:1.2)"},
        {R"({"Command":"ZoomToHighlighted","Magnification":3})", "0|ZoomToHighlighted(d:3)"},
        {R"({"Command":"SetShadingState"})", "0|SetShadingState(i:2)"},
        {R"({"Command":"SetSectionState"})", "0|SetSectionState(i:-1,i:-1,i:-1,i:-1,i:-1,[],[],i:-1)"},
        {R"({"Command":"SetPairViewState","Synchronize":1})", "0|SetPairViewState(i:1,i:-1,i:-1,i:-1)"},
        {R"({"Command":"StartSection","Position":[1,2,3],"Normal":[0,0,1]})",
         "0|StartSection(v(1,2,3),v(0,0,1),v(0,0,0))"},
        {R"({"Command":"SetVisibleElements","ElemIdList":["a"]})", "0|SetVisibleElements([s'a'],b:1)"},
        {R"({"Command":"AppendHighlightElements","ElemIdList":["e1"],"ColorRgb":[1,2,3]})",
         "0|AppendHighlightElements([i:1,i:2,i:3],[s'e1'],b:0,b:1,null)"},
        {R"({"Command":"AppendHighlightRefElements","ElemIdList":["r"],"Zoomable":false})",
         "0|AppendHighlightRefElements([s'r'],b:0)"},
        {R"({"Command":"StartPairView","ApplicationName":"app","PvxPath":"b.pvx"})",
         "0|StartPairView(s'app',s'b.pvx')"},
        {R"({"Command":"AppendModel","PvxPath":"c.pvx"})", "0|AppendModel(s'c.pvx')"},
        {R"({"Command":"ClearHighlight"})", "0|ClearHighlight()"},
        {R"({"Command":"ClearHighlightNonElements"})", "0|ClearHighlightNonElements()"},
        {R"({"Command":"DisplayOnlyAroundHighlighted"})", "0|DisplayOnlyAroundHighlighted()"},
        {R"({"Command":"EndSection"})", "0|EndSection()"},
        {R"({"Command":"EndPairView"})", "0|EndPairView()"},
        // Shape checks, in order.
        {R"({"Command":"AppendHighlightArrow","Start":[0,0,0]})", "900|"},
        {R"({"Command":"AppendHighlightArrow","Start":[0,0,0,0],"End":[1,1,1]})", "900|"},
        {R"({"Command":"AppendHighlightCircle","Center":[0,0,0],"Normal":[0,1]})", "900|"},
        {R"({"Command":"AppendHighlightText"})", "900|"},
        {R"({"Command":"LoadModel","Camera":[1,2,3,4,5,6,7,8,9,10,11,12]})", "900|"},
        {R"({"Command":"SetModelviewProjectionMatrix","ModelView":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})", "900|"},
        {R"({"Command":"SetModelviewProjectionMatrix"})", "900|"},
        {R"({"Command":"StartSection","Position":[1,2,3],"Normal":[0,0,1],"RotateAxis":[0,1]})", "900|"},
        {R"({"Command":"SetViewDirection","ViewPos":[0,0,0],"ViewDir":[0,0,1],"ViewUp":[0,1]})", "900|"},
        {R"({"Command":"RemoveHighlightElements","ArrangementMatrix":[[1,0,0,0],[0,1,0,0],[0,0,1,0]]})", "900|"},
        {R"({"Command":"AppendHighlightElements","ArrangementMatrix":[[1,2,3,4]]})", "900|"},
        {R"({"Command":"AppendHighlightPolygon","PointList":[[0,0,0],[1,0,0],[0,1,0]],"ArrangementMatrix":[[1]]})",
         "900|"},
        {R"({"Command":"AppendHighlightPolygon","PointList":[[0,0,0],[1,0]]})", "900|"},
        {R"({"Command":"AppendHighlightPoints","PointList":[[0,0]]})", "900|"},
        {R"({"Command":"AppendHighlightPolylines","PointListList":[[[0,0,0]],[[1,1]]]})", "900|"},
        // Matrices in element order.
        {R"({"Command":"LoadModel","PvxPath":"a","Camera":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15],"Force":false})",
         "0|LoadModel(s'a',m(0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15),b:0)"},
        {R"({"Command":"SetModelviewProjectionMatrix","ModelView":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15],
            "Projection":[15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0]})",
         "0|SetModelviewProjectionMatrix(m(0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15),"
         "m(15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0))"},
        {R"({"Command":"RemoveHighlightElements","ElemIdList":["x"],
            "ArrangementMatrix":[[0,1,2,3],[4,5,6,7],[8,9,10,11],[12,13,14,15]]})",
         "0|RemoveHighlightElements([s'x'],m(0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15))"},
        {R"({"Command":"RemoveHighlightElements","ElemIdList":["x"],"ArrangementMatrix":[]})",
         "0|RemoveHighlightElements([s'x'],null)"},
        // Colours repeated, texts filled.
        {R"({"Command":"AppendHighlightPoints","PointList":[[0,0,0],[1,0,0],[2,0,0]],"ColorRgbList":[[255,0,0]]})",
         "0|AppendHighlightPoints([" + red + "," + red + "," + red +
             "],[v(0,0,0),v(1,0,0),v(2,0,0)],[s'',s'',s''],b:1)"},
        {R"({"Command":"AppendHighlightPoints","PointList":[[0,0,0],[1,0,0],[2,0,0]],
            "ColorRgbList":[[1,1,1],[2,2,2]],"TextList":["only"]})",
         "0|AppendHighlightPoints([[i:1,i:1,i:1],[i:2,i:2,i:2]],[v(0,0,0),v(1,0,0),v(2,0,0)],[s'only'],b:1)"},
        {R"({"Command":"AppendHighlightPoints","PointList":[],"ColorRgbList":[[255,0,0]]})",
         "0|AppendHighlightPoints([],[],[],b:1)"},
        {R"({"Command":"AppendHighlightPoints","PointList":[],"ColorRgbList":[[1],[2]]})",
         "0|AppendHighlightPoints([[i:1],[i:2]],[],[],b:1)"},
        {R"({"Command":"AppendHighlightPolylines","PointListList":[[[0,0,0]],[[1,1,1]]],"ColorRgbList":[[9,9,9]],
            "Width":5,"IgnoreSection":false})",
         "0|AppendHighlightPolylines([[i:9,i:9,i:9],[i:9,i:9,i:9]],[[v(0,0,0)],[v(1,1,1)]],i:5,b:1,b:0)"},
        {R"({"Command":"AppendHighlightPolygon","PointList":[[0,0,0],[1,0,0]],"NormalList":[[0,0]],
            "PointIndexList":[1,0],"ColorRgbList":[[7,7,7]]})",
         "0|AppendHighlightPolygon([[i:7,i:7,i:7],[i:7,i:7,i:7]],[v(0,0,0),v(1,0,0)],[],[i:1,i:0],[s'',s''],b:1,null)"},
        {R"({"Command":"SetSectionState","CapColorRgb":[1],"IntersectionLineColorRgb":[1,2,3,4],"ShowCap":1})",
         "0|SetSectionState(i:-1,i:-1,i:1,i:-1,i:-1,[i:1],[i:1,i:2,i:3,i:4],i:-1)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.object);
        EXPECT_EQ(Execute(c.object), c.expected);
    }
}

TEST(ScriptCommands, ViewerResultsComeBackUnchanged)
{
    // The code the viewer returns passes through unchanged, including 900 and negative values. A
    // viewer returning 900 therefore looks the same as a failed check.
    for (int code : {-999, -900, -1, 900, 5})
    {
        picojson::value v(picojson::object{{"Command", picojson::value(std::string("ZoomToModel"))}});
        std::unique_ptr<PsZelkViewerCommandBase> command(CreateCommandFromJson("ZoomToModel", v));
        ScriptViewer viewer;
        // rules maps a viewer call name to the code the recording viewer returns for it.
        viewer.rules = {{"ZoomToModel", code}};
        EXPECT_EQ(command->Execute(viewer), code);
    }
}

TEST(ScriptCommands, ListFilesReplaceInlineLists)
{
    // A byte-order mark and CR LF line ends are accepted in a JSON list file.
    const std::string points = WriteTestFile("points.json", "\xEF\xBB\xBF[[1,2,3],\r\n[4,5,6]]\r\n");
    const std::string pointsPack = WriteTestFile("points.msgpack", MsgPack("[[7,8,9]]"));
    const std::string shortPoint = WriteTestFile("short.json", "[[1,2]]");
    const std::string colors = WriteTestFile("colors.msgpack", MsgPack("[[255,0,0]]"));
    const std::string texts = WriteTestFile("texts.json", "[\"a\",\"\xC3\xA9\"]");
    const std::string lines = WriteTestFile("lines.json", "[[[0,0,0],[1,1,1]],[[2,2]]]");
    const std::string indices = WriteTestFile("indices.json", "[2,1,0]");
    const std::string normals = WriteTestFile("normals.json", "[[0,0,1],[0,0,1]]");

    struct Case
    {
        const char* label;
        std::string object;
        std::string expected;
    };
    // A loaded file list replaces the inline list; one that fails to load leaves the inline list
    // in place. Failures include a file point of two numbers, a format not spelled exactly "JSON"
    // or "MessagePack", and a missing file. Polylines differ: a bad line in the file leaves no
    // polylines at all, and the command still returns 0. File colours are repeated per point like
    // inline ones, and UTF-8 texts arrive as wide text.
    const Case cases[] = {
        {"points, colours and texts from files",
         "{\"Command\":\"AppendHighlightPoints\",\"PointList\":[[9,9,9]]," + Resource("PointListResource", points, "JSON") +
             "," + Resource("ColorRgbListResource", colors, "MessagePack") + "," +
             Resource("TextListResource", texts, "JSON") + "}",
         "0|AppendHighlightPoints([[i:255,i:0,i:0],[i:255,i:0,i:0]],[v(1,2,3),v(4,5,6)],[s'a',s'\\u00e9'],b:1)"},
        {"MessagePack points",
         "{\"Command\":\"AppendHighlightPoints\"," + Resource("PointListResource", pointsPack, "MessagePack") + "}",
         "0|AppendHighlightPoints([],[v(7,8,9)],[s''],b:1)"},
        {"a file point of two numbers falls back to the inline point",
         "{\"Command\":\"AppendHighlightPoints\",\"PointList\":[[1,2,3]]," +
             Resource("PointListResource", shortPoint, "JSON") + "}",
         "0|AppendHighlightPoints([],[v(1,2,3)],[s''],b:1)"},
        {"lower-case format is not loaded",
         "{\"Command\":\"AppendHighlightPoints\",\"PointList\":[[1,1,1]]," +
             Resource("PointListResource", points, "json") + "}",
         "0|AppendHighlightPoints([],[v(1,1,1)],[s''],b:1)"},
        {"a missing file is not loaded",
         "{\"Command\":\"AppendHighlightPoints\",\"PointList\":[[1,1,1]]," +
             Resource("PointListResource", TempDir() + "missing.json", "JSON") + "}",
         "0|AppendHighlightPoints([],[v(1,1,1)],[s''],b:1)"},
        {"a bad polyline in a file leaves none, without 900",
         "{\"Command\":\"AppendHighlightPolylines\",\"PointListList\":[[[5,5,5]]]," +
             Resource("PointListListResource", lines, "JSON") + "}",
         "0|AppendHighlightPolylines([],[],i:3,b:1,b:1)"},
        {"polygon lists from files",
         "{\"Command\":\"AppendHighlightPolygon\",\"PointList\":[[0,0,0],[1,0,0],[0,1,0]]," +
             Resource("PointIndexListResource", indices, "JSON") + "," +
             Resource("NormalListResource", normals, "JSON") + "}",
         "0|AppendHighlightPolygon([],[v(0,0,0),v(1,0,0),v(0,1,0)],[v(0,0,1),v(0,0,1)],[i:2,i:1,i:0],[s'',s'',s''],"
         "b:1,null)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Execute(c.object), c.expected);
    }
}

// Loads `bytes` as a list file of the given format into `out`.
template <class List> bool Load(const std::string& bytes, const char* format, List& out)
{
    const std::string path = WriteTestFile("list.bin", bytes);
    return LoadListResource(path, format, out);
}

TEST(ListFiles, WhatLoadsAndWhatDoesNot)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        const char* format;
        bool loaded;
        std::vector<std::vector<double>> rows;
    };
    // Loading needs the whole file to be exactly one non-empty array, with nothing after it.
    // Comments, a second value, one extra MessagePack byte, a truncated pack, JSON bytes read as
    // MessagePack, or an empty format all refuse. For number rows every element must be a number:
    // strings and booleans refuse even after the first row.
    const Case cases[] = {
        {"two points", "[[1,2,3],[4,5,6]]", "JSON", true, {{1, 2, 3}, {4, 5, 6}}},
        {"BOM and CR LF", "\xEF\xBB\xBF[[1,2,3],\r\n [4,5,6]]\r\n", "JSON", true, {{1, 2, 3}, {4, 5, 6}}},
        {"no final line break", "[[1,2]]", "JSON", true, {{1, 2}}},
        {"comment", "[[1,2,3]] // points", "JSON", false, {}},
        {"second value", "[[1,2,3]] [[4,5,6]]", "JSON", false, {}},
        {"empty array", "[]", "JSON", false, {}},
        {"empty object", "{}", "JSON", false, {}},
        {"object", "{\"a\":[1]}", "JSON", false, {}},
        {"number", "5", "JSON", false, {}},
        {"null", "null", "JSON", false, {}},
        {"empty file", "", "JSON", false, {}},
        {"a string after the first point", "[[1,2,3],[4,\"x\",6]]", "JSON", false, {}},
        {"first element not a number", "[[\"1\",2,3]]", "JSON", false, {}},
        {"bool element", "[[1,2,3],[true,0,0]]", "JSON", false, {}},
        {"MessagePack", MsgPack("[[1,2,3],[4.5,5,6]]"), "MessagePack", true, {{1, 2, 3}, {4.5, 5, 6}}},
        {"MessagePack with a byte more", MsgPack("[[1,2,3]]") + "\x01", "MessagePack", false, {}},
        {"MessagePack truncated", MsgPack("[[1,2,3]]").substr(0, 3), "MessagePack", false, {}},
        {"JSON text read as MessagePack", "[[1,2,3]]", "MessagePack", false, {}},
        {"no format", "[[1,2,3]]", "", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Starts non-empty to show that a refused load leaves rows empty rather than keeping old
        // content.
        PsNumberRows rows{{42}};
        EXPECT_EQ(Load(c.bytes, c.format, rows), c.loaded);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(ListFiles, FirstElementRulesAndElementConversion)
{
    PsColorList colors;
    // 0.5 after the first element is truncated to 0. A first element with a fraction, as in 1.5,
    // refuses the file; the same rule holds for indices below.
    EXPECT_TRUE(Load("[[255,0.5,0]]", "JSON", colors));
    EXPECT_EQ(colors, (PsColorList{{255, 0, 0}}));
    EXPECT_FALSE(Load("[[1.5,0,0]]", "JSON", colors));
    EXPECT_FALSE(Load("[[255,0,0],[0,\"x\",0]]", "JSON", colors));
    // Integers as the binding reads them: toward zero, stopped at the 32-bit limits.
    EXPECT_TRUE(Load("[[1,1e300,-1e300,4294967296,-2.9,2147483648,-2147483649]]", "JSON", colors));
    EXPECT_EQ(colors, (PsColorList{{1, 2147483647, -2147483647 - 1, 2147483647, -2, 2147483647, -2147483647 - 1}}));
    EXPECT_TRUE(Load(MsgPack("[[1,18446744073709551615,-9223372036854775808]]"), "MessagePack", colors));
    // The 64-bit extremes from MessagePack stop at the same 32-bit limits.
    EXPECT_EQ(colors, (PsColorList{{1, 2147483647, -2147483647 - 1}}));
    // A NaN from MessagePack has no integer value.
    nlohmann::json nanList = {{1, std::nan("")}};
    EXPECT_FALSE(Load(Bytes(nlohmann::json::to_msgpack(nanList)), "MessagePack", colors));

    PsIndexList indices;
    EXPECT_TRUE(Load("[3,2.7,-1]", "JSON", indices));
    EXPECT_EQ(indices, (PsIndexList{3, 2, -1}));
    EXPECT_FALSE(Load("[2.5,1]", "JSON", indices));

    PsTextList texts;
    EXPECT_TRUE(Load("[\"a\",\"\xC3\xA9\"]", "JSON", texts));
    // Texts are converted from UTF-8 to wide strings.
    EXPECT_EQ(texts, (PsTextList{L"a", L"\u00e9"}));
    EXPECT_FALSE(Load("[1,2]", "JSON", texts));

    PsPolylineList lines;
    EXPECT_TRUE(Load("[[]]", "JSON", lines));
    // An empty inner line is allowed. A line holding texts, or plain numbers in place of points,
    // refuses the file.
    EXPECT_EQ(lines, (PsPolylineList{{}}));
    EXPECT_FALSE(Load("[[[\"a\"]]]", "JSON", lines));
    EXPECT_FALSE(Load("[[1,2,3]]", "JSON", lines));
}

TEST(ListFiles, DeepNestingIsRefusedWithoutRecursion)
{
    // 50,000 levels: the MessagePack reader would recurse once per level.
    std::string deep(50000, '\x91');   // fixarray of one element, nested
    deep += '\x01';
    PsNumberRows rows;
    EXPECT_FALSE(Load(deep, "MessagePack", rows));
    // Refused without recursing per level. The same depth of bracket pairs is refused for JSON.
    EXPECT_FALSE(Load(std::string(50000, '[') + std::string(50000, ']'), "JSON", rows));
    // The binding's limit: 100 levels decode (then fail the points rule), 101 do not.
    PsNumberRows decoded{{1}};
    const std::string at100 = WriteTestFile("deep100.json", std::string(100, '[') + std::string(100, ']'));
    const std::string at101 = WriteTestFile("deep101.json", std::string(101, '[') + std::string(101, ']'));
    // 100 nested levels decode, so LoadArrayFile reports success but leaves no rows, since no row
    // holds numbers.
    EXPECT_TRUE(LoadArrayFile(at100, "JSON", decoded));
    EXPECT_TRUE(decoded.empty());
    EXPECT_FALSE(LoadArrayFile(at101, "JSON", decoded));
    // 99 one-element arrays around an empty array (0x90) make 100 levels. One more 0x91 makes 101,
    // which is refused.
    const std::string pack100 = WriteTestFile("deep100.msgpack", std::string(99, '\x91') + '\x90');
    const std::string pack101 = WriteTestFile("deep101.msgpack", std::string(100, '\x91') + '\x90');
    EXPECT_TRUE(LoadArrayFile(pack100, "MessagePack", decoded));
    EXPECT_FALSE(LoadArrayFile(pack101, "MessagePack", decoded));
}

TEST(ListFiles, OnlyDiskFilesAreRead)
{
    PsNumberRows rows;
    // A device or a pipe would block the viewer's thread or never end.
    for (const char* path : {"CON", "NUL", "\\\\.\\pipe\\playscript_no_such_pipe", "CONIN$"})
    {
        SCOPED_TRACE(path);
        // Device names and a pipe path are refused by name before any open is tried, so nothing
        // blocks.
        EXPECT_FALSE(LoadListResource(path, "JSON", rows));
    }
    // A pipe that exists and has a server.
    const std::string name = "\\\\.\\pipe\\playscript_list_" + std::to_string(GetCurrentProcessId());
    {
        // The server end keeps the pipe in existence until the block closes, so the refusal comes
        // from the opened object not being a disk file.
        const ScopedHandle server(
            CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr));
        ASSERT_TRUE(server);
        EXPECT_FALSE(LoadListResource(name, "JSON", rows));
    }
    // A folder is no file either.
    EXPECT_FALSE(LoadListResource(TempDir(), "JSON", rows));
    std::string text;
    EXPECT_FALSE(ReadFileText("", text));
}

TEST(ListFiles, TextIsReadAsLinesEndingInLineFeeds)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        bool read;
        std::string text;
    };
    // The result is the file split into lines, each ending in a single LF. A byte-order mark is
    // dropped only at the very start, Ctrl-Z ends the text, and a final LF is added when missing.
    // Only a CR directly before an LF is removed, so in "a\rb\r\r\n" the earlier CRs stay. A mark
    // alone reads as one empty line.
    const Case cases[] = {
        {"CR LF and a byte-order mark", "\xEF\xBB\xBF" "a\r\nb\r\n", true, "a\nb\n"},
        {"no final line break", "a\nb", true, "a\nb\n"},
        {"empty lines stay", "a\n\n", true, "a\n\n"},
        {"a lone CR stays", "a\rb\r\r\n", true, "a\rb\r\n"},
        {"Ctrl-Z ends the text", "a\n\x1a" "b\n", true, "a\n"},
        {"a byte-order mark alone is one empty line", "\xEF\xBB\xBF", true, "\n"},
        {"a mark later is kept", "a\n\xEF\xBB\xBF" "b", true, "a\n\xEF\xBB\xBF" "b\n"},
        {"empty file", "", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Starts non-empty so the empty-file case shows the text is cleared even when reading
        // fails.
        std::string text = "old";
        EXPECT_EQ(ReadFileText(WriteTestFile("text.txt", c.bytes), text), c.read);
        EXPECT_EQ(text, c.text);
    }
}

} // namespace
