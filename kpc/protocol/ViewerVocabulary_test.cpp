// Every viewer, graphics-viewer and common command from the console's proxy
// through the byte form to the viewer-side dispatcher and back.
#include "ProtocolTestSupport.h"
#include "KPCZelkViewerCommandProxy.h"
#include "KPCCommonVocabulary.h"
#include "KPCGraphicsViewerVocabulary.h"
#include "KPCZelkViewerVocabulary.h"
#include "VocabularyTableChecks.h"

#include <gtest/gtest.h>

#include <set>

using namespace ptest;

namespace {

class TestViewerProxy : public KPCZelkViewerCommandProxy
{
public:
    std::wstring GetAppId() override { return L"ZelkViewer"; }
};

// Outputs a sender writes into, filled with sentinels first.
struct Outs
{
    DataPackMatrix4 camera = Mat(-1), m1 = Mat(-2), m2 = Mat(-3);
    bool loaded = false, active = false, stop = false;
    DataPackVector3 pos = V(-1, -1, -1, false), normal = V(-1, -1, -1, false), axis = V(-1, -1, -1, false);
    std::wstring s1 = L"old1", s2 = L"old2";
    int32_t i = -77;
};

struct Row
{
    const char* label;
    std::function<int(KPCZelkViewerCommandProxy&, Outs&)> send;
    std::string wire;   // request keys besides "$Command", any order
    std::string call;   // the operation calls the viewer saw, ';'-separated
    bool readsReply;    // the sender reads reply keys back
    std::function<void(const Outs&)> check;  // outputs after a successful answer
};

const ViewerOutputs kOut;

std::vector<Row> Rows()
{
    const auto cam = Mat(1);
    return {
        {"StartAppendHighlight", [](auto& p, auto&) { return p.StartAppendHighlight(); }, "", "StartAppendHighlight()", false, nullptr},
        {"EndAppendHighlight", [](auto& p, auto&) { return p.EndAppendHighlight(); }, "", "EndAppendHighlight()", false, nullptr},
        {"AppendHighlightElements",
         [](auto& p, auto&) { return p.AppendHighlightElements({1, 2, 3}, {L"a", L"b"}, true, false, nullptr); },
         "Color=[i:1,i:2,i:3] ElemIDs=[s'a',s'b'] Contour=b:1 Zoomable=b:0",
         "AppendHighlightElements([i:1,i:2,i:3],[s'a',s'b'],b:1,b:0,null)", false, nullptr},
        {"AppendHighlightElements+matrix",
         [cam](auto& p, auto&) { return p.AppendHighlightElements({1}, {L"a"}, false, true, &cam); },
         "Color=[i:1] ElemIDs=[s'a'] Contour=b:0 Zoomable=b:1 ArrangementMatrix=" + MatS(1),
         "AppendHighlightElements([i:1],[s'a'],b:0,b:1," + MatS(1) + ")", false, nullptr},
        {"AppendHighlightRefElements", [](auto& p, auto&) { return p.AppendHighlightRefElements({L"a"}, false); },
         "ElemIDs=[s'a'] Zoomable=b:0", "AppendHighlightRefElements([s'a'],b:0)", false, nullptr},
        {"RemoveHighlightElements", [](auto& p, auto&) { return p.RemoveHighlightElements({}, nullptr); },
         "ElemIDs=[]", "RemoveHighlightElements([],null)", false, nullptr},
        {"RemoveHighlightElements+matrix", [cam](auto& p, auto&) { return p.RemoveHighlightElements({L"x"}, &cam); },
         "ElemIDs=[s'x'] ArrangementMatrix=" + MatS(1), "RemoveHighlightElements([s'x']," + MatS(1) + ")", false, nullptr},
        {"AppendHighlightArrow",
         [](auto& p, auto&) { return p.AppendHighlightArrow({255, 0, 0}, V(1, 2, 3), V(4, 5, 6), true, false, -2.5, false); },
         "Color=[i:255,i:0,i:0] Start=v(1,2,3) End=v(4,5,6) DoubleHeaded=b:1 ReverseHead=b:0 HeadLength=d:-2.5 Zoomable=b:0",
         "AppendHighlightArrow([i:255,i:0,i:0],v(1,2,3),v(4,5,6),b:1,b:0,d:-2.5,b:0)", false, nullptr},
        {"AppendHighlightCircle",
         [](auto& p, auto&) { return p.AppendHighlightCircle({1}, V(1, 2, 3), V(0, 0, 1), 4.5, true); },
         "Color=[i:1] Center=v(1,2,3) Normal=v(0,0,1) Radius=d:4.5 Zoomable=b:1",
         "AppendHighlightCircle([i:1],v(1,2,3),v(0,0,1),d:4.5,b:1)", false, nullptr},
        {"AppendHighlightText",
         [](auto& p, auto&) { return p.AppendHighlightText({1}, V(1, 2, 3, false), L"hi", 2, 1, false); },
         "Color=[i:1] Position=v(1,2,3) Text=s'hi' Width=d:2 Height=d:1 Zoomable=b:0",
         "AppendHighlightText([i:1],v(1,2,3),s'hi',d:2,d:1,b:0)", false, nullptr},
        {"AppendHighlightPoints",
         [](auto& p, auto&) { return p.AppendHighlightPoints({{1, 2, 3}}, {V(1, 2, 3), V(4, 5, 6)}, {L"p", L"q"}, true); },
         "Colors=[[i:1,i:2,i:3]] Points=[v(1,2,3),v(4,5,6)] Texts=[s'p',s'q'] Zoomable=b:1",
         "AppendHighlightPoints([[i:1,i:2,i:3]],[v(1,2,3),v(4,5,6)],[s'p',s'q'],b:1)", false, nullptr},
        {"AppendHighlightPolyline",
         [](auto& p, auto&) { return p.AppendHighlightPolyline({1, 2}, {V(1, 2, 3)}, 2, false, false); },
         "Color=[i:1,i:2] Points=[v(1,2,3)] Width=i:2 Zoomable=b:0 IgnoreSection=b:0",
         "AppendHighlightPolyline([i:1,i:2],[v(1,2,3)],i:2,b:0,b:0)", false, nullptr},
        {"AppendHighlightPolylines",
         [](auto& p, auto&) { return p.AppendHighlightPolylines({{1}, {2}}, {{V(1, 2, 3)}, {}}, 3, false, true); },
         "Colors=[[i:1],[i:2]] PointsList=[[v(1,2,3)],[]] Width=i:3 Zoomable=b:0 IgnoreSection=b:1",
         "AppendHighlightPolyline([i:1],[v(1,2,3)],i:3,b:0,b:1);AppendHighlightPolyline([i:2],[],i:3,b:0,b:1)", false,
         nullptr},
        {"AppendHighlightPolylines+onecolour",
         [](auto& p, auto&) { return p.AppendHighlightPolylines({{9, 8, 7}}, {{V(1, 2, 3)}, {V(4, 5, 6)}}, 1, true, true); },
         "Color=[i:9,i:8,i:7] PointsList=[[v(1,2,3)],[v(4,5,6)]] Width=i:1 Zoomable=b:1 IgnoreSection=b:1",
         "AppendHighlightPolyline([i:9,i:8,i:7],[v(1,2,3)],i:1,b:1,b:1);"
         "AppendHighlightPolyline([i:9,i:8,i:7],[v(4,5,6)],i:1,b:1,b:1)",
         false, nullptr},
        {"AppendHighlightPolylines+nocolour", [](auto& p, auto&) { return p.AppendHighlightPolylines({}, {}, 1, true, true); },
         "Colors=[] PointsList=[] Width=i:1 Zoomable=b:1 IgnoreSection=b:1", "", false, nullptr},
        {"AppendHighlightPolygon",
         [](auto& p, auto&) { return p.AppendHighlightPolygon({{1}}, {V(1, 2, 3)}, {}, {0, 1, 2}, {L"t"}, true, nullptr); },
         "Colors=[[i:1]] Points=[v(1,2,3)] Normals=[] PointIndices=[i:0,i:1,i:2] Texts=[s't'] Zoomable=b:1",
         "AppendHighlightPolygon([[i:1]],[v(1,2,3)],[],[i:0,i:1,i:2],[s't'],b:1,null)", false, nullptr},
        {"AppendHighlightPolygon+matrix",
         [cam](auto& p, auto&) { return p.AppendHighlightPolygon({}, {}, {V(0, 0, 1)}, {}, {}, false, &cam); },
         "Colors=[] Points=[] Normals=[v(0,0,1)] PointIndices=[] Texts=[] Zoomable=b:0 ArrangementMatrix=" + MatS(1),
         "AppendHighlightPolygon([],[],[v(0,0,1)],[],[],b:0," + MatS(1) + ")", false, nullptr},
        {"ClearHighlightNonElements", [](auto& p, auto&) { return p.ClearHighlightNonElements(); }, "", "ClearHighlightNonElements()", false, nullptr},
        {"DisplayOnlyAroundHighlighted", [](auto& p, auto&) { return p.DisplayOnlyAroundHighlighted(); }, "", "DisplayOnlyAroundHighlighted()", false, nullptr},
        {"ZoomToHighlighted", [](auto& p, auto&) { return p.ZoomToHighlighted(2.0); }, "Magnification=d:2", "ZoomToHighlighted(d:2)", false, nullptr},
        {"ZoomToModel", [](auto& p, auto&) { return p.ZoomToModel(1.5); }, "Magnification=d:1.5", "ZoomToModel(d:1.5)", false, nullptr},
        {"SetViewDirection", [](auto& p, auto&) { return p.SetViewDirection(V(1, 2, 3), V(4, 5, 6), V(7, 8, 9)); },
         "ViewPos=v(1,2,3) ViewDir=v(4,5,6) ViewUp=v(7,8,9)", "SetViewDirection(v(1,2,3),v(4,5,6),v(7,8,9))", false, nullptr},
        {"SetVisibleElements", [](auto& p, auto&) { return p.SetVisibleElements({L"a"}, false); },
         "ElemIDs=[s'a'] Visible=b:0", "SetVisibleElements([s'a'],b:0)", false, nullptr},
        {"CaptureView", [](auto& p, auto& o) { return p.CaptureView(L"c:/img.png", &o.camera, 640, 480); },
         "ImgPath=s'c:/img.png' Width=i:640 Height=i:480", "CaptureView(s'c:/img.png',out,i:640,i:480)", true,
         [](const Outs& o) {
             EXPECT_EQ(Describe(ToValue(o.camera)), MatS(100));
             EXPECT_TRUE(o.camera.valid);
         }},
        {"CaptureView+nocamera", [](auto& p, auto&) { return p.CaptureView(L"x", nullptr, 1, 2); },
         "ImgPath=s'x' Width=i:1 Height=i:2", "CaptureView(s'x',out,i:1,i:2)", true, nullptr},
        {"IsModelLoaded", [](auto& p, auto& o) { return p.IsModelLoaded(&o.loaded); }, "", "IsModelLoaded(out)", true,
         [](const Outs& o) { EXPECT_TRUE(o.loaded); }},
        {"LoadModel", [](auto& p, auto&) { return p.LoadModel(L"m.pvx", nullptr, true); }, "PvxPath=s'm.pvx' Force=b:1",
         "LoadModel(s'm.pvx',null,b:1)", false, nullptr},
        {"LoadModel+camera", [cam](auto& p, auto&) { return p.LoadModel(L"m.pvx", &cam, false); },
         "PvxPath=s'm.pvx' Force=b:0 Camera=" + MatS(1), "LoadModel(s'm.pvx'," + MatS(1) + ",b:0)", false, nullptr},
        {"AppendModel", [](auto& p, auto&) { return p.AppendModel(L"a.pvx"); }, "PvxPath=s'a.pvx'", "AppendModel(s'a.pvx')", false, nullptr},
        {"StartPairView", [](auto& p, auto&) { return p.StartPairView(L"App2", L""); },
         "ApplicationName2nd=s'App2' PvxPath2nd=s''", "StartPairView(s'App2',s'')", false, nullptr},
        {"EndPairView", [](auto& p, auto&) { return p.EndPairView(); }, "", "EndPairView()", false, nullptr},
        {"SetPairViewState", [](auto& p, auto&) { return p.SetPairViewState(1, 0, -1, -1); },
         "Synchronize=i:1 SingleView=i:0 Overlapping=i:-1 SwapLeftAndRightLocation=i:-1",
         "SetPairViewState(i:1,i:0,i:-1,i:-1)", false, nullptr},
        {"StartSection", [](auto& p, auto&) { return p.StartSection(V(1, 2, 3), V(0, 0, 1), V(0, 0, 0, false)); },
         "Position=v(1,2,3) Normal=v(0,0,1) RotateAxis=v(0,0,0)", "StartSection(v(1,2,3),v(0,0,1),v(0,0,0))", false, nullptr},
        {"SetSectionState", [](auto& p, auto&) { return p.SetSectionState(1, 0, 1, 0, 1, {255, 0, 0, 128}, {}, 3); },
         "ShowManipulator=i:1 ShowSectionPlane=i:0 ShowCap=i:1 ShowIntersectionLine=i:0 SpecifyCapColor=i:1 "
         "CapColor=[i:255,i:0,i:0,i:128] IntersectionLineColor=[] IntersectionLineWeight=i:3",
         "SetSectionState(i:1,i:0,i:1,i:0,i:1,[i:255,i:0,i:0,i:128],[],i:3)", false, nullptr},
        {"EndSection", [](auto& p, auto&) { return p.EndSection(); }, "", "EndSection()", false, nullptr},
        {"GetSection", [](auto& p, auto& o) { return p.GetSection(&o.active, &o.pos, &o.normal, &o.axis); }, "",
         "GetSection(out,out,out,out)", true,
         [](const Outs& o) {
             EXPECT_TRUE(o.active);
             EXPECT_EQ(Describe(ToValue(o.pos)) + Describe(ToValue(o.normal)) + Describe(ToValue(o.axis)),
                       "v(1,2,3)v(4,5,6)v(7,8,9)");
             EXPECT_TRUE(o.pos.valid && o.normal.valid && o.axis.valid);
         }},
        {"ExportPvxData", [](auto& p, auto&) { return p.ExportPvxData(L"e.pvx"); }, "PvxPath=s'e.pvx'", "ExportPvxData(s'e.pvx')", false, nullptr},
        {"GetCurrentDataInfo", [](auto& p, auto& o) { return p.GetCurrentDataInfo(o.s1, o.s2); }, "",
         "GetCurrentDataInfo(out,out)", true,
         [](const Outs& o) {
             EXPECT_EQ(o.s1, L"Comp");
             EXPECT_EQ(o.s2, L"1.0");
         }},
        {"WriteToPrivateStorage", [](auto& p, auto&) { return p.WriteToPrivateStorage(L"k", L"f.bin"); },
         "Key=s'k' FilePath=s'f.bin'", "WriteToPrivateStorage(s'k',s'f.bin')", false, nullptr},
        {"ReadFromPrivateStorage", [](auto& p, auto&) { return p.ReadFromPrivateStorage(L"k", L"f.bin"); },
         "Key=s'k' FilePath=s'f.bin'", "ReadFromPrivateStorage(s'k',s'f.bin')", false, nullptr},
        {"WriteValueToPrivateStorage", [](auto& p, auto&) { return p.WriteValueToPrivateStorage(L"k", L"v"); },
         "Key=s'k' Value=s'v'", "WriteValueToPrivateStorage(s'k',s'v')", false, nullptr},
        {"ReadValueFromPrivateStorage", [](auto& p, auto& o) { return p.ReadValueFromPrivateStorage(L"k", o.s1); },
         "Key=s'k'", "ReadValueFromPrivateStorage(s'k',out)", true, [](const Outs& o) { EXPECT_EQ(o.s1, L"stored"); }},
        {"SetProperty", [](auto& p, auto&) { return p.SetProperty(L"k", L"v"); }, "Key=s'k' Value=s'v'", "SetProperty(s'k',s'v')", false, nullptr},
        {"GetProperty", [](auto& p, auto& o) { return p.GetProperty(L"k", o.s1); }, "Key=s'k'", "GetProperty(s'k',out)", true,
         [](const Outs& o) { EXPECT_EQ(o.s1, L"stored"); }},
        {"NotifyBeforeChecking", [](auto& p, auto& o) { return p.NotifyBeforeChecking(&o.stop); }, "", "NotifyBeforeChecking(out)", true,
         [](const Outs& o) { EXPECT_TRUE(o.stop); }},
        {"NotifyBeforeChecking+null", [](auto& p, auto&) { return p.NotifyBeforeChecking(nullptr); }, "", "NotifyBeforeChecking(out)", true, nullptr},
        {"NotifyAfterChecking", [](auto& p, auto&) { return p.NotifyAfterChecking(); }, "", "NotifyAfterChecking()", false, nullptr},
        {"NotifyConsoleReady", [](auto& p, auto&) { return p.NotifyConsoleReady(); }, "", "NotifyConsoleReady()", false, nullptr},
        {"NotifyTermination", [](auto& p, auto&) { return p.NotifyTermination(); }, "", "NotifyTermination()", false, nullptr},
        {"NotifyModelLoaded", [](auto& p, auto&) { return p.NotifyModelLoaded(L"part", L""); },
         "PartName=s'part' PartNumber=s''", "NotifyModelLoaded(s'part',s'')", false, nullptr},
        {"GetViewerType", [](auto& p, auto& o) { return p.GetViewerType(o.s1); }, "", "GetViewerType(out)", true,
         [](const Outs& o) { EXPECT_EQ(o.s1, L"Pro"); }},
        {"GetModelviewProjectionMatrix", [](auto& p, auto& o) { return p.GetModelviewProjectionMatrix(o.m1, o.m2); }, "",
         "GetModelviewProjectionMatrix(out,out)", true,
         [](const Outs& o) {
             EXPECT_EQ(Describe(ToValue(o.m1)), MatS(200));
             EXPECT_EQ(Describe(ToValue(o.m2)), MatS(300));
             EXPECT_TRUE(o.m1.valid && o.m2.valid);
         }},
        {"SetModelviewProjectionMatrix", [](auto& p, auto&) { return p.SetModelviewProjectionMatrix(Mat(1), Mat(20)); },
         "ModelView=" + MatS(1) + " Projection=" + MatS(20),
         "SetModelviewProjectionMatrix(" + MatS(1) + "," + MatS(20) + ")", false, nullptr},
        {"GetShadingState", [](auto& p, auto& o) { return p.GetShadingState(o.i); }, "", "GetShadingState(out)", true,
         [](const Outs& o) { EXPECT_EQ(o.i, 5); }},
        {"SetShadingState", [](auto& p, auto&) { return p.SetShadingState(3); }, "ShadingState=i:3", "SetShadingState(i:3)", false, nullptr},
        {"PlayScript", [](auto& p, auto&) { return p.PlayScript("{}"); }, "PlayScriptUtf8=blob'{}\\0'", "PlayScript(blob'{}')", false, nullptr},
        {"PlayScript+empty", [](auto& p, auto&) { return p.PlayScript(""); }, "PlayScriptUtf8=blob'\\0'", "PlayScript(blob'')", false, nullptr},
        {"Highlight", [](auto& p, auto&) { return p.Highlight({L"a", L"b"}); }, "IDs=[s'a',s'b']", "Highlight([s'a',s'b'])", false, nullptr},
        {"Highlight+empty", [](auto& p, auto&) { return p.Highlight({}); }, "IDs=[]", "Highlight([])", false, nullptr},
        {"ClearHighlight", [](auto& p, auto&) { return p.ClearHighlight(); }, "", "ClearHighlight()", false, nullptr},
        {"SetCamera", [cam](auto& p, auto&) { return p.SetCamera(cam); }, "Camera=" + MatS(1), "SetCamera(" + MatS(1) + ")", false, nullptr},
        {"ClearDocument", [](auto& p, auto&) { return p.ClearDocument(); }, "", "ClearDocument()", false, nullptr},
        {"SetWindowVisibility", [](auto& p, auto&) { return p.SetWindowVisibility(false); }, "Visible=b:0", "SetWindowVisibility(b:0)", false, nullptr},
        {"Terminate", [](auto& p, auto&) { return p.Terminate(); }, "", "Terminate()", false, nullptr},
        {"SetNotificationMessage", [](auto& p, auto&) { return p.SetNotificationMessage(L"msg"); }, "Message=s'msg'",
         "SetNotificationMessage(s'msg')", false, nullptr},
    };
}

// The command name of a row label ("LoadModel+camera" -> "LoadModel").
std::string CommandOf(const Row& r)
{
    std::string s = r.label;
    return s.substr(0, s.find('+'));
}

struct Link
{
    RecordingViewer viewer;
    LoopbackProcessor processor;
    TestViewerProxy proxy;
    Link()
    {
        processor.handler = &viewer;
        proxy.SetCommandProcessor(&processor);
    }
};

TEST(ViewerVocabulary, EverySenderBuildsItsKeysAndTheViewerGetsItsArguments)
{
    std::set<std::string> commands;
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.label);
        commands.insert(CommandOf(row));
        Link link;
        Outs outs;
        EXPECT_EQ(row.send(link.proxy, outs), 0);
        EXPECT_EQ(link.processor.sent, 1);
        std::string expected = "$Command=s'" + CommandOf(row) + "' " + row.wire;
        EXPECT_EQ(Describe(link.processor.lastCommand), Sorted(expected));
        EXPECT_EQ(link.viewer.Joined(), row.call);
        if (row.check)
            row.check(outs);
    }
    // 48 viewer commands, 3 graphics-viewer commands and 4 common ones.
    EXPECT_EQ(commands.size(), 55u);
}

