// The hidden-window link between this process and a peer process built from
// the same library (kpc_link_peer.exe).
#include "KPCCommandProxy.h"
#include "KPCConnection.h"
#include "KPCLinkTestSupport.h"
#include "SharedBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>

using namespace linktest;

namespace {

// Events in the order they happened: the handler's FromDisconnect and the destructors of the proxy
// and handler. Cleared in SetUp and compared as a whole by the teardown test.
std::vector<std::string> g_events;
// Counts OnDisconnected across every TestConnection; unlike a connection's own counter, it can
// still be read after that connection is deleted.
int g_connectionDisconnects = 0;
// Commands a test serves itself, before the handler's own; it may delete the
// handler, so it lives outside of it. Returns false for a name it leaves alone.
std::function<bool(const std::wstring& name, int& code)> g_serve;

// Records each command name, lets g_serve take a command first, answers FromDisconnect and Ping
// itself and hands every other name to KPCCommandHandler.
class TestHandler : public BaseHandler
{
public:
    explicit TestHandler(std::wstring appId) : BaseHandler(std::move(appId)) {}
    ~TestHandler() override { g_events.push_back("handler deleted"); }

    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        // The command's name travels in the request under the "$Command" key.
        const std::wstring name = request.Get(L"$Command").GetWString();
        // Recorded before anything else, so tests also see the names that g_serve takes.
        names.push_back(name);
        int served = 0;
        if (g_serve && g_serve(name, served))
            return served;   // this handler may be gone: touch nothing
        if (name == L"FromDisconnect") {
            g_events.push_back("handled FromDisconnect");
            return 0;
        }
        // Ping answers Pong = 1 with code 7. When "Nested" is present it first sends Inner back to
        // the peer while the peer's call is still running, keeping the result and code for
        // NestedCommandGivesTheOuterNameBack.
        if (name == L"Ping") {
            if (request.find(L"Nested") != request.end()) {
                DataPack innerReply;
                innerCode = 0;
                innerResult = processor->SendCommandSync(Command(L"Inner"), innerReply, innerCode);
            }
            reply.Set(L"Pong", DataPackValue::FromInt32(1));
            return 7;
        }
        // Names not handled here fall through to the library's own handler.
        return KPCCommandHandler::HandleCommand(request, reply);
    }

    // Set by the fixture after Connect. It must be set again after any reconnect, because Connect
    // puts a new processor in place; a Nested Ping uses it.
    IKPCCommandProcessor* processor = nullptr;
    std::vector<std::wstring> names;
    // Both stay -1 until a nested send has run.
    int32_t innerResult = -1;
    int32_t innerCode = -1;
};

class TestProxy : public KPCCommandProxy
{
public:
    explicit TestProxy(std::wstring peerId) : m_peerId(std::move(peerId)) {}
    // Records whether the processor's window still exists when the proxy goes; the teardown test
    // expects plain "proxy deleted", so the window must be destroyed before the proxy.
    ~TestProxy() override
    {
        g_events.push_back(IsWindow(processorWnd) ? "proxy deleted (processor alive)" : "proxy deleted");
    }
    std::wstring GetAppId() override { return m_peerId; }
    HWND processorWnd = nullptr;

private:
    std::wstring m_peerId;
};

