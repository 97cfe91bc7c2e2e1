// Single cases of the viewer vocabulary on the wire, beside the row walks of
// ViewerVocabulary_test.cpp: numeric kinds, the receiver's defaults and
// colours, optional keys, reply keys and their reading, the dispatch chain and
// the script length limit.
#include "ViewerLoopback.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

using namespace ptest;
using namespace vloop;

namespace {

// Each step reuses one request and only changes keys, so each refusal comes from the one key whose
// kind was just changed. ThrownCode gives the code the call threw; a kind mismatch throws code 0.
TEST(ViewerVocabulary, WrongNumericKindsAreRefused)
{
    // An int32 where a double is specified and a double where an int32 is.
    RecordingViewer viewer;
    DataPack reply;
    DataPack q;
    q.Set(L"$Command", ToValue(L"ZoomToModel"));
    q.Set(L"Magnification", ToValue(2));
    // Magnification is read as a double, so the int32 2 throws code 0 before ZoomToModel is
    // called.
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), 0);
    q.Set(L"$Command", ToValue(L"AppendHighlightText"));
    q.Set(L"Color", ToValue(Color{1}));
    q.Set(L"Position", ToValue(V(0, 0, 0)));
    q.Set(L"Text", ToValue(L"t"));
    q.Set(L"Width", ToValue(2));
    // Width as the int32 2 is refused just like Magnification, and nothing is recorded.
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), 0);
    q.Set(L"Width", ToValue(2.0));
    // With Width as the double 2.0 every key has its kind and the call goes through. That is the
    // one call that appears in Joined at the end, and nothing is thrown.
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), -1);
    // Starts an empty request, so the keys left over from AppendHighlightText are not carried into
    // SetShadingState.
    q.clear();
    q.Set(L"$Command", ToValue(L"SetShadingState"));
    q.Set(L"ShadingState", ToValue(2.0));
    // ShadingState must be an int32, so the double 2.0 throws code 0 and adds no call.
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), 0);
    // Only the accepted call is recorded. Width shows as d:2, and the receiver filled in the
    // trailing d:15 and b:1 for keys the request never sent.
    EXPECT_EQ(viewer.Joined(), "AppendHighlightText([i:1],v(0,0,0),s't',d:2,d:15,b:1)");
}