TEST(ViewerVocabulary, HandlerResultComesBackAndFailedGettersGiveMissingReplyKey)
{
    for (const Row& row : Rows())
    {
        if (row.call.empty())
            continue;
        SCOPED_TRACE(row.label);
        Link link;
        link.viewer.result = -999;
        Outs outs, untouched;
        int rc = row.send(link.proxy, outs);
        // A getter whose operation failed writes no reply keys.
        EXPECT_EQ(rc, row.readsReply ? -9997 : -999);
        EXPECT_EQ(Describe(ToValue(outs.camera)) + Narrow(outs.s1 + outs.s2) + std::to_string(outs.i),
                  Describe(ToValue(untouched.camera)) + Narrow(untouched.s1 + untouched.s2) + std::to_string(untouched.i));
    }
}

TEST(ViewerVocabulary, SendersWithoutProcessorOrLinkSendNothing)
{
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.label);
        Link link;
        Outs outs;
        link.proxy.SetCommandProcessor(nullptr);
        EXPECT_EQ(row.send(link.proxy, outs), -1);
        link.proxy.SetCommandProcessor(&link.processor);
        link.processor.connected = false;
        EXPECT_EQ(row.send(link.proxy, outs), 0);
        link.processor.connected = true;
        link.processor.forcedResult = 1;
        EXPECT_EQ(row.send(link.proxy, outs), -9999);
        link.processor.forcedResult = 2;
        EXPECT_EQ(row.send(link.proxy, outs), -9998);
        EXPECT_EQ(link.processor.sent, 0);
        EXPECT_TRUE(link.viewer.calls.empty());
        EXPECT_EQ(outs.s1, L"old1");
        EXPECT_EQ(outs.i, -77);
        EXPECT_FALSE(outs.loaded);
    }
}