// Connection whose factories create a TestHandler and a TestProxy, with a protocol version chosen
// per test and counters for the connect and disconnect hooks.
class TestConnection : public KPCConnection
{
public:
    TestConnection(std::wstring selfId, std::wstring peerId, int32_t version = 100)
        : m_selfId(std::move(selfId)), m_peerId(std::move(peerId)), m_version(version)
    {
    }
    KPCCommandHandler* CreateCommandHandler() override { return new TestHandler(m_selfId); }
    KPCCommandProxy* CreateCommandProxy() override { return new TestProxy(m_peerId); }
    // Compared against the peer's version during discovery;
    // DifferentProtocolVersionAnswersTwoAndStaysTwo shows that a mismatch leaves the connect
    // result at 2.
    int32_t GetMethodVersion() override { return m_version; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override
    {
        ++disconnected;
        ++g_connectionDisconnects;
    }

    // The static_cast holds because CreateCommandHandler here creates only TestHandler objects.
    TestHandler* Handler() { return static_cast<TestHandler*>(GetCommandHandler()); }
    // dynamic_cast because GetCommandProcessor returns the interface; it gives null for a
    // processor of any other class.
    KPCCommandProcessor* Processor() { return dynamic_cast<KPCCommandProcessor*>(GetCommandProcessor()); }

    int connected = 0;
    int disconnected = 0;

private:
    std::wstring m_selfId;
    std::wstring m_peerId;
    int32_t m_version;
};

// One entry for each run of OnDone, in the order they ran: the user data and the reply's value.
std::vector<std::pair<void*, int32_t>> g_completions;
void OnDone(const DataPack& reply, void* userData)
{
    // Records "Value", falling back to "Seq" when the reply has no "Value" (the Lcfs replies).
    g_completions.emplace_back(userData, GetInt(reply, L"Value", GetInt(reply, L"Seq")));
}

// Turns a pointer into an integer that fits a DataPack Int64, so the peer can be given function
// and user pointers to hand back.
int64_t AsInt64(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

class Link : public ::testing::Test
{
protected:
    // Ids are unique to this process and to this test, so a peer left over from an earlier test or
    // another run cannot answer this test's discovery.
    void SetUp() override
    {
        static int serial = 0;
        const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        selfId = L"LinkTest-" + suffix;
        peerId = L"LinkPeer-" + suffix;
        g_events.clear();
        g_completions.clear();
        g_connectionDisconnects = 0;
        // A previous test's g_serve captures that test's locals by reference; clearing it keeps it
        // from ever being called again.
        g_serve = nullptr;
    }
    void TearDown() override { g_serve = nullptr; }

    std::wstring PeerArgs(const std::wstring& extra = L"") const
    {
        // The peer's self and target are ours swapped, so the peer looks for this process's link.
        return L"self=" + peerId + L" target=" + selfId + L" " + extra;
    }

    // Starts a peer and waits until its window exists.
    std::unique_ptr<PeerProcess> StartPeer(const std::wstring& extra = L"")
    {
        // The event name gets a counter because one test may start two peers with the same peerId;
        // a shared name would let the first peer's event satisfy the second wait.
        const std::wstring eventName = L"KpcLinkReady-" + peerId + L"-" + std::to_wstring(++m_peers);
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        auto peer = std::make_unique<PeerProcess>(L"kpc_link_peer.exe", PeerArgs(L"ready=" + eventName + L" " + extra));
        EXPECT_TRUE(peer->Started());
        // A peer that does not signal within 20 s only fails the expectation; it is still
        // returned.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000));
        CloseHandle(ready);
        return peer;
    }

    // Creates, initializes and connects a TestConnection, then gives its handler the processor for
    // nested sends.
    std::unique_ptr<TestConnection> Connected(int32_t version = 100)
    {
        auto conn = std::make_unique<TestConnection>(selfId, peerId, version);
        EXPECT_TRUE(conn->Initialize(false, false, nullptr));
        EXPECT_TRUE(conn->Connect(nullptr));
        conn->Handler()->processor = conn->GetCommandProcessor();
        return conn;
    }

    // Sends synchronously, checks the send's return value against expectResult, passes out the
    // handler's code on request and returns the reply.
    static DataPack Sync(IKPCCommandProcessor* processor, const DataPack& command, int32_t expectResult = 0,
                         int32_t* code = nullptr)
    {
        DataPack reply;
        int32_t handlerCode = 0;
        EXPECT_EQ(expectResult, processor->SendCommandSync(command, reply, handlerCode));
        if (code)
            *code = handlerCode;
        return reply;
    }

    std::wstring selfId;
    std::wstring peerId;

private:
    int m_peers = 0;
};

TEST_F(Link, DiscoveryConnectsBothSidesAndEachRaisesConnectedOnce)
{
    auto peer = StartPeer();
    auto conn = Connected();
    EXPECT_TRUE(conn->IsConnected());
    EXPECT_EQ(0, conn->GetConnectResult());
    EXPECT_EQ(1, conn->connected);
    DataPack log = Sync(conn->GetCommandProcessor(), Command(L"GetLog"));
    EXPECT_EQ(1, GetInt(log, L"Connected"));
    EXPECT_EQ(0, GetInt(log, L"Disconnected"));
    // The pid in the peer's log shows which process answered the discovery.
    EXPECT_EQ(static_cast<int32_t>(peer->Pid()), GetInt(log, L"Pid"));
}

TEST_F(Link, DifferentProtocolVersionAnswersTwoAndStaysTwo)
{
    auto peer = StartPeer(L"version=101");
    TestConnection conn(selfId, peerId, 100);
    ASSERT_TRUE(conn.Initialize(false, false, nullptr));
    EXPECT_FALSE(conn.Connect(nullptr));
    EXPECT_EQ(2, conn.GetConnectResult());
    // A second Connect gives the same 2; the failure does not change into another code.
    EXPECT_FALSE(conn.Connect(nullptr));
    EXPECT_EQ(2, conn.GetConnectResult());
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_EQ(0, conn.connected);

    // A processor kept across broadcasts: a later bad-request answer does not replace 2.
    CountingProcessor processor(100);
    ASSERT_TRUE(processor.Initialize(selfId.c_str(), peerId.c_str()));
    EXPECT_FALSE(processor.Connect(0, nullptr));
    EXPECT_EQ(2, processor.GetConnectResult());
    CountingProcessor other;
    ASSERT_TRUE(other.Initialize(L"x", L"y"));
    SendMessageW(processor.GetHwnd(), g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(other.GetHwnd()), 1);
    EXPECT_EQ(2, processor.GetConnectResult());
    EXPECT_FALSE(processor.IsConnected());
}

TEST_F(Link, OfTwoAnsweringPeersOnlyTheFirstIsAcknowledged)
{
    auto peerA = StartPeer();
    auto peerB = StartPeer();
    CountingProcessor first;
    ASSERT_TRUE(first.Initialize(selfId.c_str(), peerId.c_str()));
    ASSERT_TRUE(first.Connect(0, nullptr));
    // The first processor links to whichever peer answered first; the other answer is refused.
    EXPECT_EQ(1, first.connected);
    DataPack firstLog = Sync(&first, Command(L"GetLog"));

    // The second peer answered too, was refused, and is still free.
    CountingProcessor second;
    ASSERT_TRUE(second.Initialize(selfId.c_str(), peerId.c_str()));
    ASSERT_TRUE(second.Connect(0, nullptr));
    DataPack secondLog = Sync(&second, Command(L"GetLog"));
    // Different pids: the second discovery found the peer that the first one had refused.
    EXPECT_NE(GetInt(firstLog, L"Pid"), GetInt(secondLog, L"Pid"));
    EXPECT_EQ(1, GetInt(firstLog, L"Connected"));
    EXPECT_EQ(1, GetInt(secondLog, L"Connected"));
    EXPECT_TRUE(first.IsConnected());
}

TEST_F(Link, ConnectWithProcessIdIgnoresAnswersFromOtherProcesses)
{
    auto peer = StartPeer();
    CountingProcessor processor;
    ASSERT_TRUE(processor.Initialize(selfId.c_str(), peerId.c_str()));
    // This process's id matches no answering peer, so the answer is ignored and Connect fails; the
    // peer's own id then succeeds.
    EXPECT_FALSE(processor.Connect(GetCurrentProcessId(), L"filtered"));
    EXPECT_EQ(0, processor.connected);
    EXPECT_TRUE(processor.Connect(peer->Pid(), L"filtered"));
    EXPECT_EQ(1, processor.connected);
}

TEST_F(Link, NestedSendCompletesAndOwnNameAnswersBusy)
{
    auto peer = StartPeer();
    auto conn = Connected();
    int32_t code = -1;
    // The peer's CallBack handler sends Ping back to us, then a command under the name it is
    // itself running; both results come back in the reply.
    DataPack reply = Sync(conn->GetCommandProcessor(), Command(L"CallBack"), 0, &code);
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, GetInt(reply, L"PingResult"));
    EXPECT_EQ(7, GetInt(reply, L"PingCode"));
    EXPECT_EQ(2, GetInt(reply, L"BusyResult"));
    // The busy send never reached us.
    EXPECT_EQ(std::vector<std::wstring>{L"Ping"}, conn->Handler()->names);
}

TEST_F(Link, NestedCommandGivesTheOuterNameBack)
{
    auto peer = StartPeer();
    auto conn = Connected();
    DataPack command = Command(L"CallBack");
    command.Set(L"Nested", DataPackValue::FromBool(true));
    DataPack reply = Sync(conn->GetCommandProcessor(), command);
    // "Inner" ran in the peer inside its "CallBack"; afterwards "CallBack" is still busy there.
    EXPECT_EQ(0, conn->Handler()->innerResult);
    // 5 is the code the peer's Inner handler returned; a result of 0 means the nested send
    // finished inside the outer one.
    EXPECT_EQ(5, conn->Handler()->innerCode);
    EXPECT_EQ(2, GetInt(reply, L"BusyResult"));
}

TEST_F(Link, HandlerReturnCodeReachesTheSender)
{
    auto peer = StartPeer();
    auto conn = Connected();
    DataPack command = Command(L"Echo");
    command.Set(L"Code", DataPackValue::FromInt32(-999));
    command.Set(L"Value", DataPackValue::FromInt32(42));
    int32_t code = 0;
    DataPack reply = Sync(conn->GetCommandProcessor(), command, 0, &code);
    EXPECT_EQ(-999, code);
    // Three keys: the two the peer's Echo set and "$HandlerReturnCode".
    ASSERT_EQ(3u, reply.size());   // the handler's keys and the code, nothing else
    EXPECT_EQ(-999, GetInt(reply, L"$HandlerReturnCode"));
    EXPECT_EQ(-999, GetInt(reply, L"Code"));
    EXPECT_EQ(42, GetInt(reply, L"Value"));
}

TEST_F(Link, ThrowingHandlerFailsTheSendAndClearsTheBusyName)
{
    auto peer = StartPeer();
    auto conn = Connected();
    DataPack reply;
    reply.Set(L"Keep", DataPackValue::FromInt32(1));
    int32_t code = 123;
    // A throwing handler sends no reply: the send returns 1, and the caller's code and reply keep
    // their previous contents.
    EXPECT_EQ(1, conn->GetCommandProcessor()->SendCommandSync(Command(L"Throw"), reply, code));
    EXPECT_EQ(123, code);
    EXPECT_EQ(1u, reply.size());

    // Outside any handler the peer can send a command of that name again.
    DataPack later = Command(L"SendLater");
    later.Set(L"Name", DataPackValue::FromWString(L"Throw"));
    Sync(conn->GetCommandProcessor(), later);
    int32_t laterResult = -1;
    // Polls the peer's log until it records the result of the later send; -1 means it has not run
    // yet.
    PumpMessagesUntil(
        [&] {
            laterResult = GetInt(Sync(conn->GetCommandProcessor(), Command(L"GetLog")), L"LaterResult");
            return laterResult != -1;
        },
        5000);
    EXPECT_EQ(0, laterResult);
    // The one Throw counted here is the peer's later send; the first Throw went the other way and
    // never reached this handler.
    EXPECT_EQ(1, std::count(conn->Handler()->names.begin(), conn->Handler()->names.end(), L"Throw"));
}

TEST_F(Link, PeerWithoutHandlerGivesNoReply)
{
    auto peer = StartPeer(L"nohandler");
    auto conn = Connected();
    DataPack reply;
    int32_t code = 77;
    // No handler on the peer: the send fails with 1 and leaves the code alone, but the link stays
    // up.
    EXPECT_EQ(1, conn->GetCommandProcessor()->SendCommandSync(Command(L"Echo"), reply, code));
    EXPECT_EQ(77, code);
    EXPECT_TRUE(conn->IsConnected());
}

TEST_F(Link, AsyncCompletionRunsOncePerSentPair)
{
    auto peer = StartPeer();
    auto conn = Connected();
    IKPCCommandProcessor* processor = conn->GetCommandProcessor();
    int a = 0, b = 0, never = 0;
    auto echo = [](int32_t value) {
        DataPack command = Command(L"Echo");
        command.Set(L"Value", DataPackValue::FromInt32(value));
        return command;
    };
    // Two pending sends share &a: each result is matched to one sent pair of callback and user
    // data, and each runs the callback once.
    EXPECT_EQ(0, processor->SendCommandAsync(echo(1), OnDone, &a, false));
    EXPECT_EQ(0, processor->SendCommandAsync(echo(2), OnDone, &a, false));
    EXPECT_EQ(0, processor->SendCommandAsync(echo(3), OnDone, &b, false));
    // No callback: the reply is dropped and nothing is recorded.
    EXPECT_EQ(0, processor->SendCommandAsync(echo(4), nullptr, &never, false));
    ASSERT_TRUE(PumpMessagesUntil([] { return g_completions.size() >= 3; }, 5000));

    // Results for a pair already taken, and for one never sent, run nothing.
    for (void* user : {static_cast<void*>(&a), static_cast<void*>(&never)}) {
        DataPack forge = Command(L"ForgeResult");
        forge.Set(L"Func", DataPackValue::FromInt64(AsInt64(reinterpret_cast<void*>(&OnDone))));
        forge.Set(L"User", DataPackValue::FromInt64(AsInt64(user)));
        // ForgeResult makes the peer post a result naming OnDone and the given user data: &a's
        // pairs have already been used up and &never was never sent with a callback.
        Sync(processor, forge);
    }
    EXPECT_EQ(0, processor->SendCommandAsync(echo(5), OnDone, &b, false));
    // The forged results were posted before the last real one: all are handled by now.
    ASSERT_TRUE(PumpMessagesUntil([] { return g_completions.size() >= 4; }, 5000));

    // Completions keep the order of the sends; nothing from the forged results appears.
    std::vector<std::pair<void*, int32_t>> expected = {{&a, 1}, {&a, 2}, {&b, 3}, {&b, 5}};
    EXPECT_EQ(expected, g_completions);
}

TEST_F(Link, LastComeFirstServedRunsOnlyTheNewestWhileReceiverIsBusy)
{
    auto peer = StartPeer();
    auto conn = Connected();
    IKPCCommandProcessor* processor = conn->GetCommandProcessor();
    DataPack sleep = Command(L"Sleep");
    sleep.Set(L"Ms", DataPackValue::FromInt32(400));
    // A 400 ms Sleep keeps the peer busy, so the five Lcfs sends queue up behind it.
    EXPECT_EQ(0, processor->SendCommandAsync(sleep, nullptr, nullptr, false));
    int tag = 0;
    for (int32_t seq = 1; seq <= 5; ++seq) {
        DataPack command = Command(L"Lcfs");
        command.Set(L"Seq", DataPackValue::FromInt32(seq));
        // The last argument true marks the send last-come-first-served.
        EXPECT_EQ(0, processor->SendCommandAsync(command, OnDone, &tag, true));
    }
    // The older ones were dropped before the newest ran, so their results
    // (if any) would have come first.
    ASSERT_TRUE(PumpMessagesUntil([] { return !g_completions.empty(); }, 5000));
    DataPack log = Sync(processor, Command(L"GetLog"));
    // The peer's log shows only Seq 5 ran.
    EXPECT_EQ(std::vector<int32_t>{5}, log.Get(L"Lcfs").GetInt32Array());
    ASSERT_EQ(1u, g_completions.size());
    EXPECT_EQ(5, g_completions[0].second);
}

TEST_F(Link, PeerDeathFailsSendsAndDisconnectRaisesTheHookOnce)
{
    auto peer = StartPeer();
    auto conn = Connected();
    // Die makes the peer exit without sending a disconnect.
    EXPECT_EQ(0, conn->GetCommandProcessor()->SendCommandAsync(Command(L"Die"), nullptr, nullptr, false));
    ASSERT_TRUE(peer->WaitExit(10000));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !conn->IsConnected(); }, 5000));

    const auto start = std::chrono::steady_clock::now();
    DataPack reply;
    int32_t code = 0;
    EXPECT_EQ(1, conn->GetCommandProcessor()->SendCommandSync(Command(L"Echo"), reply, code));
    // With the peer gone the synchronous send fails within 5 s rather than waiting for a reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(1, conn->GetCommandProcessor()->SendCommandAsync(Command(L"Echo"), OnDone, nullptr, false));

    // The peer's death alone does not raise OnDisconnected; the first local Disconnect raises it
    // once, and a second one returns true without raising it again.
    EXPECT_EQ(0, conn->disconnected);
    EXPECT_TRUE(conn->Disconnect());
    EXPECT_EQ(1, conn->disconnected);
    EXPECT_TRUE(conn->Disconnect());
    EXPECT_EQ(1, conn->disconnected);
}