// Each request sends only its required keys, and the expected call spells out what the receiver
// supplies for the rest. For example, ZoomToModel with no Magnification is called with 1.2, and
// StartSection gets v(0,0,0) for its third vector.
TEST(ViewerVocabulary, ReceiverDefaults)
{
    const auto red = ToValue(Color{255, 0, 0});
    const auto threePoints = ToValue(PointList{V(1, 1, 1), V(2, 2, 2), V(3, 3, 3)});
    const auto twoLines = ToValue(PointLists{{V(1, 1, 1)}, {}});
    // One request, the semicolon-joined calls it must produce, and the code HandleCommand must
    // return.
    struct Case
    {
        DataPack request;
        std::string call;
        int result;
    } cases[] = {
        {Request(L"ZoomToModel", {}), "ZoomToModel(d:1.2)", 0},
        {Request(L"ZoomToHighlighted", {}), "ZoomToHighlighted(d:1.2)", 0},
        {Request(L"AppendHighlightArrow", {{L"Color", red}, {L"Start", ToValue(V(0, 0, 0))}, {L"End", ToValue(V(1, 1, 1))},
                                           {L"DoubleHeaded", ToValue(true)}}),
         "AppendHighlightArrow([i:255,i:0,i:0],v(0,0,0),v(1,1,1),b:1,b:0,d:-1,b:1)", 0},
        {Request(L"AppendHighlightText", {{L"Color", red}, {L"Position", ToValue(V(0, 0, 0))}, {L"Text", ToValue(L"t")}}),
         "AppendHighlightText([i:255,i:0,i:0],v(0,0,0),s't',d:10,d:15,b:1)", 0},
        {Request(L"AppendHighlightElements", {{L"Color", red}, {L"ElemIDs", ToValue(StringList{})}, {L"Contour", ToValue(false)}}),
         "AppendHighlightElements([i:255,i:0,i:0],[],b:0,b:1,null)", 0},
        {Request(L"AppendHighlightPoints", {{L"Points", threePoints}, {L"Color", red}, {L"Texts", ToValue(StringList{})}}),
         "AppendHighlightPoints([[i:255,i:0,i:0],[i:255,i:0,i:0],[i:255,i:0,i:0]],[v(1,1,1),v(2,2,2),v(3,3,3)],[],b:1)", 0},
        {Request(L"AppendHighlightPoints", {{L"Points", threePoints}, {L"Texts", ToValue(StringList{})}}),
         "AppendHighlightPoints([[],[],[]],[v(1,1,1),v(2,2,2),v(3,3,3)],[],b:1)", 0},
        // "Colors" is taken as given whatever its length; "Color" then serves for nothing.
        {Request(L"AppendHighlightPoints", {{L"Points", threePoints}, {L"Color", red}, {L"Colors", ToValue(ColorList{{1}})},
                                            {L"Texts", ToValue(StringList{L"a"})}}),
         "AppendHighlightPoints([[i:1]],[v(1,1,1),v(2,2,2),v(3,3,3)],[s'a'],b:1)", 0},
        {Request(L"AppendHighlightPolylines", {{L"PointsList", twoLines}, {L"Color", ToValue(Color{1})}, {L"Width", ToValue(2)}}),
         "AppendHighlightPolyline([i:1],[v(1,1,1)],i:2,b:1,b:1);AppendHighlightPolyline([i:1],[],i:2,b:1,b:1)", 0},
        {Request(L"AppendHighlightPolylines", {{L"PointsList", twoLines}, {L"Width", ToValue(2)}}),
         "AppendHighlightPolyline([],[v(1,1,1)],i:2,b:1,b:1);AppendHighlightPolyline([],[],i:2,b:1,b:1)", 0},
        {Request(L"AppendHighlightPolylines", {{L"PointsList", twoLines}, {L"Colors", ToValue(ColorList{{1}, {2}, {3}})},
                                               {L"Width", ToValue(2)}}),
         "", 900},
        {Request(L"AppendHighlightPolyline", {{L"Color", red}, {L"Points", ToValue(PointList{})}, {L"Width", ToValue(4)}}),
         "AppendHighlightPolyline([i:255,i:0,i:0],[],i:4,b:1,b:1)", 0},
        {Request(L"AppendHighlightCircle", {{L"Color", red}, {L"Center", ToValue(V(1, 2, 3))}, {L"Normal", ToValue(V(0, 0, 1))},
                                            {L"Radius", ToValue(2.5)}}),
         "AppendHighlightCircle([i:255,i:0,i:0],v(1,2,3),v(0,0,1),d:2.5,b:1)", 0},
        {Request(L"AppendHighlightRefElements", {{L"ElemIDs", ToValue(StringList{L"r"})}}),
         "AppendHighlightRefElements([s'r'],b:1)", 0},
        {Request(L"AppendHighlightPolygon", {{L"Colors", ToValue(ColorList{{1}})}, {L"Points", ToValue(PointList{V(1, 1, 1)})},
                                             {L"PointIndices", ToValue(IntList{0})}, {L"Texts", ToValue(StringList{})},
                                             {L"Normals", ToValue(PointList{V(0, 0, 1)})}}),
         "AppendHighlightPolygon([[i:1]],[v(1,1,1)],[v(0,0,1)],[i:0],[],b:1,null)", 0},
        {Request(L"CaptureView", {{L"ImgPath", ToValue(L"p")}}), "CaptureView(s'p',out,i:0,i:0)", 0},
        {Request(L"LoadModel", {{L"PvxPath", ToValue(L"p")}, {L"Force", ToValue(false)}}), "LoadModel(s'p',null,b:0)", 0},
        {Request(L"SetPairViewState", {{L"Synchronize", ToValue(1)}, {L"SingleView", ToValue(0)}, {L"Overlapping", ToValue(1)}}),
         "SetPairViewState(i:1,i:0,i:1,i:-1)", 0},
        {Request(L"StartSection", {{L"Position", ToValue(V(1, 2, 3))}, {L"Normal", ToValue(V(0, 0, 1))}}),
         "StartSection(v(1,2,3),v(0,0,1),v(0,0,0))", 0},
        {Request(L"SetSectionState", {}), "SetSectionState(i:-1,i:-1,i:-1,i:-1,i:-1,[],[],i:-1)", 0},
    };
    // Each case gets a fresh viewer, so Joined holds only that case's calls.
    for (auto& c : cases)
    {
        // Tags any failure with the request's contents, so the failing case can be told apart
        // among the rows.
        SCOPED_TRACE(Describe(c.request));
        RecordingViewer viewer;
        DataPack reply;
        // The 900 row expects an empty call list: two lines with three Colors are refused before
        // any AppendHighlightPolyline runs.
        EXPECT_EQ(viewer.HandleCommand(c.request, reply), c.result);
        EXPECT_EQ(viewer.Joined(), c.call);
    }
}