// The viewer table's row of a command; an empty row for the graphics-viewer
// and common commands, which it does not hold.
const CommandRow& TableRow(const std::string& command)
{
    return ptest::TableRow(ZelkViewerVocabulary::kCommands, command);
}

TEST(ViewerVocabulary, ProxyWritesTheTablesKeysAndKinds)
{
    SendRowsAgainstTable(Rows(), ZelkViewerVocabulary::kCommands, SendThroughProxy<Link, Outs>());
}

TEST(ViewerVocabulary, HandlerReadsByTheTable)
{
    WalkTableThroughHandler<RecordingViewer>(ZelkViewerVocabulary::kCommands);
}

TEST(ViewerVocabulary, GraphicsAndCommonCommandsFollowTheirTables)
{
    SendRowsAgainstTable(Rows(), GraphicsViewerVocabulary::kCommands, SendThroughProxy<Link, Outs>());
    SendRowsAgainstTable(Rows(), CommonVocabulary::kCommands, SendThroughProxy<Link, Outs>());
    WalkTableThroughHandler<RecordingViewer>(GraphicsViewerVocabulary::kCommands);
    WalkTableThroughHandler<RecordingViewer>(CommonVocabulary::kCommands);
}

TEST(ViewerVocabulary, ReceiverRequiresKeysAndNeverConvertsKinds)
{
    for (const Row& row : Rows())
    {
        if (row.call.empty())
            continue;
        Link link;
        Outs outs;
        row.send(link.proxy, outs);
        const DataPack sent = link.processor.lastCommand;
        const KeyList& keys = TableRow(CommandOf(row)).request;
        for (const auto& kv : sent)
        {
            if (kv.first == L"$Command")
                continue;
            const std::string key = Narrow(kv.first);
            SCOPED_TRACE(std::string(row.label) + " " + key);
            RecordingViewer viewer;
            DataPack reply;

            DataPack missing = sent;
            missing.erase(kv.first);
            int code = ThrownCode([&] { viewer.HandleCommand(missing, reply); });
            const KeyRow* k = FindKey(keys, kv.first);
            EXPECT_EQ(code, k && k->absent != Absent::Refused ? -1 : 2);

            // A present key of another kind fails even where a default exists.
            viewer.calls.clear();
            reply.clear();
            DataPack wrong = sent;
            wrong.Set(kv.first, DataPackValue::FromInt64(1));
            EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(wrong, reply); }), 0);
            EXPECT_TRUE(viewer.calls.empty());
            EXPECT_TRUE(reply.empty());
        }
    }
}