TEST_F(Link, PeerThatLeavesRaisesDisconnectedHere)
{
    auto peer = StartPeer();
    auto conn = Connected();
    // By the time the synchronous send returns, the peer's leaving has already disconnected this
    // side and raised the hook once.
    Sync(conn->GetCommandProcessor(), Command(L"Disconnect"));
    EXPECT_FALSE(conn->IsConnected());
    EXPECT_EQ(1, conn->disconnected);
}

// Counts the discovery broadcasts sent from windows of this process.
class BroadcastProbe : public CountingProcessor
{
public:
    // Counts only the broadcasts whose sender window belongs to this process, that is, the
    // attempts of the connection under test.
    bool OnReceiveWndMsg_FindTargetApp(WPARAM wParam, LPARAM lParam) override
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(reinterpret_cast<HWND>(wParam), &pid);
        if (pid == GetCurrentProcessId())
            ++count;
        return CountingProcessor::OnReceiveWndMsg_FindTargetApp(wParam, lParam);
    }
    int count = 0;
};

TEST_F(Link, ConnectMakesRetryCountPlusOneAttemptsOneSecondApart)
{
    BroadcastProbe probe;
    ASSERT_TRUE(probe.Initialize(L"LinkProbe", L"Nobody"));
    struct Case
    {
        int32_t retries;
        int attempts;
    };
    // Retries 0 give one attempt, 2 give three attempts spread over at least two seconds, and -1
    // gives no attempt at all.
    for (const Case& c : {Case{0, 1}, Case{2, 3}, Case{-1, 0}}) {
        TestConnection conn(selfId, peerId);
        ASSERT_TRUE(conn.Initialize(false, false, nullptr));
        HWND beforeWnd = conn.Processor()->GetHwnd();
        conn.m_nRetryCount = c.retries;
        probe.count = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(conn.Connect(nullptr));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(c.attempts, probe.count) << "retries " << c.retries;
        if (c.attempts > 1)
            EXPECT_GE(elapsed, std::chrono::milliseconds(1000 * (c.attempts - 1) - 50));
        else
            EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
        // Every Connect starts from a new processor and window.
        EXPECT_FALSE(IsWindow(beforeWnd));
        EXPECT_NE(nullptr, conn.GetCommandProcessor());
    }
}