// A single Color is copied once per item when Colors is absent, and the size of that copy is
// bounded. Colors, when present, is passed on as given.
TEST(ViewerVocabulary, DefaultColorsOnlyWhenAbsentAndBounded)
{
    // 65,537 items of a 256-component colour would expand to more than 2^24
    // components: refused with 900 before anything is built or called.
    const PointLists manyLines(65537);
    const PointList manyPoints(65537, V(0, 0, 0));
    // One colour of 256 components, each 7. Only its length matters for the bound.
    const auto wideColor = ToValue(Color(256, 7));
    RecordingViewer viewer;
    DataPack reply;
    EXPECT_EQ(viewer.HandleCommand(Request(L"AppendHighlightPolylines", {{L"PointsList", ToValue(manyLines)},
                                                                         {L"Color", wideColor}, {L"Width", ToValue(1)}}),
                                   reply),
              900);
    EXPECT_EQ(viewer.HandleCommand(Request(L"AppendHighlightPoints", {{L"Points", ToValue(manyPoints)}, {L"Color", wideColor},
                                                                      {L"Texts", ToValue(StringList{})}}),
                                   reply),
              900);
    // Both refusals returned 900 without reaching the viewer, so no call was recorded.
    EXPECT_TRUE(viewer.calls.empty());

    // With "Colors" given, no default is needed, so the same sizes are served.
    struct Counting : RecordingViewer
    {
        // Stores only the two list sizes, so the 65,537-point call is checked without formatting
        // every entry.
        int AppendHighlightPoints(const ColorList& c, const PointList& p, const StringList&, bool) override
        {
            colors = c.size();
            points = p.size();
            return 0;
        }
        size_t colors = 0, points = 0;
    } counting;
    EXPECT_EQ(counting.HandleCommand(Request(L"AppendHighlightPoints", {{L"Points", ToValue(manyPoints)}, {L"Color", wideColor},
                                                                        {L"Colors", ToValue(ColorList{{1, 2, 3}})},
                                                                        {L"Texts", ToValue(StringList{})}}),
                                     reply),
              0);
    // The given Colors list of one entry is passed on unexpanded, even though Points has 65,537
    // entries and Color is also present.
    EXPECT_EQ(counting.colors, 1u);
    EXPECT_EQ(counting.points, 65537u);

    // The keys are still read in order, and a wrong kind is code 0 whatever is present.
    const auto onePoint = ToValue(PointList{V(1, 1, 1)});
    const auto texts = ToValue(StringList{});
    // Runs one request on the shared viewer and returns the code it throws.
    auto code = [&](const DataPack& q) { return ThrownCode([&] { viewer.HandleCommand(q, reply); }); };
    // Color has the wrong kind here. It is still refused with code 0, although Colors would have
    // made it unused.
    EXPECT_EQ(code(Request(L"AppendHighlightPoints",
                           {{L"Points", onePoint}, {L"Color", ToValue(1)}, {L"Colors", ToValue(ColorList{{1}})}, {L"Texts", texts}})),
              0);
    EXPECT_EQ(code(Request(L"AppendHighlightPoints", {{L"Points", onePoint}, {L"Colors", ToValue(Color{1})}, {L"Texts", texts}})), 0);
    EXPECT_EQ(code(Request(L"AppendHighlightPolylines", {{L"PointsList", ToValue(PointLists{{}})}, {L"Colors", ToValue(1)},
                                                        {L"Width", ToValue(1)}})),
              0);
    // Code 2 marks a missing key. Points is missing and Color has the wrong kind, so getting 2 and
    // not 0 shows Points is read before Color.
    EXPECT_EQ(code(Request(L"AppendHighlightPoints", {{L"Color", ToValue(1)}, {L"Texts", texts}})), 2);
    // None of the refused requests reached the viewer.
    EXPECT_TRUE(viewer.calls.empty());
}