TEST(ViewerVocabulary, ReceiverReadsKeysInTheirOrder)
{
    // Keys before the bad one are valid and those after it are missing: the
    // bad kind (code 0) must be met before any later required key (code 2).
    for (const Row& row : Rows())
    {
        const KeyList& order = TableRow(CommandOf(row)).request;
        Link link;
        Outs outs;
        row.send(link.proxy, outs);
        for (size_t i = 0; i < order.count; ++i)
        {
            SCOPED_TRACE(std::string(row.label) + " " + Narrow(order.rows[i].name));
            DataPack q = link.processor.lastCommand;
            for (size_t j = i + 1; j < order.count; ++j)
                q.erase(order.rows[j].name);
            q.Set(order.rows[i].name, DataPackValue::FromInt64(1));
            RecordingViewer viewer;
            DataPack reply;
            EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), 0);
            EXPECT_TRUE(viewer.calls.empty());
        }
    }
}

TEST(ViewerVocabulary, WrongNumericKindsAreRefused)
{
    // An int32 where a double is specified and a double where an int32 is.
    RecordingViewer viewer;
    DataPack reply;
    DataPack q;
    q.Set(L"$Command", ToValue(L"ZoomToModel"));
    q.Set(L"Magnification", ToValue(2));
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), 0);
    q.Set(L"$Command", ToValue(L"AppendHighlightText"));
    q.Set(L"Color", ToValue(Color{1}));
    q.Set(L"Position", ToValue(V(0, 0, 0)));
    q.Set(L"Text", ToValue(L"t"));
    q.Set(L"Width", ToValue(2));
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), 0);
    q.Set(L"Width", ToValue(2.0));
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), -1);
    q.clear();
    q.Set(L"$Command", ToValue(L"SetShadingState"));
    q.Set(L"ShadingState", ToValue(2.0));
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), 0);
    EXPECT_EQ(viewer.Joined(), "AppendHighlightText([i:1],v(0,0,0),s't',d:2,d:15,b:1)");
}