TEST_F(Link, ConnectFindsAPeerThatStartsLate)
{
    // No ready event is used: the peer appears late, and the expected wait of at least one second
    // shows that at least one retry was needed; 6 retries allow up to seven attempts.
    auto peer = std::make_unique<PeerProcess>(L"kpc_link_peer.exe", PeerArgs(L"delay=1500"));
    TestConnection conn(selfId, peerId);
    ASSERT_TRUE(conn.Initialize(false, false, nullptr));
    conn.m_nRetryCount = 6;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(conn.Connect(nullptr));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(1, conn.connected);
}

TEST_F(Link, ConnectOnAConnectedLinkDisconnectsTheOldProcessorSilently)
{
    auto peer = StartPeer();
    auto conn = Connected();
    // The connection is already up, so this wait of at most 100 ms is only a check.
    ASSERT_TRUE(PumpMessagesUntil([&] { return conn->IsConnected(); }, 100));
    EXPECT_TRUE(conn->Connect(nullptr));
    EXPECT_EQ(0, conn->disconnected);
    // The old processor is replaced without OnDisconnected, while OnConnected runs again; the
    // peer's log counts both connects and one disconnect.
    EXPECT_EQ(2, conn->connected);
    // The handler still points at the replaced processor, so it gets the new one.
    conn->Handler()->processor = conn->GetCommandProcessor();
    DataPack log = Sync(conn->GetCommandProcessor(), Command(L"GetLog"));
    EXPECT_EQ(2, GetInt(log, L"Connected"));
    EXPECT_EQ(1, GetInt(log, L"Disconnected"));
}