// The large highlights read their lists into storage kept between commands: a
// shorter request after a longer one gets exactly its own entries, and a
// highlight sent while the viewer's operation is still running (here from
// inside it) neither sees nor changes the running one's lists.
TEST(ViewerVocabulary, HighlightListsAreEachRequestsOwnWhenKeptOrNested)
{
    // Builds a point list with one point (x,x,x) per value, so the expected calls are easy to
    // read.
    const auto points = [](std::initializer_list<double> xs) {
        PointList l;
        for (double x : xs)
            l.push_back(V(x, x, x));
        return ToValue(l);
    };
    // Three points, colours of three different lengths, and a first text longer than the others.
    // Any entry left behind by the earlier request would show up in the shorter request's call.
    const DataPack longer = Request(L"AppendHighlightPoints", {{L"Points", points({1, 2, 3})},
                                                               {L"Colors", ToValue(ColorList{{1, 2, 3}, {4}, {5, 6}})},
                                                               {L"Texts", ToValue(StringList{L"a text past the short form", L"b", L"c"})}});
    const DataPack shorter = Request(L"AppendHighlightPoints", {{L"Points", points({7})}, {L"Color", ToValue(Color{9})},
                                                                {L"Texts", ToValue(StringList{L"x"})}});
    const std::string longerCall =
        "AppendHighlightPoints([[i:1,i:2,i:3],[i:4],[i:5,i:6]],[v(1,1,1),v(2,2,2),v(3,3,3)],"
        "[s'a text past the short form',s'b',s'c'],b:1)";
    const std::string shorterCall = "AppendHighlightPoints([[i:9]],[v(7,7,7)],[s'x'],b:1)";

    RecordingViewer viewer;
    DataPack reply;
    // Alternating longer and shorter requests makes the kept storage both shrink and grow between
    // commands.
    for (const DataPack* q : {&longer, &shorter, &longer, &shorter})
        ASSERT_EQ(viewer.HandleCommand(*q, reply), 0);
    // Every call must match its own request exactly, whatever came before it.
    EXPECT_EQ(viewer.Joined(), longerCall + ";" + shorterCall + ";" + longerCall + ";" + shorterCall);

    // Handles a second request from inside the viewer's AppendHighlightPoints, while the outer
    // request's lists are still being used.
    struct Nesting : RecordingViewer
    {
        const DataPack* inner = nullptr;
        int AppendHighlightPoints(const ColorList& c, const PointList& p, const StringList& t, bool z) override
        {
            // std::exchange clears inner before the nested HandleCommand. The nested call then
            // finds nullptr and does not recurse again.
            if (const DataPack* q = std::exchange(inner, nullptr)) {
                DataPack r;
                EXPECT_EQ(HandleCommand(*q, r), 0);
            }
            // Records the outer call only after the nested one. That is why the expected order is
            // shorterCall first, and why the outer lists must still hold the longer request's
            // entries.
            return RecordingViewer::AppendHighlightPoints(c, p, t, z);
        }
    } nesting;
    nesting.inner = &shorter;
    ASSERT_EQ(nesting.HandleCommand(longer, reply), 0);
    // The outer call is unchanged after the nested request ran, so the two requests did not share
    // list storage.
    EXPECT_EQ(nesting.Joined(), shorterCall + ";" + longerCall);
}

// The codec takes a kind only from a type: a pointer or narrow string is no
// bool, and an optional key states its kind.
template <class T, class = void> struct CanPut : std::false_type {};
// This specialization matches only if Put(pack, key, value) is well formed and returns void,
// because it has to equal the primary template's default void.
template <class T>
struct CanPut<T, decltype(Put(std::declval<DataPack&>(), L"k", std::declval<const T&>()))> : std::true_type {};
template <class D, class = void> struct DeducesOptional : std::false_type {};
// The (void) cast accepts any return type. This is true only if Optional can be called with no
// explicit template argument, with its kind deduced from the default value.
template <class D>
struct DeducesOptional<D, decltype((void)Optional(std::declval<const DataPack&>(), L"k", std::declval<const D&>()))>
    : std::true_type {};
