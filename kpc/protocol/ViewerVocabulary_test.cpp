// Every viewer, graphics-viewer and common command from the console's proxy
// through the byte form to the viewer-side dispatcher and back, walked row by
// row against the vocabularies' tables. The single wire cases (defaults, kinds,
// replies, dispatch) are in ViewerWireCases_test.cpp.
#include "KPCCommonVocabulary.h"
#include "KPCGraphicsViewerVocabulary.h"
#include "KPCZelkViewerVocabulary.h"
#include "ViewerLoopback.h"
#include "VocabularyTableChecks.h"

#include <gtest/gtest.h>

#include <set>

using namespace ptest;
using namespace vloop;

namespace {

// One proxy call to walk through the loopback. It holds what the request must carry, what the
// viewer must see and, where the call returns outputs, how to check them.
struct Row
{
    // The text before any '+' is the command name that CommandOf takes. A suffix only tells apart
    // variants of one command, so a command can have several rows.
    const char* label;
    // Calls one proxy sender and returns its result code. Getters write their outputs into the
    // Outs passed in, and the other senders ignore it.
    std::function<int(KPCZelkViewerCommandProxy&, Outs&)> send;
    std::string wire;   // request keys besides "$Command", any order
    std::string call;   // the operation calls the viewer saw, ';'-separated
    // Chooses the code the failure test expects. A reader gives -9997 when the viewer fails and
    // writes no reply keys, while other senders pass the handler's -999 straight back.
    bool readsReply;    // the sender reads reply keys back
    // Null for rows with no outputs, and for getter rows whose output pointer is null, such as
    // CaptureView+nocamera.
    std::function<void(const Outs&)> check;  // outputs after a successful answer
};

const ViewerOutputs kOut;

// Builds a fresh vector on each call, so every test walks its own rows. The lambdas hold no shared
// state apart from a copy of cam.
std::vector<Row> Rows()
{
    // Copied into the matrix rows by value. Their wire and call strings expect MatS(1), and the
    // rows without it expect the ArrangementMatrix or Camera key to be absent and the viewer to
    // see null.
    const auto cam = Mat(1);
    // In these rows a null output pointer still sends the request, and the viewer sees "out"
    // (CaptureView+nocamera, NotifyBeforeChecking+null). PlayScript sends its text with a trailing
    // zero byte that the viewer does not get. Polylines turns into one viewer call per line, and
    // with no lines it turns into none, which leaves call empty.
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
             // The viewer answers CaptureView with the camera MatS(100), and the proxy has to copy
             // it into the caller's matrix.
             EXPECT_EQ(Describe(ToValue(o.camera)), MatS(100));
             // The valid flag has to be set by the reply as well, not only the numbers.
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
             // active starts at its default in Outs, so true here can only have come from the
             // reply.
             EXPECT_TRUE(o.active);
             // Position, normal and axis are joined in that order, so any two of them swapped in
             // the reply would fail the comparison.
             EXPECT_EQ(Describe(ToValue(o.pos)) + Describe(ToValue(o.normal)) + Describe(ToValue(o.axis)),
                       "v(1,2,3)v(4,5,6)v(7,8,9)");
             // All three vectors have to come back marked valid.
             EXPECT_TRUE(o.pos.valid && o.normal.valid && o.axis.valid);
         }},
        {"ExportPvxData", [](auto& p, auto&) { return p.ExportPvxData(L"e.pvx"); }, "PvxPath=s'e.pvx'", "ExportPvxData(s'e.pvx')", false, nullptr},
        {"GetCurrentDataInfo", [](auto& p, auto& o) { return p.GetCurrentDataInfo(o.s1, o.s2); }, "",
         "GetCurrentDataInfo(out,out)", true,
         [](const Outs& o) {
             // The two strings come back in order: the first reply value goes into s1 and the
             // second into s2.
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
             // The model-view matrix goes into the first output and the projection matrix into the
             // second. MatS(200) and MatS(300) tell them apart.
             EXPECT_EQ(Describe(ToValue(o.m1)), MatS(200));
             EXPECT_EQ(Describe(ToValue(o.m2)), MatS(300));
             // Both returned matrices have to be marked valid.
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
    // For a label with no '+', find returns npos, and substr(0, npos) keeps the whole label.
    std::string s = r.label;
    return s.substr(0, s.find('+'));
}

// For each row, exactly one request is sent. Its keys and kinds must match the row's wire text,
// and the viewer's calls must match the row's call text.
TEST(ViewerVocabulary, EverySenderBuildsItsKeysAndTheViewerGetsItsArguments)
{
    // A set, so that the variants of one command count once towards the total checked at the end.
    std::set<std::string> commands;
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.label);
        commands.insert(CommandOf(row));
        // A fresh link for each row, so the send count and the recorded calls start from zero.
        Link link;
        Outs outs;
        // The loopback viewer succeeds by default, so each sender must return 0.
        EXPECT_EQ(row.send(link.proxy, outs), 0);
        // A command that ends up as several viewer calls, such as Polylines, must still go out as
        // a single request.
        EXPECT_EQ(link.processor.sent, 1);
        // The command key is added to the row's keys. Sorted puts them in order because row.wire
        // may list them in any order.
        std::string expected = "$Command=s'" + CommandOf(row) + "' " + row.wire;
        EXPECT_EQ(Describe(link.processor.lastCommand), Sorted(expected));
        // An empty call text, as in Polylines+nocolour, requires that the viewer got no call at
        // all.
        EXPECT_EQ(link.viewer.Joined(), row.call);
        if (row.check)
            row.check(outs);
    }
    // 48 viewer commands, 3 graphics-viewer commands and 4 common ones.
    EXPECT_EQ(commands.size(), 55u);
}