TEST_F(Link, TeardownDeletesProcessorProxyHandlerAndServesThePeerMeanwhile)
{
    // The expected events show the peer's FromDisconnect served while teardown runs, the proxy
    // deleted after the processor's window is gone, and the handler deleted last.
    auto peer = StartPeer(L"cmdondisconnect");
    auto conn = Connected();
    static_cast<TestProxy*>(conn->GetCommandProxy())->processorWnd = conn->Processor()->GetHwnd();
    conn.reset();
    std::vector<std::string> expected = {"handled FromDisconnect", "proxy deleted", "handler deleted"};
    EXPECT_EQ(expected, g_events);
    // Deleting the connection does not raise OnDisconnected.
    EXPECT_EQ(0, g_connectionDisconnects);
}

TEST_F(Link, MessagesFromAWindowThatIsNotThePeerChangeNothing)
{
    auto peer = StartPeer();
    auto conn = Connected();
    HWND own = conn->Processor()->GetHwnd();
    CountingProcessor stranger;
    ASSERT_TRUE(stranger.Initialize(L"Stranger", L"Nobody"));
    // A live window of this process that is not the linked peer.
    const WPARAM from = reinterpret_cast<WPARAM>(stranger.GetHwnd());

    // A disconnect from the stranger gets 0 and leaves the link as it was.
    EXPECT_EQ(0, SendMessageW(own, g_uMsgDisconnect, from, 0));
    EXPECT_TRUE(conn->IsConnected());
    EXPECT_EQ(0, conn->disconnected);

    // Blocks of the peer's process: a receiver that trusted any sender would
    // read them (closing the peer's handles) and run them.
    IKPCCommandProcessor* processor = conn->GetCommandProcessor();
    int pending = 0;
    auto peerBlock = [&](bool asResult) {
        DataPack make = Command(L"MakeBlock");
        make.Set(L"Name", DataPackValue::FromWString(L"Forged"));
        if (asResult) {
            make.Set(L"Func", DataPackValue::FromInt64(AsInt64(reinterpret_cast<void*>(&OnDone))));
            make.Set(L"User", DataPackValue::FromInt64(AsInt64(&pending)));
        }
        // MakeBlock returns the value of a block handle that belongs to the peer's process.
        return static_cast<LPARAM>(Sync(processor, make).Get(L"Block").GetInt64());
    };
    const LPARAM syncBlock = peerBlock(false);
    const LPARAM asyncBlock = peerBlock(false);
    const LPARAM lcfsBlock = peerBlock(false);
    const LPARAM repostBlock = peerBlock(false);
    const LPARAM resultBlock = peerBlock(true);
    // The peer's real window, used below for a private message with a genuine sender.
    const WPARAM peerWnd = static_cast<WPARAM>(Sync(processor, Command(L"GetLog")).Get(L"Hwnd").GetInt64());

    // A result for a pending pair, from the wrong window: only the real one runs it.
    DataPack sleep = Command(L"Sleep");
    sleep.Set(L"Ms", DataPackValue::FromInt32(300));
    EXPECT_EQ(0, processor->SendCommandAsync(sleep, OnDone, &pending, false));

    // Forged command, async, last-come-first-served and result messages, each carrying a block of
    // the peer's.
    EXPECT_EQ(0, SendMessageW(own, g_uMsgCommand, from, syncBlock));
    PostMessageW(own, g_uMsgCommandAsync, from, asyncBlock);
    PostMessageW(own, g_uMsgCommandAsyncLcfs, from, lcfsBlock);
    PostMessageW(own, g_uMsgNotifyAsyncResult, from, resultBlock);
    // A private re-post message that this side never made.
    PostMessageW(own, KPC_COMMAND_MSG_FIRST, peerWnd, repostBlock);
    EXPECT_EQ(0, SendMessageW(own, g_uMsgConnect, from, 0));

    // The forged messages were queued here before the peer's real result.
    ASSERT_TRUE(PumpMessagesUntil([] { return !g_completions.empty(); }, 5000));
    ASSERT_EQ(1u, g_completions.size());
    EXPECT_EQ(0, g_completions[0].second);   // the peer's real result, not the forged -5
    EXPECT_TRUE(std::find(conn->Handler()->names.begin(), conn->Handler()->names.end(), L"Forged") ==
                conn->Handler()->names.end());
    // All five blocks are still open in the peer, so this side read none of them.
    for (LPARAM block : {syncBlock, asyncBlock, lcfsBlock, repostBlock, resultBlock}) {
        DataPack isOpen = Command(L"IsOpen");
        isOpen.Set(L"Block", DataPackValue::FromInt64(block));
        EXPECT_EQ(1, GetInt(Sync(processor, isOpen), L"Open"));
    }
    EXPECT_TRUE(conn->IsConnected());
    EXPECT_EQ(1, conn->connected);
    int32_t code = -1;
    Sync(conn->GetCommandProcessor(), Command(L"Echo"), 0, &code);
    EXPECT_EQ(0, code);
}