// A pointer would otherwise convert implicitly to bool. The assertion holds only if Put has no
// overload that such a pointer can reach.
static_assert(!CanPut<const DataPackMatrix4*>::value, "a matrix pointer is no bool");
static_assert(!CanPut<DataPackMatrix4*>::value, "a matrix pointer is no bool");
static_assert(!CanPut<const char*>::value, "a narrow string is no bool");
static_assert(!CanPut<char[4]>::value, "a narrow string literal is no bool");
static_assert(CanPut<bool>::value && CanPut<int32_t>::value && CanPut<double>::value, "");
static_assert(CanPut<const wchar_t*>::value && CanPut<DataPackMatrix4>::value && CanPut<StringList>::value, "");
// Int, double and bool defaults all fail to deduce, so every call must write out the kind, as
// Optional<double> below does.
static_assert(!DeducesOptional<int>::value && !DeducesOptional<double>::value && !DeducesOptional<bool>::value,
              "the kind of an optional key is written out");

TEST(ViewerVocabulary, OptionalKeysReadTheStatedKind)
{
    DataPack q = Request(L"ZoomToModel", {{L"Magnification", ToValue(2.5)}});
    // The key is present, so its 2.5 wins over the default 1.
    EXPECT_EQ(Optional<double>(q, L"Magnification", 1), 2.5);
    // The key is absent, so the default is returned as a double.
    EXPECT_EQ(Optional<double>(Request(L"ZoomToModel", {}), L"Magnification", 1), 1.0);
    // The key is present but holds a double, and asking for int32 throws code 0 instead of
    // converting.
    EXPECT_EQ(ThrownCode([&] { Optional<int32_t>(q, L"Magnification", 1); }), 0);
}

// With out.write false the viewer succeeds without touching its outputs. The reply then shows the
// values the receiver set up first: identity matrices, false, zero vectors, empty strings and 0.
TEST(ViewerVocabulary, ReplyKeysOnlyOnSuccessAndFromInitialisedOutputs)
{
    // Operations that succeed without touching their outputs.
    struct Case
    {
        const wchar_t* name;
        std::string reply;
    } cases[] = {
        {L"CaptureView", "Camera=m(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)"},
        {L"IsModelLoaded", "Loaded=b:0"},
        {L"GetSection", "Active=b:0 Normal=v(0,0,0) Position=v(0,0,0) RotateAxis=v(0,0,0)"},
        {L"GetCurrentDataInfo", "ComponentName=s'' DataVersion=s''"},
        {L"ReadValueFromPrivateStorage", "Value=s''"},
        {L"GetProperty", "Value=s''"},
        {L"NotifyBeforeChecking", "Stop=b:0"},
        {L"GetViewerType", "ViewerType=s''"},
        {L"GetModelviewProjectionMatrix",
         "ModelView=m(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1) Projection=m(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)"},
        {L"GetShadingState", "ShadingState=i:0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Narrow(c.name));
        // ImgPath and Key serve the commands that need them. The other commands ignore these extra
        // keys.
        DataPack q = Request(c.name, {{L"ImgPath", ToValue(L"p")}, {L"Key", ToValue(L"k")}});
        RecordingViewer viewer;
        viewer.out.write = false;
        DataPack reply;
        EXPECT_EQ(viewer.HandleCommand(q, reply), 0);
        EXPECT_EQ(Describe(reply), c.reply);

        RecordingViewer failing;
        // A non-zero result is passed back as it is, and the reply gets no keys at all.
        failing.result = 7;
        DataPack noReply;
        EXPECT_EQ(failing.HandleCommand(q, noReply), 7);
        EXPECT_TRUE(noReply.empty());
    }
}

// Names are matched exactly. An unknown name returns 0 with an empty reply and no call, while a
// missing or non-string command name throws.
TEST(ViewerVocabulary, DispatchChain)
{
    RecordingViewer viewer;
    DataPack reply;
    // Letter case counts: no handler of the chain knows these names.
    for (const wchar_t* name : {L"zoomToModel", L"ZoomToModeL", L"Nothing", L"", L"PlayScriptX"})
    {
        EXPECT_EQ(viewer.HandleCommand(Request(name, {}), reply), 0);
        EXPECT_TRUE(reply.empty());
    }
    EXPECT_TRUE(viewer.calls.empty());
    // Extra keys such as Extra on ClearDocument are ignored and do not stop the call.
    EXPECT_EQ(viewer.HandleCommand(Request(L"Highlight", {{L"IDs", ToValue(StringList{L"a"})}}), reply), 0);
    EXPECT_EQ(viewer.HandleCommand(Request(L"ClearDocument", {{L"Extra", ToValue(1)}}), reply), 0);
    EXPECT_EQ(viewer.Joined(), "Highlight([s'a']);ClearDocument()");

    DataPack noName;
    // With no $Command key the request throws 2, the missing-key code.
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(noName, reply); }), 2);
    DataPack intName;
    intName.Set(L"$Command", ToValue(3));
    // A $Command that is present but is an int32 throws 0, the wrong-kind code.
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(intName, reply); }), 0);
}