// The viewer fails every operation with -999. Senders without a reply must return that code, and
// readers must return -9997 and leave their outputs untouched.
TEST(ViewerVocabulary, HandlerResultComesBackAndFailedGettersGiveMissingReplyKey)
{
    for (const Row& row : Rows())
    {
        // Rows that make no viewer call are skipped, since the viewer's result never comes into
        // play for them.
        if (row.call.empty())
            continue;
        SCOPED_TRACE(row.label);
        Link link;
        link.viewer.result = -999;
        // untouched stays a default Outs and serves as the reference for what a failed call must
        // leave behind.
        Outs outs, untouched;
        int rc = row.send(link.proxy, outs);
        // A getter whose operation failed writes no reply keys.
        EXPECT_EQ(rc, row.readsReply ? -9997 : -999);
        // Compares the camera, both strings and the integer. A getter that wrote any of them
        // before failing would differ here.
        EXPECT_EQ(Describe(ToValue(outs.camera)) + Narrow(outs.s1 + outs.s2) + std::to_string(outs.i),
                  Describe(ToValue(untouched.camera)) + Narrow(untouched.s1 + untouched.s2) + std::to_string(untouched.i));
    }
}

// Each failure of the sending path gets its own code, none of them reaches the processor or the
// viewer, and no output changes.
TEST(ViewerVocabulary, SendersWithoutProcessorOrLinkSendNothing)
{
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.label);
        Link link;
        Outs outs;
        // With no processor set, every sender returns -1.
        link.proxy.SetCommandProcessor(nullptr);
        EXPECT_EQ(row.send(link.proxy, outs), -1);
        link.proxy.SetCommandProcessor(&link.processor);
        // A processor that reports no connection makes the sender return 0 without sending.
        link.processor.connected = false;
        EXPECT_EQ(row.send(link.proxy, outs), 0);
        link.processor.connected = true;
        // The processor's forced results 1 and 2 come back as -9999 and -9998.
        link.processor.forcedResult = 1;
        EXPECT_EQ(row.send(link.proxy, outs), -9999);
        link.processor.forcedResult = 2;
        EXPECT_EQ(row.send(link.proxy, outs), -9998);
        // None of the four attempts counts as a send, including those with a forced result.
        EXPECT_EQ(link.processor.sent, 0);
        EXPECT_TRUE(link.viewer.calls.empty());
        // The outputs keep the values a fresh Outs starts with, so no failure path cleared or
        // wrote them.
        EXPECT_EQ(outs.s1, L"old1");
        EXPECT_EQ(outs.i, -77);
        EXPECT_FALSE(outs.loaded);
    }
}