// Reads the whole file as bytes and splits it on '\n', dropping a trailing '\r'. A missing file
// gives no lines; "a\n" gives one line, because start then equals the size and the loop ends.
std::vector<std::string> FileLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lines;
    std::string text;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof(buf), &n, nullptr) && n > 0)
        text.append(buf, n);
    CloseHandle(h);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Index of the first line at or after from that holds the text; lines.size() when none.
size_t FindLine(const std::vector<std::string>& lines, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos)
            return i;
    }
    return lines.size();
}

TEST_F(Link, PeerTracesItsProcessorFromConstructionToDestruction)
{
    // GetTempFileNameW creates a file with a unique name; the file is deleted and the name reused
    // for a new directory.
    wchar_t tmp[MAX_PATH], dir[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    GetTempFileNameW(tmp, L"kt", 0, dir);
    DeleteFileW(dir);
    ASSERT_TRUE(CreateDirectoryW(dir, nullptr));
    std::unique_ptr<PeerProcess> peer;
    // The variables are set only while the peer starts, so the peer inherits them and this
    // process's own processors are not affected.
    SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_DIR", dir);
    SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_LEVEL", L"6");
    peer = StartPeer();
    SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_DIR", nullptr);
    SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_LEVEL", nullptr);
    {
        auto conn = Connected();
        Sync(conn->GetCommandProcessor(), Command(L"Echo"));
        // The peer sends one command back synchronously and one asynchronously.
        DataPack back = Command(L"SendBack");
        back.Set(L"Name", DataPackValue::FromWString(L"Inner"));
        Sync(conn->GetCommandProcessor(), back);
        back.Set(L"Async", DataPackValue::FromBool(true));
        Sync(conn->GetCommandProcessor(), back);
        EXPECT_EQ(0, conn->GetCommandProcessor()->SendCommandAsync(Command(L"Quit"), nullptr, nullptr, false));
        ASSERT_TRUE(peer->WaitExit(10000));
        EXPECT_EQ(1, conn->disconnected);
    }

    // Log files are named after the executable and the peer's pid, followed by a part the pattern
    // leaves open.
    const std::wstring pattern = std::wstring(dir) + L"\\kpc_link_peer.exe_" + std::to_wstring(peer->Pid()) + L"_*.log";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    FindClose(find);
    const std::wstring file = std::wstring(dir) + L"\\" + fd.cFileName;
    const std::vector<std::string> lines = FileLines(file);
    DeleteFileW(file.c_str());
    RemoveDirectoryW(dir);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_NE(std::string::npos, line.find("[kpccmdproc] [trace] [0x")) << line;

    auto text = [](const std::wstring& w) { return std::string(w.begin(), w.end()); };
    const size_t made = FindLine(lines, "[0x0] KPCCommandProcessor(void)");
    EXPECT_LT(made, FindLine(lines, "[0x0] KPCCommandProcessor => void", made));
    // The peer initializes with its own id first and ours second.
    const size_t init = FindLine(lines, "] Initialize(" + text(peerId) + ", " + text(selfId) + ")");
    EXPECT_LT(init, FindLine(lines, "] Initialize => true", init));
    // A received command writes exactly these lines: no others (such as a
    // read helper's) come in between.
    const size_t command = FindLine(lines, "] OnReceiveWndMsg_Command(0x");
    const std::vector<std::string> expectedCommand = {
        "OnReceiveWndMsg_Command(0x?, 0x?)",
        "IsConnected(void)",
        "IsConnected => true",
        "OnReceiveWndMsg_Command(trace::m_strCommandInProcessing, )",
        "OnReceiveWndMsg_Command => trace",
        "OnReceiveWndMsg_Command(trace::m_strCommandInProcessing, Echo)",
        "OnReceiveWndMsg_Command => trace",
        "OnReceiveCommand(Echo, 0x?)",
        "OnReceiveCommand => 0",
        "OnReceiveWndMsg_Command => 0x?",
    };
    // The whole expected block must fit in the file before the lines are compared.
    ASSERT_LE(command + expectedCommand.size(), lines.size());
    const std::regex hwndPrefix(R"(^.*\[trace\] \[0x[0-9a-f]+\] )");
    const std::regex hex("0x[0-9a-f]+");
    for (size_t i = 0; i < expectedCommand.size(); ++i) {
        // Strips everything up to and including the window tag, then masks every hex value as 0x?
        // so handles and pointers do not matter.
        const std::string bare = std::regex_replace(std::regex_replace(lines[command + i], hwndPrefix, ""), hex, "0x?");
        EXPECT_EQ(expectedCommand[i], bare);
    }
    // No GetParams line appears anywhere in the log.
    EXPECT_EQ(lines.size(), FindLine(lines, "GetParams"));

    // Senders trace the command's name first, then their arguments as given.
    const size_t sync = FindLine(lines, "] SendCommandSync(Inner, 0x");
    ASSERT_LT(sync, lines.size());
    // The traced arguments end with the 0 that was passed in.
    EXPECT_NE(std::string::npos, lines[sync].find(", 0)")) << lines[sync];
    EXPECT_LT(sync, FindLine(lines, "] SendCommandSync => 0", sync));
    const size_t async = FindLine(lines, "] SendCommandAsync(Inner, 0x0, 0x0, false)", sync);
    EXPECT_LT(async, FindLine(lines, "] SendCommandAsync_Impl(Inner, 0x0, 0x0, false)", async));
    EXPECT_LT(async, FindLine(lines, "] SendCommandAsync => 0", async));

    // The destructor's exit line follows the lines of the disconnect it runs.
    const size_t gone = FindLine(lines, "] ~KPCCommandProcessor(void)");
    ASSERT_LT(gone, lines.size());
    const size_t told = FindLine(lines, "] SendDisconnect => true", gone);
    const size_t left = FindLine(lines, "] Disconnect => true", told);
    EXPECT_LT(left, lines.size());
    // The destructor's exit is the very last line of the file.
    EXPECT_EQ(lines.size() - 1, FindLine(lines, "] ~KPCCommandProcessor => void", gone));
}

// Blocks of about a processor's size, filled with garbage: a processor used
// after its deletion then reads wild pointers instead of its old contents.
void PoisonFreedMemory()
{
    // Static, so the blocks stay allocated and their 0xA5 filling stays in place for the rest of
    // the run.
    static std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // Sizes run from sizeof - 32 to sizeof + 64 in steps of 8: 13 sizes, 4 blocks each, 52 blocks
    // per call.
    for (size_t size = sizeof(KPCCommandProcessor) - 32; size <= sizeof(KPCCommandProcessor) + 64; size += 8) {
        for (int i = 0; i < 4; ++i) {
            blocks.emplace_back(new uint8_t[size]);
            std::memset(blocks.back().get(), 0xA5, size);
        }
    }
}

TEST_F(Link, HandlerThatEndsItsOwnLinkLeavesTheDeletedProcessorAlone)
{
    auto peer = StartPeer();
    std::unique_ptr<TestConnection> conn;
    int served = 0;
    // conn is captured by reference, so the lambda acts on whichever connection is current when
    // the peer's command arrives.
    g_serve = [&](const std::wstring& name, int& code) {
        code = 0;
        if (name == L"Reconnect") {
            ++served;
            conn->Connect(nullptr);   // replaces the processor that is running us
            PoisonFreedMemory();
            return true;
        }
        if (name == L"End") {
            ++served;
            conn.reset();   // processor, proxy and this handler
            PoisonFreedMemory();
            return true;
        }
        return false;
    };
    struct Case
    {
        const wchar_t* name;
        bool async;
    };
    for (const Case& c : {Case{L"Reconnect", false}, Case{L"Reconnect", true}, Case{L"End", false},
                          Case{L"End", true}}) {
        // After an End case conn is null, so the next case links afresh.
        if (!conn)
            conn = Connected();
        served = 0;
        DataPack back = Command(L"SendBack");
        back.Set(L"Name", DataPackValue::FromWString(c.name));
        if (c.async)
            back.Set(L"Async", DataPackValue::FromBool(true));
        DataPack reply = Sync(conn->GetCommandProcessor(), back);
        // In the async cases the send returns before our handler runs, so the test pumps until it
        // has run.
        ASSERT_TRUE(PumpMessagesUntil([&] { return served == 1; }, 5000)) << c.name;
        if (!c.async) {
            // The deleted processor's window is gone, so no reply could be fetched.
            EXPECT_EQ(1, GetInt(reply, L"Result")) << c.name;
        }
        if (conn) {
            // The new processor is connected and serves the peer.
            conn->Handler()->processor = conn->GetCommandProcessor();
            EXPECT_TRUE(conn->IsConnected());
            int32_t code = -1;
            Sync(conn->GetCommandProcessor(), Command(L"Echo"), 0, &code);
            EXPECT_EQ(0, code);
        }
    }
    // The last case, End, leaves no connection behind.
    EXPECT_FALSE(conn);
}

TEST_F(Link, CrossingDisconnectsRaiseTheHookOnceOnEachSide)
{
    // crossdisconnect makes the peer's disconnect cross with ours; each side must still raise its
    // hook once.
    auto peer = StartPeer(L"crossdisconnect");
    auto conn = Connected();
    EXPECT_TRUE(conn->Disconnect());
    EXPECT_FALSE(conn->IsConnected());
    EXPECT_EQ(1, conn->disconnected);
    auto again = Connected();
    DataPack log = Sync(again->GetCommandProcessor(), Command(L"GetLog"));
    // The peer counts one disconnect for the crossing and a second connect.
    EXPECT_EQ(1, GetInt(log, L"Disconnected"));
    EXPECT_EQ(2, GetInt(log, L"Connected"));
}

TEST_F(Link, AForgedPrivateMessageDoesNotDropAGenuineCommand)
{
    auto peer = StartPeer();
    auto conn = Connected();
    IKPCCommandProcessor* processor = conn->GetCommandProcessor();
    const HWND peerWnd =
        reinterpret_cast<HWND>(static_cast<intptr_t>(Sync(processor, Command(L"GetLog")).Get(L"Hwnd").GetInt64()));
    const std::wstring startedName = L"KpcLinkSleeping-" + peerId;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, startedName.c_str());

    // The peer re-posts the genuine command while the first sleep ends, then
    // sleeps again: meanwhile a stranger posts the same private identifier.
    DataPack first = Command(L"Sleep");
    first.Set(L"Ms", DataPackValue::FromInt32(100));
    DataPack second = Command(L"Sleep");
    second.Set(L"Ms", DataPackValue::FromInt32(300));
    second.Set(L"Started", DataPackValue::FromWString(startedName));
    DataPack genuine = Command(L"Lcfs");
    genuine.Set(L"Seq", DataPackValue::FromInt32(1));
    int tag = 0;
    EXPECT_EQ(0, processor->SendCommandAsync(first, nullptr, nullptr, false));
    EXPECT_EQ(0, processor->SendCommandAsync(genuine, OnDone, &tag, true));
    EXPECT_EQ(0, processor->SendCommandAsync(second, nullptr, nullptr, false));
    // The event tells us the second sleep has begun, so the genuine command has already been
    // re-posted.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
    CloseHandle(started);
    // This process's window is not the peer's, so the private message arrives from outside that
    // process.
    ASSERT_TRUE(PostMessageW(peerWnd, KPC_COMMAND_MSG_FIRST, 0, 0));

    ASSERT_TRUE(PumpMessagesUntil([] { return !g_completions.empty(); }, 5000));
    // The genuine Lcfs still completes, with Seq 1.
    EXPECT_EQ(1, g_completions[0].second);
    EXPECT_EQ(std::vector<int32_t>{1}, Sync(processor, Command(L"GetLog")).Get(L"Lcfs").GetInt32Array());
}