TEST(ViewerVocabulary, GraphicsAndCommonReceivingChecks)
{
    RecordingViewer viewer;
    DataPack reply;
    // IDs must be a string list. A single string throws 0, and so does an array with an int32
    // among the strings.
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"Highlight", {{L"IDs", ToValue(L"a")}}), reply); }), 0);
    DataPackValue mixed = DataPackValue::MakeArray(2);
    mixed.array.data[0] = ToValue(L"a");
    mixed.array.data[1] = ToValue(1);
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"Highlight", {{L"IDs", mixed}}), reply); }), 0);
    // Camera given as a vector is refused, and so is Visible as an int32. Leaving Visible out
    // gives 2.
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"SetCamera", {{L"Camera", ToValue(V(1, 2, 3))}}), reply); }), 0);
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"SetWindowVisibility", {{L"Visible", ToValue(1)}}), reply); }), 0);
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"SetWindowVisibility", {}), reply); }), 2);
    EXPECT_TRUE(viewer.calls.empty());
    // An empty message is still a valid string and is passed on.
    EXPECT_EQ(viewer.HandleCommand(Request(L"SetNotificationMessage", {{L"Message", ToValue(L"")}}), reply), 0);
    EXPECT_EQ(viewer.Joined(), "SetNotificationMessage(s'')");
}

TEST(ViewerVocabulary, OwnAppendHighlightPolylines)
{
    RecordingViewer viewer;
    const PointList line{V(1, 1, 1)};
    // Three colours for two lines is refused with 900 before any line is drawn. Empty colours and
    // empty lines draw nothing and return 0.
    EXPECT_EQ(viewer.AppendHighlightPolylines({{1}, {2}, {3}}, {line, line}, 1, true, true), 900);
    EXPECT_EQ(viewer.AppendHighlightPolylines({}, {}, 1, true, true), 0);
    EXPECT_TRUE(viewer.calls.empty());
    // The first failure ends the loop and is returned.
    viewer.result = -900;
    // With each per-line call failing, only the first line is drawn and its -900 is returned.
    EXPECT_EQ(viewer.AppendHighlightPolylines({{1}, {2}}, {line, line}, 1, false, false), -900);
    EXPECT_EQ(viewer.Joined(), "AppendHighlightPolyline([i:1],[v(1,1,1)],i:1,b:0,b:0)");
}