TEST(ViewerVocabulary, ReceiverDefaults)
{
    const auto red = ToValue(Color{255, 0, 0});
    const auto threePoints = ToValue(PointList{V(1, 1, 1), V(2, 2, 2), V(3, 3, 3)});
    const auto twoLines = ToValue(PointLists{{V(1, 1, 1)}, {}});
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
    for (auto& c : cases)
    {
        SCOPED_TRACE(Describe(c.request));
        RecordingViewer viewer;
        DataPack reply;
        EXPECT_EQ(viewer.HandleCommand(c.request, reply), c.result);
        EXPECT_EQ(viewer.Joined(), c.call);
    }
}

TEST(ViewerVocabulary, DefaultColorsOnlyWhenAbsentAndBounded)
{
    // 65,537 items of a 256-component colour would expand to more than 2^24
    // components: refused with 900 before anything is built or called.
    const PointLists manyLines(65537);
    const PointList manyPoints(65537, V(0, 0, 0));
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
    EXPECT_TRUE(viewer.calls.empty());

    // With "Colors" given, no default is needed, so the same sizes are served.
    struct Counting : RecordingViewer
    {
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
    EXPECT_EQ(counting.colors, 1u);
    EXPECT_EQ(counting.points, 65537u);

    // The keys are still read in order, and a wrong kind is code 0 whatever is present.
    const auto onePoint = ToValue(PointList{V(1, 1, 1)});
    const auto texts = ToValue(StringList{});
    auto code = [&](const DataPack& q) { return ThrownCode([&] { viewer.HandleCommand(q, reply); }); };
    EXPECT_EQ(code(Request(L"AppendHighlightPoints",
                           {{L"Points", onePoint}, {L"Color", ToValue(1)}, {L"Colors", ToValue(ColorList{{1}})}, {L"Texts", texts}})),
              0);
    EXPECT_EQ(code(Request(L"AppendHighlightPoints", {{L"Points", onePoint}, {L"Colors", ToValue(Color{1})}, {L"Texts", texts}})), 0);
    EXPECT_EQ(code(Request(L"AppendHighlightPolylines", {{L"PointsList", ToValue(PointLists{{}})}, {L"Colors", ToValue(1)},
                                                        {L"Width", ToValue(1)}})),
              0);
    EXPECT_EQ(code(Request(L"AppendHighlightPoints", {{L"Color", ToValue(1)}, {L"Texts", texts}})), 2);
    EXPECT_TRUE(viewer.calls.empty());
}

// The codec takes a kind only from a type: a pointer or narrow string is no
// bool, and an optional key states its kind.
template <class T, class = void> struct CanPut : std::false_type {};
template <class T>
struct CanPut<T, decltype(Put(std::declval<DataPack&>(), L"k", std::declval<const T&>()))> : std::true_type {};
template <class D, class = void> struct DeducesOptional : std::false_type {};
template <class D>
struct DeducesOptional<D, decltype((void)Optional(std::declval<const DataPack&>(), L"k", std::declval<const D&>()))>
    : std::true_type {};
static_assert(!CanPut<const DataPackMatrix4*>::value, "a matrix pointer is no bool");
static_assert(!CanPut<DataPackMatrix4*>::value, "a matrix pointer is no bool");
static_assert(!CanPut<const char*>::value, "a narrow string is no bool");
static_assert(!CanPut<char[4]>::value, "a narrow string literal is no bool");
static_assert(CanPut<bool>::value && CanPut<int32_t>::value && CanPut<double>::value, "");
static_assert(CanPut<const wchar_t*>::value && CanPut<DataPackMatrix4>::value && CanPut<StringList>::value, "");
static_assert(!DeducesOptional<int>::value && !DeducesOptional<double>::value && !DeducesOptional<bool>::value,
              "the kind of an optional key is written out");

TEST(ViewerVocabulary, OptionalKeysReadTheStatedKind)
{
    DataPack q = Request(L"ZoomToModel", {{L"Magnification", ToValue(2.5)}});
    EXPECT_EQ(Optional<double>(q, L"Magnification", 1), 2.5);
    EXPECT_EQ(Optional<double>(Request(L"ZoomToModel", {}), L"Magnification", 1), 1.0);
    EXPECT_EQ(ThrownCode([&] { Optional<int32_t>(q, L"Magnification", 1); }), 0);
}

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
        DataPack q = Request(c.name, {{L"ImgPath", ToValue(L"p")}, {L"Key", ToValue(L"k")}});
        RecordingViewer viewer;
        viewer.out.write = false;
        DataPack reply;
        EXPECT_EQ(viewer.HandleCommand(q, reply), 0);
        EXPECT_EQ(Describe(reply), c.reply);

        RecordingViewer failing;
        failing.result = 7;
        DataPack noReply;
        EXPECT_EQ(failing.HandleCommand(q, noReply), 7);
        EXPECT_TRUE(noReply.empty());
    }
}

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
    EXPECT_EQ(viewer.HandleCommand(Request(L"Highlight", {{L"IDs", ToValue(StringList{L"a"})}}), reply), 0);
    EXPECT_EQ(viewer.HandleCommand(Request(L"ClearDocument", {{L"Extra", ToValue(1)}}), reply), 0);
    EXPECT_EQ(viewer.Joined(), "Highlight([s'a']);ClearDocument()");

    DataPack noName;
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(noName, reply); }), 2);
    DataPack intName;
    intName.Set(L"$Command", ToValue(3));
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(intName, reply); }), 0);
}