// A processor whose peer window is gone: its posts fail.
class DeadPeerProcessor : public CountingProcessor
{
public:
    // m_hPeerWnd is the base class's member; here it is set to a destroyed window.
    void SetPeer(HWND peer) { m_hPeerWnd = peer; }
};

TEST_F(Link, EveryBlockIsClosedAndEveryViewUnmappedOnBothSides)
{
    auto peer = StartPeer();
    auto conn = Connected();
    IKPCCommandProcessor* processor = conn->GetCommandProcessor();
    DeadPeerProcessor lonely;
    ASSERT_TRUE(lonely.Initialize(L"Lonely", L"Nobody"));
    HWND gone = nullptr;
    {
        CountingProcessor temp;
        ASSERT_TRUE(temp.Initialize(L"Gone", L"Nobody"));
        // temp is destroyed at the end of the block, so gone names a window that no longer exists.
        gone = temp.GetHwnd();
    }
    lonely.SetPeer(gone);

    int user = 0;
    int marker = 0;
    auto round = [&](int times) {
        for (int i = 0; i < times; ++i) {
            DataPack echo = Command(L"Echo");
            echo.Set(L"Value", DataPackValue::FromInt32(i));
            Sync(processor, echo);
            Sync(processor, Command(L"Throw"), 1);   // read by the peer, then no reply
            EXPECT_EQ(0, processor->SendCommandAsync(echo, OnDone, &user, false));
            EXPECT_EQ(0, processor->SendCommandAsync(echo, nullptr, nullptr, false));
            EXPECT_EQ(0, processor->SendCommandAsync(Command(L"Throw"), OnDone, &user, false));
            DataPack nap = Command(L"Sleep");
            nap.Set(L"Ms", DataPackValue::FromInt32(20));
            EXPECT_EQ(0, processor->SendCommandAsync(nap, nullptr, nullptr, false));
            for (int32_t seq = 0; seq < 4; ++seq) {   // all but the newest dropped
                DataPack lcfs = Command(L"Lcfs");
                lcfs.Set(L"Seq", DataPackValue::FromInt32(seq));
                EXPECT_EQ(0, processor->SendCommandAsync(lcfs, OnDone, &user, true));
            }
            // Posts that fail close their blocks at once.
            EXPECT_EQ(1, lonely.SendCommandAsync_Impl(echo, nullptr, nullptr, false));
            lonely.PostNotifyAsyncResult(PackToSharedMemory(echo));
        }
        // Results come back in the order the peer served them: the newest
        // last-come-first-served command ran after every other of this round.
        const size_t before = g_completions.size();
        DataPack last = Command(L"Lcfs");
        last.Set(L"Seq", DataPackValue::FromInt32(99));
        EXPECT_EQ(0, processor->SendCommandAsync(last, OnDone, &marker, true));
        ASSERT_TRUE(PumpMessagesUntil(
            [&] {
                return std::any_of(g_completions.begin() + static_cast<std::ptrdiff_t>(before), g_completions.end(),
                                   [&](const std::pair<void*, int32_t>& c) { return c.first == &marker; });
            },
            10000));
    };
    auto counts = [&] {
        DataPack there = Sync(processor, Command(L"Resources"));
        return std::vector<int>{CountOpenHandles(), CountMappedViews(), GetInt(there, L"Handles"),
                                GetInt(there, L"Views")};
    };
    // A warm-up round, so that objects the system creates once are counted in the baseline.
    round(1);   // lazily made system objects appear in the first round
    const std::vector<int> before = counts();
    round(15);
    // After 15 more rounds the counts on both sides equal the baseline.
    EXPECT_EQ(before, counts()) << "handles and views here, then in the peer";
}

} // namespace