// The viewer table's row of a command; an empty row for the graphics-viewer
// and common commands, which it does not hold.
const CommandRow& TableRow(const std::string& command)
{
    // Only the viewer table is searched here, so the tests below see an empty key list for
    // graphics-viewer and common commands.
    return ptest::TableRow(ZelkViewerVocabulary::kCommands, command);
}

TEST(ViewerVocabulary, ProxyWritesTheTablesKeysAndKinds)
{
    // Sends the rows through the proxy and checks the keys and kinds they write against the viewer
    // table's rows.
    SendRowsAgainstTable(Rows(), ZelkViewerVocabulary::kCommands, SendThroughProxy<Link, Outs>());
}

TEST(ViewerVocabulary, HandlerReadsByTheTable)
{
    // Walks every row of the viewer table through the viewer-side dispatcher, with a recording
    // viewer as the receiver.
    WalkTableThroughHandler<RecordingViewer>(ZelkViewerVocabulary::kCommands);
}

// The graphics-viewer and common tables get both checks that the viewer table gets: the proxy side
// and the handler side.
TEST(ViewerVocabulary, GraphicsAndCommonCommandsFollowTheirTables)
{
    SendRowsAgainstTable(Rows(), GraphicsViewerVocabulary::kCommands, SendThroughProxy<Link, Outs>());
    SendRowsAgainstTable(Rows(), CommonVocabulary::kCommands, SendThroughProxy<Link, Outs>());
    WalkTableThroughHandler<RecordingViewer>(GraphicsViewerVocabulary::kCommands);
    WalkTableThroughHandler<RecordingViewer>(CommonVocabulary::kCommands);
}

// Tries every request key on its own in two ways: the key removed, and the key present with an
// integer of the wrong kind. The second must fail with code 0 even when the key has a default.
TEST(ViewerVocabulary, ReceiverRequiresKeysAndNeverConvertsKinds)
{
    for (const Row& row : Rows())
    {
        // Rows that make no viewer call are skipped. They send no keys whose loss the handler
        // could notice through a call.
        if (row.call.empty())
            continue;
        Link link;
        Outs outs;
        row.send(link.proxy, outs);
        const DataPack sent = link.processor.lastCommand;
        // Holds the viewer table's keys for this command, or none for graphics-viewer and common
        // commands.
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
            // Each probe removes one key from a copy, so the other keys stay present and valid.
            missing.erase(kv.first);
            int code = ThrownCode([&] { viewer.HandleCommand(missing, reply); });
            const KeyRow* k = FindKey(keys, kv.first);
            // Expects -1 when the table lists the key and does not mark it Refused when absent.
            // Otherwise it expects 2, which includes keys that are not in the table at all.
            EXPECT_EQ(code, k && k->absent != Absent::Refused ? -1 : 2);

            // A present key of another kind fails even where a default exists.
            viewer.calls.clear();
            // The missing-key probe may already have written the reply and recorded calls, and the
            // second probe must start from empty ones.
            reply.clear();
            DataPack wrong = sent;
            wrong.Set(kv.first, DataPackValue::FromInt64(1));
            EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(wrong, reply); }), 0);
            // A key of the wrong kind must stop the handler before it calls the viewer or writes
            // any reply key.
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
        // For graphics-viewer and common commands the list is empty, so the inner loop does not
        // run.
        const KeyList& order = TableRow(CommandOf(row)).request;
        Link link;
        Outs outs;
        row.send(link.proxy, outs);
        for (size_t i = 0; i < order.count; ++i)
        {
            SCOPED_TRACE(std::string(row.label) + " " + Narrow(order.rows[i].name));
            // Starts from the request the proxy actually sent for this row.
            DataPack q = link.processor.lastCommand;
            // For keys A, B and C with i = 1, C is removed and A stays valid. The next line spoils
            // B, so the handler must stop at B with code 0 before it notices that C is missing
            // (code 2).
            for (size_t j = i + 1; j < order.count; ++j)
                q.erase(order.rows[j].name);
            q.Set(order.rows[i].name, DataPackValue::FromInt64(1));
            RecordingViewer viewer;
            DataPack reply;
            // Code 0 here shows the keys are read in table order. A handler that checked C first
            // would give 2.
            EXPECT_EQ(ThrownCode([&] { viewer.HandleCommand(q, reply); }), 0);
            EXPECT_TRUE(viewer.calls.empty());
        }
    }
}

} // namespace