TEST(ViewerVocabulary, GraphicsAndCommonReceivingChecks)
{
    RecordingViewer viewer;
    DataPack reply;
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"Highlight", {{L"IDs", ToValue(L"a")}}), reply); }), 0);
    DataPackValue mixed = DataPackValue::MakeArray(2);
    mixed.array.data[0] = ToValue(L"a");
    mixed.array.data[1] = ToValue(1);
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"Highlight", {{L"IDs", mixed}}), reply); }), 0);
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"SetCamera", {{L"Camera", ToValue(V(1, 2, 3))}}), reply); }), 0);
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"SetWindowVisibility", {{L"Visible", ToValue(1)}}), reply); }), 0);
    EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(Request(L"SetWindowVisibility", {}), reply); }), 2);
    EXPECT_TRUE(viewer.calls.empty());
    EXPECT_EQ(viewer.HandleCommand(Request(L"SetNotificationMessage", {{L"Message", ToValue(L"")}}), reply), 0);
    EXPECT_EQ(viewer.Joined(), "SetNotificationMessage(s'')");
}

TEST(ViewerVocabulary, OwnAppendHighlightPolylines)
{
    RecordingViewer viewer;
    const PointList line{V(1, 1, 1)};
    EXPECT_EQ(viewer.AppendHighlightPolylines({{1}, {2}, {3}}, {line, line}, 1, true, true), 900);
    EXPECT_EQ(viewer.AppendHighlightPolylines({}, {}, 1, true, true), 0);
    EXPECT_TRUE(viewer.calls.empty());
    // The first failure ends the loop and is returned.
    viewer.result = -900;
    EXPECT_EQ(viewer.AppendHighlightPolylines({{1}, {2}}, {line, line}, 1, false, false), -900);
    EXPECT_EQ(viewer.Joined(), "AppendHighlightPolyline([i:1],[v(1,1,1)],i:1,b:0,b:0)");
}