namespace {

TEST_F(Link, PeerProcessIsKeptWhileLinkedClosedOnDisconnectAndOpenedAfreshForANewPeer)
{
    auto first = StartPeer();
    CountingProcessor processor;
    ASSERT_TRUE(processor.Initialize(selfId.c_str(), peerId.c_str()));
    auto linkAndEcho = [&] {
        EXPECT_TRUE(processor.Connect(0, nullptr));
        Sync(&processor, Command(L"Echo"));
    };
    linkAndEcho();   // lazily made system objects appear in the first round
    EXPECT_TRUE(processor.Disconnect());
    const int unlinked = CountOpenHandles();

    // One handle to the peer's process for every block of the link, none after it.
    linkAndEcho();
    Sync(&processor, Command(L"Echo"));
    // While linked, exactly one more handle is open: the one to the peer's process.
    EXPECT_EQ(unlinked + 1, CountOpenHandles());
    EXPECT_TRUE(processor.Disconnect());
    EXPECT_EQ(unlinked, CountOpenHandles());

    // The peer goes without a word and another process takes its place: its
    // blocks are pulled out of the new process, not the one kept for the old.
    linkAndEcho();
    EXPECT_EQ(0, processor.SendCommandAsync(Command(L"Die"), nullptr, nullptr, false));
    ASSERT_TRUE(first->WaitExit(10000));
    // Die gives no disconnect, so the test waits for this side to notice that the peer is gone.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !processor.IsConnected(); }, 5000));
    auto second = StartPeer();
    ASSERT_TRUE(processor.Connect(0, nullptr));
    DataPack log = Sync(&processor, Command(L"GetLog"));
    EXPECT_EQ(static_cast<int32_t>(second->Pid()), GetInt(log, L"Pid"));
    // Two more handles than before: the new peer's PeerProcess handle and the link's own handle to
    // it.
    EXPECT_EQ(unlinked + 2, CountOpenHandles()) << "the new peer's own handle and the one kept for its link";
    EXPECT_TRUE(processor.Disconnect());
    EXPECT_EQ(unlinked + 1, CountOpenHandles());
}

} // namespace
