// The C interface in one process: requests reach a recording viewer through a
// loopback processor that carries every pack through its byte form.
#include "BridgeRequests.h"
#include "BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace btest;
using ptest::Describe;

namespace {

// Exercises the C interface inside one process through LoopbackState, which holds a state together
// with a loopback processor (loop) and a recording viewer (viewer). Each test sets the viewer's
// result or its list of answers, or edits the reply, then checks the export's return code, how
// many packs were sent, the pack as the viewer read it and what landed in output buffers. The
// groups cover unusable states, the keys each request produces, the mapping of viewer codes to
// results, output rules, busy retries and asynchronous completions.
const int kRed[3] = {255, 0, 0};
const int kGreen[3] = {0, 255, 0};
const double kP1[3] = {1, 2, 3};
const double kP2[3] = {4, 5, 6};
const char* kIds[2] = {"a", "b"};
const double kCam[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The text form of the 4x4 identity matrix, which the viewer reads whenever a null matrix pointer
// is passed; kCamS is the text form of kCam.
const std::string kIdentity = "m(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)";
const std::string kCamS = "m(0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15)";

// ---- Link down and states that are not ours ----

TEST(QorviStates, EveryRequestOnADownLinkAnswersOneAndSendsNothing)
{
    LoopbackState b;
    ASSERT_NE(b.state, nullptr);
    // With the loop reporting the link as down, every row of AllRequests must return 1, leave its
    // Outputs untouched and send nothing.
    b.loop.connected = false;
    for (const RequestRow& row : AllRequests()) {
        Outputs out;
        EXPECT_EQ(row.call(b.state, out), 1) << row.name;
        EXPECT_TRUE(out.Untouched()) << row.name;
    }
    EXPECT_EQ(b.loop.sent, 0);
    EXPECT_TRUE(b.viewer.calls.empty());
}

TEST(QorviStates, NullUnknownDeletedAndForeignThreadStatesAnswerAsDown)
{
    LoopbackState b;
    qk_state* deleted = qk_state_new("c", "v");
    ASSERT_NE(deleted, nullptr);
    qk_state_delete(deleted);
    // A zeroed array posing as a state; afterwards it is checked for still being all zeros, which
    // shows no export wrote through a pointer it does not know.
    int notAState[64] = {};
    qk_state* unknown = reinterpret_cast<qk_state*>(notAState);

    // Null, never-registered and already deleted states must each behave alike.
    for (qk_state* s : {static_cast<qk_state*>(nullptr), unknown, deleted}) {
        for (const RequestRow& row : AllRequests()) {
            Outputs out;
            EXPECT_EQ(row.call(s, out), 1) << row.name;
            EXPECT_TRUE(out.Untouched()) << row.name;
        }
        EXPECT_EQ(qk_conn_isconnected(s), 0);
        EXPECT_EQ(qk_conn_connect(s), 1);
        EXPECT_EQ(qk_conn_disconnect(s), 1);
        qk_conn_setretrycount(s, 3);
        qk_console_onterminate(s, [](qk_state*) { return 0; });
        // Deleting any of them has no effect.
        qk_state_delete(s);   // nothing to do
    }
    for (int v : notAState)
        EXPECT_EQ(v, 0);

    // The state's window belongs to this thread: another thread is refused.
    int results[4] = {};
    // Calls from a thread other than the creating one answer as down: the state stays live, the
    // retry count keeps its value 0 and nothing is sent.
    std::thread([&] {
        results[0] = qk_viewer_starthl(b.state);
        results[1] = qk_conn_isconnected(b.state);
        results[2] = qk_conn_connect(b.state);
        qk_conn_setretrycount(b.state, 9);
        qk_state_delete(b.state);
    }).join();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 1);
    EXPECT_TRUE(qk::IsLiveState(b.state));
    EXPECT_EQ(b.state->connection->m_nRetryCount, 0);
    EXPECT_EQ(b.loop.sent, 0);
    // Still usable from its own thread.
    EXPECT_EQ(qk_viewer_starthl(b.state), 0);
}

TEST(QorviStates, InformationAndAConnectionThatNeverCameUp)
{
    EXPECT_EQ(qk_info_getinterfacever(), 2);
    // An empty console id and a null viewer id both fall back to the default ids checked below.
    qk_state* s = qk_state_new("", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->console->GetAppId(), L"ZelkConsole");
    EXPECT_EQ(s->viewer->GetAppId(), L"ZelkViewer");
    EXPECT_EQ(qk_conn_isconnected(s), 0);
    static int disconnects = 0;
    qk_conn_ondisconnected(s, [](qk_state*) { ++disconnects; });
    // Disconnecting a link that never came up still returns 0, and the disconnected callback does
    // not run.
    EXPECT_EQ(qk_conn_disconnect(s), 0);
    EXPECT_EQ(disconnects, 0);
    // No attempt at all: answers at once.
    qk_conn_setretrycount(s, -1);
    EXPECT_EQ(qk_conn_connect(s), 1);
    qk_state_delete(s);
    EXPECT_FALSE(qk::IsLiveState(s));
}

TEST(QorviStates, IdsAreCopiedAtCreation)
{
    std::string console = "MyConsole", viewer = "MyViewer";
    qk_state* s = qk_state_new(console.c_str(), viewer.c_str());
    ASSERT_NE(s, nullptr);
    // The caller's strings are overwritten after creation; the ids stay the same, so the state
    // copied them when it was made.
    console.assign(40, 'x');
    viewer.assign(40, 'y');
    EXPECT_EQ(s->console->GetAppId(), L"MyConsole");
    EXPECT_EQ(s->viewer->GetAppId(), L"MyViewer");
    qk_state_delete(s);
}

// ---- What the viewer receives ----

struct ShapeRow
{
    const char* name;
    std::function<int(qk_state*)> call;
    std::string sent;   // the pack as the viewer read it
};

TEST(QorviRequests, ArgumentsBecomeTheKeysAndKindsTheViewerReads)
{
    const int* twoColors[2] = {kRed, kGreen};
    const double* twoPoints[2] = {kP1, kP2};
    const double** lines[2] = {twoPoints, twoPoints};
    // With count 2 the first line uses both points and the second only P1; with count 1 only the
    // first line and the first colour are sent, under the key Color instead of Colors.
    const int lineCounts[2] = {2, 1};
    const int idx[3] = {0, 1, 0};
    // Expected packs list $Command first and then the keys in alphabetical order; values carry
    // their kind: s'' text, i: int, d: double, b: bool, v(...) vector, m(...) 4x4 matrix, [...]
    // list and blob'' bytes. The rows trace conversions: showwindow with 7 sends Visible=b:1, a
    // null cap colour sends CapColor=[], and a twelve-byte script goes out as a thirteen-byte blob
    // ending in its terminator.
    const std::vector<ShapeRow> rows = {
        {"zoom", [](qk_state* s) { return qk_viewer_zoomtohl(s, 2.5); },
         "$Command=s'ZoomToHighlighted' Magnification=d:2.5"},
        {"show", [](qk_state* s) { return qk_viewer_showwindow(s, 7); },
         "$Command=s'SetWindowVisibility' Visible=b:1"},
        {"pairstate", [](qk_state* s) { return qk_viewer_setpairviewstate(s, 1, 0, -1, 2); },
         "$Command=s'SetPairViewState' Overlapping=i:-1 SingleView=i:0 SwapLeftAndRightLocation=i:2 "
         "Synchronize=i:1"},
        {"viewdir", [](qk_state* s) { return qk_viewer_setviewdir(s, kP1, kP2, kP1); },
         "$Command=s'SetViewDirection' ViewDir=v(4,5,6) ViewPos=v(1,2,3) ViewUp=v(1,2,3)"},
        {"secstate null cap", [](qk_state* s) { return qk_viewer_setsecstate(s, 1, 0, 1, 0, 1, nullptr, kRed, 3); },
         "$Command=s'SetSectionState' CapColor=[] IntersectionLineColor=[i:255,i:0,i:0] "
         "IntersectionLineWeight=i:3 ShowCap=i:1 ShowIntersectionLine=i:0 ShowManipulator=i:1 "
         "ShowSectionPlane=i:0 SpecifyCapColor=i:1"},
        {"mvp identity when null", [](qk_state* s) { return qk_viewer_setmodelviewproj(s, kCam, nullptr); },
         "$Command=s'SetModelviewProjectionMatrix' ModelView=" + kCamS + " Projection=" + kIdentity},
        {"texts", [](qk_state* s) { return qk_viewer_notifymodelloaded(s, "caf\xc3\xa9", "\xe7\x82\xb9"); },
         "$Command=s'NotifyModelLoaded' PartName=s'caf\\u00e9' PartNumber=s'\\u70b9'"},
        {"script n+1 bytes", [](qk_state* s) { return qk_viewer_playscriptasync(s, "0123456789ab"); },
         "$Command=s'PlayScript' PlayScriptUtf8=blob'0123456789ab\\0'"},
        {"elems identity when null", [](qk_state* s) { return qk_viewer_hlelems(s, kRed, kIds, 2, 1, 0, nullptr); },
         "$Command=s'AppendHighlightElements' ArrangementMatrix=" + kIdentity +
             " Color=[i:255,i:0,i:0] Contour=b:1 ElemIDs=[s'a',s'b'] Zoomable=b:0"},
        {"remove no ids", [](qk_state* s) { return qk_viewer_removehlelems(s, nullptr, 0, kCam); },
         "$Command=s'RemoveHighlightElements' ArrangementMatrix=" + kCamS + " ElemIDs=[]"},
        {"arrow", [](qk_state* s) { return qk_viewer_hlarrow(s, kRed, kP1, kP2, 1, 0, 0.5, 1); },
         "$Command=s'AppendHighlightArrow' Color=[i:255,i:0,i:0] DoubleHeaded=b:1 End=v(4,5,6) HeadLength=d:0.5 "
         "ReverseHead=b:0 Start=v(1,2,3) Zoomable=b:1"},
        {"points null texts", [&](qk_state* s) { return qk_viewer_hlpoints(s, twoColors, twoPoints, 2, nullptr, 1); },
         "$Command=s'AppendHighlightPoints' Colors=[[i:255,i:0,i:0],[i:0,i:255,i:0]] Points=[v(1,2,3),v(4,5,6)] "
         "Texts=[s'',s''] Zoomable=b:1"},
        {"one polyline: Color", [&](qk_state* s) { return qk_viewer_hlpolylines(s, twoColors, lines, lineCounts, 1, 2, 0, 1); },
         "$Command=s'AppendHighlightPolylines' Color=[i:255,i:0,i:0] IgnoreSection=b:1 "
         "PointsList=[[v(1,2,3),v(4,5,6)]] Width=i:2 Zoomable=b:0"},
        {"two polylines: Colors",
         [&](qk_state* s) { return qk_viewer_hlpolylines(s, twoColors, lines, lineCounts, 2, 2, 0, 1); },
         "$Command=s'AppendHighlightPolylines' Colors=[[i:255,i:0,i:0],[i:0,i:255,i:0]] IgnoreSection=b:1 "
         "PointsList=[[v(1,2,3),v(4,5,6)],[v(1,2,3)]] Width=i:2 Zoomable=b:0"},
        {"polygon null normals",
         [&](qk_state* s) { return qk_viewer_hlpolygon(s, twoColors, twoPoints, nullptr, 2, idx, 3, kIds, 0, nullptr); },
         "$Command=s'AppendHighlightPolygon' ArrangementMatrix=" + kIdentity +
             " Colors=[[i:255,i:0,i:0],[i:0,i:255,i:0]] Normals=[] PointIndices=[i:0,i:1,i:0] "
             "Points=[v(1,2,3),v(4,5,6)] Texts=[s'a',s'b'] Zoomable=b:0"},
        {"camera identity when null", [](qk_state* s) { return qk_viewer_setcamera(s, nullptr); },
         "$Command=s'SetCamera' Camera=" + kIdentity},
        {"load without camera", [](qk_state* s) { return qk_viewer_loadmodel(s, "a.pvx", nullptr, 1); },
         "$Command=s'LoadModel' Force=b:1 PvxPath=s'a.pvx'"},
        {"load with camera", [](qk_state* s) { return qk_viewer_loadmodel(s, "a.pvx", kCam, 0); },
         "$Command=s'LoadModel' Camera=" + kCamS + " Force=b:0 PvxPath=s'a.pvx'"},
        {"capture sends no camera",
         [](qk_state* s) {
             // captview takes a writable camera, so a copy is passed; the expected pack has no
             // Camera key, so the camera is not sent.
             double cam[16];
             std::copy(kCam, kCam + 16, cam);
             return qk_viewer_captview(s, "shot.png", cam, 640, 480);
         },
         "$Command=s'CaptureView' Height=i:480 ImgPath=s'shot.png' Width=i:640"},
        {"pair view", [](qk_state* s) { return qk_viewer_startpairview(s, "App2", "b.pvx"); },
         "$Command=s'StartPairView' ApplicationName2nd=s'App2' PvxPath2nd=s'b.pvx'"},
    };
    for (const ShapeRow& row : rows) {
        // A fresh state per row keeps the sent count at exactly one.
        LoopbackState b;
        EXPECT_EQ(row.call(b.state), 0) << row.name;
        EXPECT_EQ(b.loop.sent, 1) << row.name;
        EXPECT_EQ(b.Sent(), row.sent) << row.name;
    }
}

TEST(QorviRequests, AsynchronousFormsPostOnceAndReportThePost)
{
    LoopbackState b;
    EXPECT_EQ(qk_viewer_setcameraasync(b.state, nullptr), 0);
    EXPECT_TRUE(b.loop.lastLcfs);
    EXPECT_EQ(b.Sent(), "$Command=s'SetCamera' Camera=" + kIdentity);
    EXPECT_EQ(qk_viewer_loadmodelasync(b.state, "a.pvx", nullptr, 0), 0);
    EXPECT_EQ(b.Sent(), "$Command=s'LoadModel' Force=b:0 PvxPath=s'a.pvx'");
    // Forcing the loop's result to 1 or 2 makes the post fail; both give -1 and neither counts as
    // a send, leaving the total at 2.
    b.loop.forcedResult = 1;
    EXPECT_EQ(qk_viewer_captviewasync(b.state, "a.png", nullptr, 1, 1), -1);
    b.loop.forcedResult = 2;
    EXPECT_EQ(qk_viewer_endpairviewasync(b.state), -1);
    EXPECT_EQ(b.loop.sent, 2);
}

TEST(QorviRequests, UnusableArgumentsFailWithoutSending)
{
    const int* colorsWithNull[2] = {kRed, nullptr};
    const double* points[1] = {kP1};
    const char* idsWithNull[2] = {"a", nullptr};
    const int negative[1] = {-1};
    // A single line whose point count is -1.
    const double** lines[1] = {points};
    // Each call carries an argument the conversions refuse, and each must return -1 before
    // anything is sent, unlike the 1 of a down link.
    const std::vector<std::pair<const char*, std::function<int(qk_state*)>>> rows = {
        {"negative count", [](qk_state* s) { return qk_viewer_hlrefelems(s, kIds, -1, 1); }},
        {"null ids with count", [](qk_state* s) { return qk_viewer_hlrefelems(s, nullptr, 2, 1); }},
        {"null id in list", [&](qk_state* s) { return qk_viewer_removehlelems(s, idsWithNull, 2, nullptr); }},
        {"null colour", [](qk_state* s) { return qk_viewer_hlarrow(s, nullptr, kP1, kP2, 0, 0, 1, 1); }},
        {"null vector", [](qk_state* s) { return qk_viewer_startsec(s, kP1, nullptr, kP1); }},
        {"null text", [](qk_state* s) { return qk_viewer_setproperty(s, "k", nullptr); }},
        {"null path", [](qk_state* s) { return qk_viewer_loadmodel(s, nullptr, nullptr, 0); }},
        {"null script", [](qk_state* s) { return qk_viewer_playscriptasync(s, nullptr); }},
        {"null colour in list", [&](qk_state* s) { return qk_viewer_hlpoints(s, colorsWithNull, points, 2, nullptr, 1); }},
        {"negative point count",
         [&](qk_state* s) { return qk_viewer_hlpolylines(s, colorsWithNull, lines, negative, 1, 1, 1, 1); }},
        {"null indices with count",
         [&](qk_state* s) { return qk_viewer_hlpolygon(s, nullptr, nullptr, nullptr, 0, nullptr, 3, nullptr, 0, nullptr); }},
        {"negative index count",
         [&](qk_state* s) { return qk_viewer_hlpolygon(s, nullptr, nullptr, nullptr, 0, nullptr, -1, nullptr, 0, nullptr); }},
    };
    for (const auto& row : rows) {
        LoopbackState b;
        EXPECT_EQ(row.second(b.state), -1) << row.first;
        EXPECT_EQ(b.loop.sent, 0) << row.first;
    }
}

// ---- Answers and outputs ----

TEST(QorviAnswers, ViewerCodesMapToResults)
{
    // Zero maps to 0, any positive code (7, 900) to 2, and any negative one (-1, -999, -9999) to
    // -1; one pack is sent each time.
    const std::pair<int, int> rows[] = {{0, 0}, {7, 2}, {900, 2}, {-1, -1}, {-999, -1}, {-9999, -1}};
    for (const auto& row : rows) {
        LoopbackState b;
        b.viewer.result = row.first;
        EXPECT_EQ(qk_viewer_setproperty(b.state, "k", "v"), row.second) << row.first;
        EXPECT_EQ(b.loop.sent, 1);
    }
}

TEST(QorviAnswers, OutputsAreWrittenOnlyOnSuccess)
{
    struct Row
    {
        const char* name;
        int code;
        std::function<void(DataPack&)> edit;
        int result;
    };
    // editReply changes the viewer's reply before it is read; a code of 0 still fails with -1 when
    // the Value key is missing or not text, and a failing code keeps a late value out of the
    // buffer.
    const std::vector<Row> rows = {
        {"success", 0, nullptr, 0},
        // A viewer that fails and still sends the value: the value is not written.
        {"positive", 7, [](DataPack& r) { r.Set(L"Value", DataPackValue::FromWString(L"late")); }, 2},
        {"negative", -1, [](DataPack& r) { r.Set(L"Value", DataPackValue::FromWString(L"late")); }, -1},
        {"reply without its key", 0, [](DataPack& r) { r.erase(L"Value"); }, -1},
        {"reply key of the wrong kind", 0, [](DataPack& r) { r.Set(L"Value", DataPackValue::FromInt32(4)); }, -1},
    };
    for (const Row& row : rows) {
        LoopbackState b;
        b.viewer.result = row.code;
        b.loop.editReply = row.edit;
        char buf[16];
        // Filling with 'x' shows whether anything was written.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(qk_viewer_getproperty(b.state, "k", sizeof buf, buf), row.result) << row.name;
        EXPECT_EQ(b.loop.sent, 1) << row.name;
        if (row.result == 0)
            EXPECT_STREQ(buf, "stored");
        else
            EXPECT_EQ(buf[0], 'x') << row.name;
    }
}

TEST(QorviAnswers, TextOutputsFitWithTheirTerminatorOrComeBackEmpty)
{
    LoopbackState b;
    // Ten bytes need a size of 11 with the terminator: size 10 returns 3 and writes only the
    // terminator, size 11 succeeds. A size of 0 with a null buffer returns 0, while size 0 with a
    // real buffer returns 3 and leaves it untouched.
    b.viewer.out.value = L"0123456789";   // 10 bytes
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(qk_viewer_getproperty(b.state, "k", 10, buf), 3);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');
    EXPECT_EQ(qk_viewer_getproperty(b.state, "k", 11, buf), 0);
    EXPECT_STREQ(buf, "0123456789");
    EXPECT_EQ(qk_viewer_getproperty(b.state, "k", 0, nullptr), 0);
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(qk_viewer_getproperty(b.state, "k", 0, buf), 3);
    EXPECT_EQ(buf[0], 'x');   // no room even for the terminator

    // Non-ASCII text leaves as UTF-8: counted in bytes.
    b.viewer.out.viewerType = L"caf\u00e9";
    // café has four characters but five UTF-8 bytes, so size 5 is one short for the terminator and
    // 6 fits.
    EXPECT_EQ(qk_viewer_getviewertype(b.state, 5, buf), 3);
    EXPECT_EQ(qk_viewer_getviewertype(b.state, 6, buf), 0);
    EXPECT_STREQ(buf, "caf\xc3\xa9");

    // One size for two buffers: the one that fits is written, the other emptied.
    b.viewer.out.componentName = L"Component";
    // Component needs 10 bytes with its terminator and does not fit in 8, while 1.0 needs 4: the
    // result is 3, the name is emptied and the version written.
    b.viewer.out.dataVersion = L"1.0";
    char name[8], version[8];
    EXPECT_EQ(qk_viewer_getdatainfo(b.state, sizeof name, name, version), 3);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(version, "1.0");
}

TEST(QorviAnswers, NumericOutputsAndOutputsLeftOut)
{
    LoopbackState b;
    // -7 marks i, so an unchanged value later shows nothing was written.
    int i = -7;
    EXPECT_EQ(qk_viewer_ismodelloaded(b.state, &i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(qk_viewer_getshadingstate(b.state, &i), 0);
    EXPECT_EQ(i, 5);
    double pos[3] = {}, axis[3] = {};
    // Null outputs are skipped; the recording viewer's position sums to 6 and its axis ends in 9.
    EXPECT_EQ(qk_viewer_getsec(b.state, nullptr, pos, nullptr, axis), 0);
    EXPECT_EQ(pos[0] + pos[1] + pos[2], 6);
    EXPECT_EQ(axis[2], 9);
    // A reply that lacks a key asked for by a left-out output still succeeds.
    b.loop.editReply = [](DataPack& r) { r.erase(L"Normal"); r.erase(L"Active"); };
    EXPECT_EQ(qk_viewer_getsec(b.state, nullptr, pos, nullptr, nullptr), 0);
    EXPECT_EQ(qk_viewer_getsec(b.state, &i, pos, nullptr, nullptr), -1);
    b.loop.editReply = [](DataPack& r) { r.erase(L"Loaded"); };
    // A code of 900 with Loaded missing gives -1 here, and i keeps its marker -7.
    b.viewer.result = 900;
    i = -7;
    EXPECT_EQ(qk_viewer_ismodelloaded(b.state, &i), -1);
    EXPECT_EQ(i, -7);

    b.loop.editReply = nullptr;
    b.viewer.result = 0;
    double cam[16];
    std::copy(kCam, kCam + 16, cam);
    // The viewer's camera is written back over the copy: cam[0] becomes 100.
    EXPECT_EQ(qk_viewer_captview(b.state, "a.png", cam, 1, 1), 0);
    EXPECT_EQ(cam[0], 100);   // the viewer's camera came back
    double mv[16], proj[16];
    EXPECT_EQ(qk_viewer_getmodelviewproj(b.state, mv, proj), 0);
    EXPECT_EQ(mv[1], 201);
    EXPECT_EQ(proj[15], 315);
}

// ---- Busy retry ----

TEST(QorviRetry, BusyAnswersAreSentAgainHalfASecondApart)
{
    LoopbackState b;
    // Two busy answers then success: three identical sends, each at least 495 ms after the one
    // before, a little under half a second.
    b.viewer.answers = {-999, -999, 0};
    EXPECT_EQ(qk_viewer_loadmodel(b.state, "a.pvx", nullptr, 1), 0);
    ASSERT_EQ(b.viewer.times.size(), 3u);
    for (size_t k = 1; k < 3; ++k)
        EXPECT_GE(b.viewer.times[k] - b.viewer.times[k - 1], std::chrono::milliseconds(495));
    EXPECT_EQ(b.viewer.Joined(), "LoadModel(s'a.pvx',null,b:1);LoadModel(s'a.pvx',null,b:1);LoadModel(s'a.pvx',null,b:1)");

    // After one busy answer, 900 gives 2 and -1 gives -1; three sends plus two plus two make the
    // total of 7.
    b.viewer.answers = {-999, 900};
    EXPECT_EQ(qk_viewer_endpairview(b.state), 2);
    b.viewer.answers = {-999, -1};
    EXPECT_EQ(qk_viewer_setcamera(b.state, nullptr), -1);
    EXPECT_EQ(b.loop.sent, 7);
}

TEST(QorviRetry, CaptureAnsweredBusyWithoutCameraEndsAfterOneSend)
{
    LoopbackState b;
    b.viewer.answers = {-999};
    // A busy answer without a Camera key ends the capture at once with -1 after one send, and the
    // caller's camera is not written.
    b.loop.editReply = [](DataPack& r) { r.erase(L"Camera"); };
    double cam[16] = {};
    EXPECT_EQ(qk_viewer_captview(b.state, "a.png", cam, 1, 1), -1);
    EXPECT_EQ(b.loop.sent, 1);
    EXPECT_EQ(cam[0], 0);
}

TEST(QorviRetry, ALinkLostWhileBusyEndsAsDownWithNothingWritten)
{
    LoopbackState b;
    b.viewer.answers = {-999, 0};
    // The link drops while the first command runs; the busy answer then ends the call with 1
    // instead of a second send, and the camera stays zero.
    b.viewer.onCommand = [&] { b.loop.connected = false; };
    double cam[16] = {};
    EXPECT_EQ(qk_viewer_captview(b.state, "a.png", cam, 1, 1), 1);
    EXPECT_EQ(b.loop.sent, 1);
    EXPECT_EQ(cam[0], 0);
}

// ---- Completions ----

TEST(QorviCompletions, ModelLoadedReportsCodeAndBusyFlag)
{
    static std::vector<std::pair<int, int>> seen;
    seen.clear();
    LoopbackState b;
    qk_viewer_onmodelloadedasync(b.state, [](qk_state*, int code, int busy) { seen.push_back({code, busy}); });
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(qk_viewer_loadmodelasync(b.state, "a.pvx", nullptr, 0), 0);
    // Answers are set after the three posts and taken in delivery order: only -999 sets the busy
    // flag, so 0 and 900 report 0.
    b.viewer.answers = {0, -999, 900};   // the viewer's verdicts, in order of arrival
    b.loop.DeliverAll();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {-999, 1}, {900, 0}}));