TEST(ViewerVocabulary, ReplyReading)
{
    Link link;
    Outs o;
    // A missing key stops the reading: earlier outputs are written, later ones are not.
    link.processor.editReply = [](DataPack& r) { r.erase(L"Normal"); };
    EXPECT_EQ(link.proxy.GetSection(&o.active, &o.pos, &o.normal, &o.axis), -9997);
    EXPECT_TRUE(o.active);
    EXPECT_EQ(Describe(ToValue(o.pos)), "v(1,2,3)");
    EXPECT_FALSE(o.normal.valid);
    EXPECT_FALSE(o.axis.valid);

    // An output left out is not looked up.
    link.processor.editReply = [](DataPack& r) {
        r.erase(L"Active");
        r.erase(L"Position");
        r.erase(L"Normal");
    };
    EXPECT_EQ(link.proxy.GetSection(nullptr, nullptr, nullptr, &o.axis), 0);
    EXPECT_EQ(Describe(ToValue(o.axis)), "v(7,8,9)");
    link.processor.editReply = [](DataPack& r) { r.Set(L"Active", ToValue(1)); };
    EXPECT_EQ(link.proxy.GetSection(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ThrownCode([&] { link.proxy.GetSection(&o.active, nullptr, nullptr, nullptr); }), 0);

    link.processor.editReply = [](DataPack& r) { r.erase(L"DataVersion"); };
    EXPECT_EQ(link.proxy.GetCurrentDataInfo(o.s1, o.s2), -9997);
    EXPECT_EQ(o.s1, L"Comp");
    EXPECT_EQ(o.s2, L"old2");

    // Required reply keys are looked up and kind-checked also for a left-out output.
    link.processor.editReply = [](DataPack& r) { r.erase(L"Camera"); };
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
    EXPECT_EQ(link.proxy.GetShadingState(o.i), -9997);
    EXPECT_EQ(link.proxy.GetSection(nullptr, nullptr, nullptr, nullptr), -999);
}

TEST(ViewerVocabulary, ScriptLengthLimit)
{
    EXPECT_TRUE(KPCZelkViewerCommandProxy::ScriptFitsBlob(0));
    EXPECT_TRUE(KPCZelkViewerCommandProxy::ScriptFitsBlob(2147483646u));
    EXPECT_FALSE(KPCZelkViewerCommandProxy::ScriptFitsBlob(2147483647u));
    EXPECT_FALSE(KPCZelkViewerCommandProxy::ScriptFitsBlob(size_t(1) << 33));

    // A zero byte inside the script travels whole.
    Link link;
    EXPECT_EQ(link.proxy.PlayScript(std::string("a\0b", 3)), 0);
    EXPECT_EQ(Describe(link.processor.lastCommand), "$Command=s'PlayScript' PlayScriptUtf8=blob'a\\0b\\0'");
}

} // namespace