TEST(ViewerVocabulary, ReplyReading)
{
    // link.proxy sends through link.processor to link.viewer. editReply edits the reply before the
    // proxy reads it, so single keys can be removed or given the wrong kind.
    Link link;
    Outs o;
    // A missing key stops the reading: earlier outputs are written, later ones are not.
    link.processor.editReply = [](DataPack& r) { r.erase(L"Normal"); };
    // A missing reply key makes the getter return -9997. Keys read before it have already been
    // written to their outputs.
    EXPECT_EQ(link.proxy.GetSection(&o.active, &o.pos, &o.normal, &o.axis), -9997);
    EXPECT_TRUE(o.active);
    EXPECT_EQ(Describe(ToValue(o.pos)), "v(1,2,3)");
    // Normal and Axis stay invalid because reading stopped at Normal.
    EXPECT_FALSE(o.normal.valid);
    EXPECT_FALSE(o.axis.valid);

    // An output left out is not looked up.
    link.processor.editReply = [](DataPack& r) {
        r.erase(L"Active");
        r.erase(L"Position");
        r.erase(L"Normal");
    };
    // Only the axis output is requested, so the three removed keys are never looked up and the
    // call succeeds.
    EXPECT_EQ(link.proxy.GetSection(nullptr, nullptr, nullptr, &o.axis), 0);
    EXPECT_EQ(Describe(ToValue(o.axis)), "v(7,8,9)");
    link.processor.editReply = [](DataPack& r) { r.Set(L"Active", ToValue(1)); };
    // Active has the wrong kind, but with no outputs requested it is not read.
    EXPECT_EQ(link.proxy.GetSection(nullptr, nullptr, nullptr, nullptr), 0);
    // Once the active output is requested, the int32 Active throws code 0.
    EXPECT_EQ(ThrownCode([&] { link.proxy.GetSection(&o.active, nullptr, nullptr, nullptr); }), 0);

    link.processor.editReply = [](DataPack& r) { r.erase(L"DataVersion"); };
    EXPECT_EQ(link.proxy.GetCurrentDataInfo(o.s1, o.s2), -9997);
    EXPECT_EQ(o.s1, L"Comp");
    // ComponentName was written before the missing DataVersion stopped the reading, so s2 keeps
    // its earlier value.
    EXPECT_EQ(o.s2, L"old2");

    // Required reply keys are looked up and kind-checked also for a left-out output.
    link.processor.editReply = [](DataPack& r) { r.erase(L"Camera"); };
    // Camera is required even when the caller passes no camera output, so removing it still gives
    // -9997 and a wrong kind still throws.
    EXPECT_EQ(link.proxy.CaptureView(L"p", nullptr, 1, 1), -9997);
    link.processor.editReply = [](DataPack& r) { r.Set(L"Camera", ToValue(V(0, 0, 0))); };
    EXPECT_EQ(ThrownCode([&] { link.proxy.CaptureView(L"p", nullptr, 1, 1); }), 0);
    link.processor.editReply = [](DataPack& r) { r.Set(L"Loaded", ToValue(1)); };
    EXPECT_EQ(ThrownCode([&] { link.proxy.IsModelLoaded(nullptr); }), 0);
    link.processor.editReply = [](DataPack& r) { r.erase(L"Stop"); };
    EXPECT_EQ(link.proxy.NotifyBeforeChecking(nullptr), -9997);
    link.processor.editReply = [](DataPack& r) { r.Set(L"Stop", ToValue(1)); };
    EXPECT_EQ(ThrownCode([&] { link.proxy.NotifyBeforeChecking(&o.stop); }), 0);
    link.processor.editReply = [](DataPack& r) { r.Set(L"ShadingState", ToValue(1.0)); };
    EXPECT_EQ(ThrownCode([&] { link.proxy.GetShadingState(o.i); }), 0);
    link.processor.editReply = [](DataPack& r) { r.Set(L"Value", ToValue(StringList{})); };
    EXPECT_EQ(ThrownCode([&] { link.proxy.GetProperty(L"k", o.s1); }), 0);

    // A busy viewer's -999 reaches a getter as -9997.
    link.processor.editReply = nullptr;
    link.viewer.result = -999;
    // A failing viewer's reply carries no keys, as the earlier test shows. GetShadingState needs
    // ShadingState and so reports -9997, while GetSection with every output null reads no key and
    // returns the viewer's -999.
    EXPECT_EQ(link.proxy.GetShadingState(o.i), -9997);
    EXPECT_EQ(link.proxy.GetSection(nullptr, nullptr, nullptr, nullptr), -999);
}

TEST(ViewerVocabulary, ScriptLengthLimit)
{
    // The blob below ends with one added zero byte, so a script of n bytes takes n+1. The limit
    // falls where n+1 first exceeds 2147483647: 2147483646 fits and 2147483647 does not.
    EXPECT_TRUE(KPCZelkViewerCommandProxy::ScriptFitsBlob(0));
    EXPECT_TRUE(KPCZelkViewerCommandProxy::ScriptFitsBlob(2147483646u));
    EXPECT_FALSE(KPCZelkViewerCommandProxy::ScriptFitsBlob(2147483647u));
    // A size above the 32-bit range, 2^33, is refused as well, not wrapped around.
    EXPECT_FALSE(KPCZelkViewerCommandProxy::ScriptFitsBlob(size_t(1) << 33));

    // A zero byte inside the script travels whole.
    Link link;
    // The length-taking constructor keeps the embedded zero byte, which a C-string literal would
    // cut off after "a".
    EXPECT_EQ(link.proxy.PlayScript(std::string("a\0b", 3)), 0);
    // All three script bytes arrive, followed by the single added zero byte.
    EXPECT_EQ(Describe(link.processor.lastCommand), "$Command=s'PlayScript' PlayScriptUtf8=blob'a\\0b\\0'");
}

} // namespace