    // A reply without a usable code reports it as missing instead of throwing.
    seen.clear();
    // A reply with no $HandlerReturnCode, or with one stored as text, is reported as code -9997
    // with the busy flag 0.
    DataPack noCode;
    b.state->viewer->OnLoadModelAsyncFinished(noCode, nullptr);
    DataPack wrongKind;
    wrongKind.Set(L"$HandlerReturnCode", DataPackValue::FromWString(L"0"));
    b.state->viewer->OnLoadModelAsyncFinished(wrongKind, nullptr);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{-9997, 0}, {-9997, 0}}));
}

TEST(QorviCompletions, FinishedCallbacksRunOncePerResultAndFollowReplacement)
{
    static std::string log;
    log.clear();
    LoopbackState b;
    qk_viewer_oncaptviewasyncfinished(b.state, [](qk_state*) { log += "a"; });
    EXPECT_EQ(qk_viewer_captviewasync(b.state, "1.png", nullptr, 1, 1), 0);
    EXPECT_EQ(qk_viewer_captviewasync(b.state, "2.png", nullptr, 1, 1), 0);
    // The capture callback is replaced after both posts but before delivery, so both results run
    // the new one: log gets b twice, then p, s and e; no finished callback is set for
    // notifyreadyasync, so it adds nothing.
    qk_viewer_oncaptviewasyncfinished(b.state, [](qk_state*) { log += "b"; });
    qk_viewer_onplayscriptfinished(b.state, [](qk_state*) { log += "p"; });
    qk_viewer_onstartpairviewasyncfinished(b.state, [](qk_state*) { log += "s"; });
    qk_viewer_onendpairviewasyncfinished(b.state, [](qk_state*) { log += "e"; });
    EXPECT_EQ(qk_viewer_playscriptasync(b.state, "{}"), 0);
    EXPECT_EQ(qk_viewer_startpairviewasync(b.state, "a", "b"), 0);
    EXPECT_EQ(qk_viewer_endpairviewasync(b.state), 0);
    EXPECT_EQ(qk_viewer_notifyreadyasync(b.state), 0);
    b.loop.DeliverAll();
    EXPECT_EQ(log, "bbpse");
    // A cleared callback does nothing.
    qk_viewer_onendpairviewasyncfinished(b.state, nullptr);
    EXPECT_EQ(qk_viewer_endpairviewasync(b.state), 0);
    b.loop.DeliverAll();
    EXPECT_EQ(log, "bbpse");
}

} // namespace
