// The viewer's console commands arriving at a state: what each callback is
// given, how its result and outputs become the reply, and deletes and connects
// asked for from inside a callback.
#include "BridgeTestSupport.h"
#include "EffectWait.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

#include <cstring>

using ptest::Describe;

namespace {

// Each table row resets it to "not called", so a row whose callback never ran fails on this text.
std::string g_seen;   // what the last callback was given

struct Answer
{
    int code;
    DataPack reply;
};

// Sends the request through ptest::RoundTrip into the state's console HandleCommand and keeps both
// the returned code and the reply pack it filled.
Answer Receive(qk_state* s, const DataPack& request)
{
    Answer a;
    a.code = s->console->HandleCommand(ptest::RoundTrip(request), a.reply);
    return a;
}

// The "$Command" value picks which console method answers; callers add that command's own keys
// afterwards.
DataPack Command(const wchar_t* name)
{
    DataPack p;
    p.Set(L"$Command", DataPackValue::FromWString(name));
    return p;
}

// Gives "null" when the callback got no camera, else the 16 values comma-joined, for comparison
// with the expected texts.
std::string Cam(const double* c)
{
    if (!c)
        return "null";
    std::string s;
    for (int i = 0; i < 16; ++i)
        s += (i ? "," : "") + ptest::Num(c[i]);
    return s;
}

// -900 is the console's not-implemented code: an unset callback gives it, and ClearDocument and
// SetNotificationMessage answer it even when callbacks are set.
TEST(QorviConsole, NoCallbackIsNotImplementedAndCommonCommandsNeverAre)
{
    btest::LoopbackState b;
    for (const wchar_t* name : {L"IsModelLoaded", L"NotifyTermination", L"Terminate", L"ClearDocument"}) {
        Answer a = Receive(b.state, Command(name));
        EXPECT_EQ(a.code, -900);
        EXPECT_TRUE(a.reply.empty());
    }
    qk_console_onterminate(b.state, [](qk_state*) { return 0; });
    // A warning callback does not route SetNotificationMessage to it; that command still answers
    // -900 below.
    qk_console_onnotifywarning(b.state, [](qk_state*, const char*) { return 0; });
    EXPECT_EQ(Receive(b.state, Command(L"Terminate")).code, 0);
    EXPECT_EQ(Receive(b.state, Command(L"ClearDocument")).code, -900);
    DataPack note = Command(L"SetNotificationMessage");
    note.Set(L"Message", DataPackValue::FromWString(L"m"));
    EXPECT_EQ(Receive(b.state, note).code, -900);
    // Cleared again: not implemented.
    qk_console_onterminate(b.state, nullptr);
    EXPECT_EQ(Receive(b.state, Command(L"Terminate")).code, -900);
}

// Traces Run's mapping: answer 0 gives code 0 and Loaded is flag != 0, so a written 5 becomes b:1;
// answer -3 becomes code 1 and IsModelLoaded leaves the reply empty.
TEST(QorviConsole, IsModelLoadedMapsTheFlagAndTheResult)
{
    btest::LoopbackState b;
    // Static, so the captureless lambda, which must convert to a C function pointer, can read the
    // row's values.
    static int write, result;
    qk_console_onismodelloaded(b.state, [](qk_state*, int* loaded) {
        *loaded = write;
        return result;
    });
    struct Row { int write, result, code; std::string reply; };
    for (const Row& row : {Row{5, 0, 0, "Loaded=b:1"}, Row{0, 0, 0, "Loaded=b:0"}, Row{1, -3, 1, ""}}) {
        write = row.write;
        result = row.result;
        Answer a = Receive(b.state, Command(L"IsModelLoaded"));
        EXPECT_EQ(a.code, row.code);
        EXPECT_EQ(Describe(a.reply), row.reply);
    }
}

TEST(QorviConsole, EachCallbackGetsItsArgumentsConverted)
{
    btest::LoopbackState b;
    qk_state* s = b.state;
    qk_console_onloadmodel(s, [](qk_state*, const char* path, const double* cam, int force) {
        g_seen = std::string(path) + "|" + Cam(cam) + "|" + std::to_string(force);
        return 0;
    });
    qk_console_onselrelated(s, [](qk_state*, const char** ids, int count) {
        g_seen = ids ? "ids" : "null";
        for (int i = 0; i < count; ++i)
            g_seen += std::string("|") + ids[i];
        return 0;
    });
    qk_console_onsynccamera(s, [](qk_state*, const double* cam) {
        g_seen = Cam(cam);
        return 0;
    });
    qk_console_onnotifyready(s, [](qk_state*, long hwnd) {
        g_seen = std::to_string(hwnd);
        return 0;
    });
    qk_console_onnotifywarning(s, [](qk_state*, const char* m) {
        g_seen = m;
        return 0;
    });
    qk_console_onshowwindow(s, [](qk_state*, int visible) {
        g_seen = std::to_string(visible);
        // Run turns any nonzero answer into 1, so this row expects code 1 while the callback still
        // saw visible as 1.
        return 7;   // any failure is 1
    });
    qk_console_onnotifytermination(s, [](qk_state* st) {
        g_seen = st ? "state" : "none";
        return 0;
    });

    DataPackMatrix4 m = ptest::Mat(1);
    m.valid = true;
    struct Row
    {
        DataPack request;
        int code;
        std::string seen;
    };
    std::vector<Row> rows;
    DataPack p = Command(L"LoadModel");
    p.Set(L"PvxPath", DataPackValue::FromWString(L"\u70b9.pvx"));
    p.Set(L"Force", DataPackValue::FromBool(true));
    // No Camera key yet, so the callback gets a null camera; the wide path reaches it as UTF-8
    // text.
    rows.push_back({p, 0, "\xe7\x82\xb9.pvx|null|1"});
    // With valid set, CameraArgument hands over a copy; the expected text shows the matrix's 16
    // values in order.
    p.Set(L"Camera", DataPackValue::FromMatrix4(m));
    rows.push_back({p, 0, "\xe7\x82\xb9.pvx|1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16|1"});
    p = Command(L"SelectRelated");
    p.Set(L"ElemIDs", DataPackValue::FromWStringArray({}));
    // An empty ID list reaches the callback as a null pointer with count 0, because SelectRelated
    // passes null when the count is zero.
    rows.push_back({p, 0, "null"});
    p.Set(L"ElemIDs", DataPackValue::FromWStringArray({L"e1", L"caf\u00e9"}));
    rows.push_back({p, 0, "ids|e1|caf\xc3\xa9"});
    p = Command(L"SyncCamera");
    p.Set(L"Camera", DataPackValue::FromMatrix4(m));
    rows.push_back({p, 0, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"});
    p = Command(L"NotifyReady");
    p.Set(L"Hwnd", DataPackValue::FromInt32(-123456));
    // The negative value survives the widening from int32_t to long.
    rows.push_back({p, 0, "-123456"});
    p = Command(L"NotifyWarning");
    p.Set(L"Message", DataPackValue::FromWString(L"low \u00e9"));
    rows.push_back({p, 0, "low \xc3\xa9"});
    p = Command(L"SetWindowVisibility");
    p.Set(L"Visible", DataPackValue::FromBool(true));
    rows.push_back({p, 1, "1"});
    // The callback is given the state it was set on, not null.
    rows.push_back({Command(L"NotifyTermination"), 0, "state"});
    for (const Row& row : rows) {
        g_seen = "not called";
        Answer a = Receive(s, row.request);
        EXPECT_EQ(a.code, row.code) << Describe(row.request);
        EXPECT_EQ(g_seen, row.seen) << Describe(row.request);
        // None of these commands puts anything into the reply.
        EXPECT_TRUE(a.reply.empty());
    }
}

// Mode 0 writes terminated texts, mode 1 fills every byte with no terminator, and mode 2 answers
// failure.
TEST(QorviConsole, ExportCheckResultsBuffersAreZeroedBoundedAndReplied)
{
    btest::LoopbackState b;
    static int mode;
    qk_console_onexportcheckresults(b.state, [](qk_state*, const char* path, char* version, char* stamp) {
        g_seen = path;
        bool zero = true;
        // 1024 is kExportBufferSize; checking both whole buffers shows each call starts from
        // zeroed memory.
        for (int i = 0; i < 1024; ++i)
            zero = zero && version[i] == 0 && stamp[i] == 0;
        g_seen += zero ? "|zeroed" : "|dirty";
        if (mode == 0) {
            std::strcpy(version, "2.1 \xc3\xa9");
            std::strcpy(stamp, "2026-12-14");
        } else if (mode == 1) {
            std::memset(version, 'v', 1024);   // no terminator anywhere
            std::memset(stamp, 't', 1024);
        }
        return mode == 2 ? 1 : 0;
    });
    DataPack p = Command(L"ExportCheckResults");
    p.Set(L"TmvPath", DataPackValue::FromWString(L"c:\\r.tmv"));

    mode = 0;
    Answer a = Receive(b.state, p);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(g_seen, "c:\\r.tmv|zeroed");
    EXPECT_EQ(Describe(a.reply), "DataVersion=s'2.1 \\u00e9' Timestamp=s'2026-12-14'");

    mode = 1;
    a = Receive(b.state, p);
    EXPECT_EQ(a.code, 0);
    // At most kExportBufferSize - 1 = 1023 bytes are read back, so an unterminated buffer yields
    // 1023 characters.
    EXPECT_EQ(a.reply.Get(L"DataVersion").GetWString(), std::wstring(1023, L'v'));
    EXPECT_EQ(a.reply.Get(L"Timestamp").GetWString(), std::wstring(1023, L't'));

    mode = 2;
    a = Receive(b.state, p);
    // On failure ExportCheckResults returns before reading the buffers, so the reply stays empty.
    EXPECT_EQ(a.code, 1);
    EXPECT_TRUE(a.reply.empty());
}

// Bound::Set replaces both the function and its state, so the first callback is gone.
TEST(QorviConsole, ACallbackSetTwiceCallsOnlyTheSecond)
{
    btest::LoopbackState b;
    qk_console_onnotifytermination(b.state, [](qk_state*) {
        g_seen = "first";
        return 0;
    });
    qk_console_onnotifytermination(b.state, [](qk_state*) {
        g_seen = "second";
        return 0;
    });
    Receive(b.state, Command(L"NotifyTermination"));
    EXPECT_EQ(g_seen, "second");
}

// ---- Deletes and connects from inside callbacks ----

qk_state* g_target;
// Result of the connect asked for from inside the callback; the test expects 1.
int g_connectResult;

// Deleting a state from its own callback only marks it: it stays live, requests answer as down,
// and it is freed by the message loop later.
TEST(QorviReentry, DeleteInsideACallbackWaitsForTheMessageLoop)
{
    btest::LoopbackState b;
    g_target = b.state;
    qk_console_onnotifytermination(b.state, [](qk_state* s) {
        g_connectResult = qk_conn_connect(s);
        qk_state_delete(s);
        // Dead from now on: requests answer as down, the state is still there.
        g_seen = std::to_string(qk_viewer_starthl(s)) + std::to_string(qk_conn_isconnected(s));
        return 0;
    });
    qk_console_onnotifywarning(b.state, [](qk_state*, const char*) {
        g_seen = "suppressed callback ran";
        return 0;
    });
    Answer a = Receive(b.state, Command(L"NotifyTermination"));
    EXPECT_EQ(a.code, 0);
    // Connecting from inside the callback gives 1.
    EXPECT_EQ(g_connectResult, 1);
    // "1" from qk_viewer_starthl and "0" from qk_conn_isconnected, both called after the delete.
    EXPECT_EQ(g_seen, "10");
    // The handler that ran the callback is still alive: later commands are not served.
    ASSERT_TRUE(qk::IsLiveState(b.state));
    DataPack warn = Command(L"NotifyWarning");
    warn.Set(L"Message", DataPackValue::FromWString(L"x"));
    // The warning callback is set but suppressed: the dead state's entry is not usable, so Run
    // answers -900 and g_seen keeps its text.
    EXPECT_EQ(Receive(b.state, warn).code, -900);
    EXPECT_EQ(g_seen, "10");
    // No message went out for the requests made after the delete.
    EXPECT_EQ(b.loop.sent, 0);
    // Freed at the thread's next message retrieval.
    b.state->viewer->SetCommandProcessor(b.state->connection->GetCommandProcessor());
    PumpMessagesUntil([&] { return !qk::IsLiveState(b.state); }, kEffectWaitMs);
    EXPECT_FALSE(qk::IsLiveState(b.state));
}

// The first answer, -999, makes the viewer request retry. The command delivered before the retry
// deletes the state, so the request ends as down with 1 after a single send, and the state is
// freed when it returns.
TEST(QorviReentry, DeleteDuringARetryingRequestEndsItAsDownAndFreesOnReturn)
{
    btest::LoopbackState b;
    g_target = b.state;
    qk_console_onnotifytermination(b.state, [](qk_state* s) {
        qk_state_delete(s);
        return 0;
    });
    // The viewer asks the console something while the console waits for its reply.
    b.viewer.answers = {-999, 0};
    b.viewer.onCommand = [&] { Receive(g_target, Command(L"NotifyTermination")); };
    const int rc = qk_viewer_loadmodel(b.state, "a.pvx", nullptr, 0);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(b.loop.sent, 1);
    EXPECT_FALSE(qk::IsLiveState(b.state));
}

// Deleting a state other than the one whose callback is running frees it at once, with no message
// pump.
TEST(QorviReentry, DeleteFromAnotherStatesCallbackIsImmediate)
{
    btest::LoopbackState a, b;
    g_target = b.state;
    b.state->viewer->SetCommandProcessor(b.state->connection->GetCommandProcessor());
    qk_console_onnotifytermination(a.state, [](qk_state*) {
        qk_state_delete(g_target);
        return 0;
    });
    Receive(a.state, Command(L"NotifyTermination"));
    EXPECT_FALSE(qk::IsLiveState(b.state));
}

} // namespace
