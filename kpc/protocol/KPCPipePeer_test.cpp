// The named-pipe link between two processes: a peer built from this library
// (kpc_pipe_peer.exe), and a connection over the link.
#include "KPCCommandProxy.h"
#include "KPCConnection.h"
#include "KPCNamedPipeHandler.h"
#include "PeerLink.h"
#include "PipeTestSupport.h"

#include <aclapi.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace linktest;
using namespace kpcpipe;
using namespace pipetest;

namespace {

// ---- Two processes ----

class PeerLink : public ::testing::Test
{
protected:
    // Starts the peer with any extra arguments and waits for its ready signal. The checks are
    // EXPECTs, not ASSERTs, so the peer is returned even when the start or the wait failed, and
    // the test goes on.
    std::unique_ptr<PeerProcess> StartPeer(const std::wstring& extra = L"")
    {
        auto peer = std::make_unique<PeerProcess>(L"kpc_pipe_peer.exe", extra, PeerProcess::SignalsReady{});
        EXPECT_TRUE(peer->Started());
        EXPECT_TRUE(peer->WaitReady(kEffectWaitMs));
        return peer;
    }
    // The handler is hooked up and pointed back at this processor before Initialize. Its callbacks
    // can then reach the processor, which is how it makes the nested send behind
    // handler.nestedResult. It connects through peerlink::Redial rather than a single Connect.
    std::unique_ptr<TestRemote> Connected()
    {
        auto proc = std::make_unique<TestRemote>();
        proc->SetCommandHandler(&handler);
        handler.processor = proc.get();
        EXPECT_TRUE(proc->Initialize(L"PipeTest", L"PipePeer"));
        EXPECT_TRUE(peerlink::Redial(*proc));
        return proc;
    }
    // Only the send's own return is checked; the handler code left in code is ignored. A failed
    // send yields an empty pack.
    DataPack Log(TestRemote& proc)
    {
        DataPack reply;
        int32_t code = -1;
        EXPECT_EQ(0, proc.SendCommandSync(Command(L"GetLog"), reply, code));
        return reply;
    }

    // One handler serves every remote the fixture makes, and each call to Connected points it at
    // the newest one.
    TestHandler handler;
};

TEST_F(PeerLink, SyncCommandsRepliesAndBusyRules)
{
    auto peer = StartPeer();
    auto proc = Connected();
    // With handler codes 0 and 5 the reply keeps two codes apart. $ProcessorReturnCode stays 0
    // because the link worked. $HandlerReturnCode and the out parameter both carry the handler's
    // own code, 5 in the second pass.
    for (int32_t handlerCode : {0, 5}) {
        DataPack echo = Command(L"Echo");
        echo.Set(L"Code", DataPackValue::FromInt32(handlerCode));
        echo.Set(L"Value", DataPackValue::FromInt32(77));
        DataPack reply;
        int32_t code = -1;
        EXPECT_EQ(0, proc->SendCommandSync(echo, reply, code));
        EXPECT_EQ(handlerCode, code);
        EXPECT_EQ(77, GetInt(reply, L"Value"));
        EXPECT_EQ(0, GetInt(reply, L"$ProcessorReturnCode", -1));
        EXPECT_EQ(handlerCode, GetInt(reply, L"$HandlerReturnCode", -1));
    }
    // The peer calls back while our send waits, and refuses its own busy name.
    DataPack reply;
    int32_t code = -1;
    // While this send waits, the peer pings us, and our handler answers the ping with 7. The peer
    // also tries a send under its own busy name and gets 2.
    EXPECT_EQ(0, proc->SendCommandSync(Command(L"CallBack"), reply, code));
    EXPECT_EQ(0, GetInt(reply, L"PingResult", -1));
    EXPECT_EQ(7, GetInt(reply, L"PingCode", -1));
    EXPECT_EQ(2, GetInt(reply, L"BusyResult", -1));
    // The last command this side handled is the peer's Ping.
    EXPECT_EQ(L"Ping", handler.names.back());
    // A send of ours nested in that call back fails at once instead of locking both sides.
    EXPECT_EQ(1, handler.nestedResult);

    // While the peer runs "Sleep", a synchronous "Sleep" is answered busy there.
    // Asked once the peer says it is inside it; a probe that load delays past
    // the sleep's end runs and answers 0, and the peer is given another sleep.
    const std::wstring startedName = L"KpcPipeSleeping-" + std::to_wstring(GetCurrentProcessId());
    // An auto-reset event named with our process id, so runs in other processes never share it.
    // The peer sets it once it is inside the sleep.
    const ScopedHandle started(CreateEventW(nullptr, FALSE, FALSE, startedName.c_str()));
    ASSERT_TRUE(started);
    DataPack sleep = Command(L"Sleep");
    sleep.Set(L"Ms", DataPackValue::FromInt32(2000));
    sleep.Set(L"Started", DataPackValue::FromWString(startedName));
    DataPack probe = Command(L"Sleep");
    probe.Set(L"Ms", DataPackValue::FromInt32(1));
    // The retry loop below gives up once kEffectWaitMs has passed since this moment.
    const auto posted = std::chrono::steady_clock::now();
    DataPack busyReply;
    int32_t result = 0;
    // Each pass posts a 2000 ms sleep, waits for its start signal, then probes with a 1 ms sync
    // sleep. A result of 0 means the probe was served only after the long sleep ended. busyReply
    // and code are reset on each pass so the checks see only the last probe.
    do {
        ASSERT_EQ(0, proc->SendCommandAsync(sleep, nullptr, nullptr, false));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.get(), kEffectWaitMs));
        busyReply.clear();
        code = -1;
        result = proc->SendCommandSync(probe, busyReply, code);
    } while (result == 0 && MsSince(posted) < kEffectWaitMs);
    // Busy is 2, and it comes from the processor alone. The peer's handler never ran, so the reply
    // has no $HandlerReturnCode and code keeps its -1.
    EXPECT_EQ(2, result);
    EXPECT_EQ(2, GetInt(busyReply, L"$ProcessorReturnCode", -1));
    EXPECT_EQ(busyReply.end(), busyReply.find(L"$HandlerReturnCode"));
    EXPECT_EQ(-1, code);
}

TEST_F(PeerLink, AsyncCompletionAndNewestOnlyQueue)
{
    auto peer = StartPeer();
    auto proc = Connected();
    // The completion counter is global, so it is zeroed before this test's send.
    g_completions = 0;
    DataPack echo = Command(L"Echo");
    echo.Set(L"Value", DataPackValue::FromInt32(9));
    int user = 0;
    ASSERT_EQ(0, proc->SendCommandAsync(echo, &OnDone, &user, false));
    // The completion arrives only while this thread pumps. It runs on this thread and carries the
    // echoed 9.
    ASSERT_TRUE(PumpUntil([] { return g_completions == 1; }));
    EXPECT_EQ(9, g_completionValue);
    EXPECT_EQ(GetCurrentThreadId(), g_completionThread);

    // Three sends queued behind the synchronous send that waits for "Queue".
    DataPack sendBack = Command(L"SendBack");
    sendBack.Set(L"Name", DataPackValue::FromWString(L"Queue"));
    DataPack reply;
    int32_t code = -1;
    // The peer sends "Queue" back to us. While our sync send waits, the handler queues three
    // sends, and each is accepted with 0.
    ASSERT_EQ(0, proc->SendCommandSync(sendBack, reply, code));
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0}), handler.queued);
    std::vector<int32_t> ran;
    // The lambda stores the peer's Lcfs log array in ran and polls until it is non-empty. The
    // expected {3} shows that only the newest of the three queued sends ran.
    EXPECT_TRUE(PumpUntil([&] { return !(ran = Log(*proc).Get(L"Lcfs").GetInt32Array()).empty(); }));
    EXPECT_EQ((std::vector<int32_t>{3}), ran);
}

TEST_F(PeerLink, DisconnectFromEitherSide)
{
    auto peer = StartPeer();
    auto proc = Connected();
    // Disconnect takes effect at once for IsConnected. The disconnected callback comes only
    // through pumping.
    EXPECT_TRUE(proc->Disconnect());
    EXPECT_FALSE(proc->IsConnected());
    ASSERT_TRUE(PumpUntil([&] { return proc->disconnected == 1; }));
    EXPECT_EQ(nullptr, proc->Peer());
    EXPECT_TRUE(peerlink::Redial(*proc));
    DataPack log = Log(*proc);
    // The peer has now seen two connections and one disconnect.
    EXPECT_EQ(2, GetInt(log, L"Connected"));
    EXPECT_EQ(1, GetInt(log, L"Disconnected"));

    DataPack reply;
    int32_t code = -1;
    // The peer answers first and drops the link afterwards, so the send still succeeds. Our
    // callback count then reaches 2.
    ASSERT_EQ(0, proc->SendCommandSync(Command(L"DisconnectLater"), reply, code));
    ASSERT_TRUE(PumpUntil([&] { return proc->disconnected == 2; }));
    EXPECT_FALSE(proc->IsConnected());
    EXPECT_TRUE(peerlink::Redial(*proc));
    log = Log(*proc);
    EXPECT_EQ(3, GetInt(log, L"Connected"));
    EXPECT_EQ(2, GetInt(log, L"Disconnected"));
    // Extra pumping proves that no late callbacks arrive: the counts stay at 2 disconnects and 3
    // connects.
    Pump(200);
    EXPECT_EQ(2, proc->disconnected);
    EXPECT_EQ(3, proc->connected);
}

TEST_F(PeerLink, PeerKilledMidCommand)
{
    auto peer = StartPeer();
    auto proc = Connected();
    DataPack reply;
    int32_t code = -1;
    const auto start = std::chrono::steady_clock::now();
    // A peer that dies during the command makes the sync send return 1 instead of hanging.
    EXPECT_EQ(1, proc->SendCommandSync(Command(L"Die"), reply, code));
    ASSERT_TRUE(PumpUntil([&] { return proc->disconnected == 1; }));
    EXPECT_LT(MsSince(start), kEffectWaitMs);
    EXPECT_FALSE(proc->IsConnected());
    // Our own listener survives the peer's death, so a fresh peer can be linked to the same
    // processor.
    EXPECT_TRUE(ListenerUp(L"PipeTest"));
    auto second = StartPeer();
    EXPECT_TRUE(peerlink::Redial(*proc));
    EXPECT_EQ(0, proc->SendCommandSync(Command(L"Echo"), reply, code));
}

TEST_F(PeerLink, PeerDialsIn)
{
    // Only Initialize is called here. Our side never dials, and the link comes from the peer
    // started with "dial".
    auto proc = std::make_unique<TestRemote>();
    proc->SetCommandHandler(&handler);
    handler.processor = proc.get();
    ASSERT_TRUE(proc->Initialize(L"PipeTest", L"PipePeer"));
    auto peer = StartPeer(L"dial");
    ASSERT_TRUE(PumpUntil([&] { return proc->connected == 1; }));
    EXPECT_TRUE(proc->IsConnected());
    DataPack reply;
    int32_t code = -1;
    EXPECT_EQ(0, proc->SendCommandSync(Command(L"Echo"), reply, code));
}

// Diallers that open the peer's listener and never say a word; with redial each
// one dials again as soon as the listener drops it.
class SilentDiallers
{
public:
    // Each slot holds a handle opened on the peer's listener, and any of them may be null if the
    // open failed. With redial, a thread keeps the slots filled.
    SilentDiallers(const std::wstring& appId, int count, bool redial) : m_held(count)
    {
        for (auto& pipe : m_held)
            pipe.reset(OpenListener(appId));
        if (redial)
            m_thread = std::thread([this, appId] { Redial(appId); });
    }
    // The thread is stopped and joined before the handles it touches are destroyed.
    ~SilentDiallers()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // False when any slot is null, whether its open failed or it is between a drop and a redial.
    bool AllHeld() const
    {
        for (const auto& pipe : m_held) {
            if (!pipe)
                return false;
        }
        return true;
    }

private:
    // Polls every slot about every 5 ms until stopped. A failed PeekNamedPipe is taken as the
    // listener having closed that handle. Empty slots are reopened straight at the listener path.
    void Redial(const std::wstring& appId)
    {
        while (!m_stop.load()) {
            for (auto& pipe : m_held) {
                DWORD available = 0;
                if (pipe && !PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr))
                    pipe.reset();   // dropped by the listener
                if (!pipe)
                    pipe.reset(OpenPipe(ListenerPath(appId)));
            }
            Sleep(5);
        }
    }

    std::vector<ScopedHandle> m_held;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(PeerLink, SilentDiallersDoNotLockTheClientOut)
{
    // Each row starts its own peer and its own silent diallers, and both are gone by the row's
    // end. The diallers are destroyed before the peer because they were declared after it.
    const struct
    {
        const char* name;
        int count;
        bool redial;
        bool oneDial;
    } rows[] = {
        // A free slot is offered at once: one dial, as a client makes it, without retries.
        {"one silent dialler that dials again when dropped", 1, true, true},
        // A dial waits a bounded time for the silent ones to be dropped, which a
        // loaded machine can outlast: the client dials again. A listener that
        // never dropped them would let none through.
        {"every handshake slot held", kPipeMaxPendingHandshakes, false, false},
    };
    for (const auto& row : rows) {
        auto peer = StartPeer();
        SilentDiallers silent(L"PipePeer", row.count, row.redial);
        ASSERT_TRUE(silent.AllHeld()) << row.name;
        auto proc = std::make_unique<TestRemote>();
        proc->SetCommandHandler(&handler);
        handler.processor = proc.get();
        ASSERT_TRUE(proc->Initialize(L"PipeTest", L"PipePeer"));
        // The first row must succeed with one plain Connect. The second may need
        // peerlink::Redial's repeated dials.
        EXPECT_TRUE(row.oneDial ? proc->Connect(0, nullptr) : peerlink::Redial(*proc)) << row.name;
        DataPack reply;
        int32_t code = -1;
        EXPECT_EQ(0, proc->SendCommandSync(Command(L"Echo"), reply, code)) << row.name;
    }
}

// The counters start zeroed, so a failed query returns 0. The test rejects a start of 0.
SIZE_T PeakWorkingSet(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(process, &counters, sizeof(counters));
    return counters.PeakWorkingSetSize;
}

// A frame header claiming the largest count, then up to limit zero bytes as fast
// as the pipe takes them; the bytes that went out.
size_t StreamEndlessFrame(HANDLE pipe, size_t limit)
{
    // The largest int32 count goes out alone as its first message. After that come 1 MiB chunks
    // until limit. With a 48 MiB limit that makes 48 chunks, unless the pipe fails sooner.
    const int32_t count = 0x7FFFFFFF;
    const std::vector<uint8_t> zeros(1 << 20);
    size_t sent = 0;
    try {
        WritePipeMessage(pipe, &count, sizeof(count), false, false);
        while (sent < limit) {
            WritePipeMessage(pipe, zeros.data(), static_cast<uint32_t>(zeros.size()), false, false);
            // Only chunks whose write returned are counted, so a drop mid-chunk leaves that chunk
            // out.
            sent += zeros.size();
        }
    } catch (const PipeExcepton&) {
        // The listener dropped us.
    }
    return sent;
}

// A raw dialler at the peer's listener: greeted and, when linked, handshaken
// with the four connection pipes open. Null when a step failed.
ScopedHandle RawDialPeer(bool linked, ScopedHandle (&pipes)[4])
{
    // Null when the listener cannot be opened. The handle is returned in every later case except a
    // failed handshake reply.
    ScopedHandle listener(OpenListener(L"PipePeer"));
    if (!listener)
        return listener;
    // A frame with count 4 whose payload is the int32 100. That is the same 100 the handshake
    // request carries.
    const std::vector<uint8_t> greeting = IntFrame(4, Int32Bytes(100));
    WritePipeMessage(listener.get(), greeting.data(), static_cast<uint32_t>(greeting.size()), false, false);
    uint8_t answer[8] = {};
    // The greeting's answer is read only to take it off the pipe; its contents and result are not
    // checked.
    ReadPipeMessage(listener.get(), answer, sizeof(answer), nullptr, nullptr, kEffectWaitMs);
    if (!linked)
        return listener;
    WritePipeDataPack(listener.get(), HandshakeRequest(L"PipeTest", L"PipePeer", 100), false, false);
    DataPack reply;
    if (!ReadPipeDataPack(listener.get(), reply, nullptr, kEffectWaitMs))
        return ScopedHandle();
    // The reply's sender is the accepting side. Its instance id names the four pipes, which are
    // opened under their dialling names, slot by slot.
    const std::wstring acceptingId = reply.Get(L"$SenderInstanceId").GetWString();
    for (int slot = 0; slot < 4; ++slot)
        pipes[slot].reset(OpenPipe(MakePipePath(L".", DiallingPipeName(slot, acceptingId))));
    return listener;
}

// A dialler streams one endless frame: before its handshake it is refused at
// the count; on a link the reader's buffer follows the bytes that arrived.
// Measured in the listening process, whose peak working set is the bound.
TEST_F(PeerLink, EndlessFramesCostOnlyWhatArrives)
{
    const size_t kMiB = 1024 * 1024;
    // 48 MiB is streamed in both rows.
    const size_t streamed = 48 * kMiB;
    const struct
    {
        const char* name;
        bool linked;
        size_t allowedGrowth;
    } rows[] = {
        {"before the handshake", false, 8 * kMiB},
        {"on a link", true, streamed + streamed / 8 + 8 * kMiB},
    };
    for (const auto& row : rows) {
        auto peer = StartPeer();
        const SIZE_T start = PeakWorkingSet(peer->Process());
        ASSERT_GT(start, 0u);
        ScopedHandle pipes[4];
        ScopedHandle listener = RawDialPeer(row.linked, pipes);
        ASSERT_TRUE(static_cast<bool>(listener)) << row.name;
        // On a link the stream goes to slot 0. Before the handshake it goes to the listener
        // itself.
        const size_t sent = StreamEndlessFrame(row.linked ? pipes[0].get() : listener.get(), streamed);
        // Only a link must take the whole stream. Before the handshake the listener may drop us at
        // any point, so sent is left unchecked.
        if (row.linked) {
            EXPECT_EQ(streamed, sent) << row.name;
        }
        const SIZE_T peak = PeakWorkingSet(peer->Process());
        // Growth is the peer process's peak working set minus its peak at the start. The printed
        // figure is that growth in whole MiB.
        EXPECT_LT(peak - start, row.allowedGrowth) << row.name << ": " << (peak - start) / kMiB << " MiB";
    }
}

// The remote processor's own operations trace like the ones they stand for,
// also those that only refuse a stranger.
TEST_F(PeerLink, OverridesWriteTheBaseTraceLines)
{
    PeerTraceFolder traces;
    ASSERT_TRUE(traces.Made());
    auto peer = StartPeer();
    // Called once the peer has started, before any of the traced operations run.
    traces.StopTracing();
    int32_t pid = 0;
    {
        auto proc = Connected();
        const DataPack log = Log(*proc);
        // The peer's pid picks out its trace file after it exits.
        pid = GetInt(log, L"Pid");
        ASSERT_NE(log.end(), log.find(L"Hwnd"));
        // The peer reports its window handle as an int64 in the log, and it is turned back into an
        // HWND here.
        const HWND peerWnd = reinterpret_cast<HWND>(static_cast<intptr_t>(log.Get(L"Hwnd").GetInt64()));
        // Both window messages come from a window the peer does not know. Each returns 0, and its
        // trace exit line reads "=> false".
        EXPECT_EQ(0, SendMessageW(peerWnd, g_uMsgConnect, reinterpret_cast<WPARAM>(proc->GetHwnd()), 0));
        EXPECT_EQ(0, SendMessageW(peerWnd, g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(proc->GetHwnd()), 0));
        DataPack back = Command(L"SendBack");
        back.Set(L"Name", DataPackValue::FromWString(L"Inner"));
        DataPack reply;
        int32_t code = -1;
        // Makes the peer call SendCommandSync for "Inner", which leaves the matching entry and
        // exit lines in its trace.
        EXPECT_EQ(0, proc->SendCommandSync(back, reply, code));
        EXPECT_EQ(0, proc->SendCommandAsync(Command(L"Quit"), nullptr, nullptr, false));
        // Waiting for the peer's exit ensures the trace file is complete before it is read. The
        // remote is destroyed at the end of this scope.
        ASSERT_TRUE(peer->WaitExit(kEffectWaitMs));
    }

    const std::wstring file = traces.LogOf(L"kpc_pipe_peer.exe", static_cast<DWORD>(pid));
    ASSERT_FALSE(file.empty());
    std::string text;
    {
        // Opened with read and write sharing, so it still opens if another handle holds the file.
        ScopedHandle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(static_cast<bool>(h));
        char buf[4096];
        DWORD n = 0;
        // Reads 4 KiB at a time until ReadFile fails or returns zero bytes.
        while (ReadFile(h.get(), buf, sizeof(buf), &n, nullptr) && n > 0)
            text.append(buf, n);
    }

    // Entry line, then its exit line further on.
    const struct
    {
        const char* entry;
        const char* exit;
    } pairs[] = {
        {"] OnReceiveWndMsg_Connect(0x", "] OnReceiveWndMsg_Connect => false"},
        {"] OnReceiveWndMsg_FindTargetAppReply(0x", "] OnReceiveWndMsg_FindTargetAppReply => false"},
        {"] SendCommandSync(Inner, 0x", "] SendCommandSync => 0"},
        {"] IsConnected(void)", "] IsConnected => true"},
        {"] Disconnect(void)", "] Disconnect => true"},
    };
    for (const auto& pair : pairs) {
        const size_t entry = text.find(pair.entry);
        ASSERT_NE(std::string::npos, entry) << pair.entry;
        // The exit line is searched only after its entry, so the order is checked too.
        EXPECT_NE(std::string::npos, text.find(pair.exit, entry)) << pair.exit;
    }
}

TEST_F(PeerLink, DestroyedWhileThePeersCommandWaits)
{
    auto peer = StartPeer();
    {
        auto proc = Connected();
        DataPack later = Command(L"SendLater");
        later.Set(L"Name", DataPackValue::FromWString(L"Inner"));
        DataPack reply;
        int32_t code = -1;
        // The peer answers at once and sends "Inner" to us afterwards.
        ASSERT_EQ(0, proc->SendCommandSync(later, reply, code));
        // Not served: the peer's "Inner" waits for this thread.
        ASSERT_TRUE(WaitForIncomingSend(kEffectWaitMs));
        const auto start = std::chrono::steady_clock::now();
        // Destroying the remote while the peer's send waits must finish within kEffectWaitMs, not
        // wait on that send.
        proc.reset();
        EXPECT_LT(MsSince(start), kEffectWaitMs);
    }
    auto proc = Connected();
    DataPack log = Log(*proc);
    const int32_t later = GetInt(log, L"LaterResult", -1);
    // The peer's delayed send may have got through (0) or failed (1). The peer logged exactly one
    // disconnect.
    EXPECT_TRUE(later == 0 || later == 1) << later;
    EXPECT_EQ(1, GetInt(log, L"Disconnected"));
}

// ---- Through a connection ----

class TestProxy : public KPCCommandProxy
{
public:
    // The app id the raw acceptor listens under.
    std::wstring GetAppId() override { return L"PipePeerConn"; }
};

class RemoteConnection : public KPCConnection
{
public:
    // The handler under id "PipeTestConn", made for the connection.
    KPCCommandHandler* CreateCommandHandler() override { return new BaseHandler(L"PipeTestConn"); }
    KPCCommandProxy* CreateCommandProxy() override { return new TestProxy(); }
    int32_t GetMethodVersion() override { return 100; }
    void OnConnected() override { ++connected; }
    // Each failed async command's code is recorded in the order the callbacks arrive.
    void OnAsyncCommandFailed(int32_t code) override { failed.push_back(code); }
    int connected = 0;
    std::vector<int32_t> failed;
};

TEST(PipeConnection, RemoteLinkForwardsItsEvents)
{
    RemoteConnection conn;
    ASSERT_TRUE(conn.Initialize(true, true, nullptr));
    // Initialize with these arguments gives a pipe-based remote processor.
    EXPECT_NE(nullptr, dynamic_cast<KPCRemoteCommandProcessor*>(conn.GetCommandProcessor()));
    RawAcceptor raw(L"PipePeerConn", 0, RawAcceptor::kAccept);
    // Connect dials the raw acceptor. Join waits for its side to finish before linked is read.
    ASSERT_TRUE(conn.Connect(nullptr));
    raw.Join();
    ASSERT_TRUE(raw.linked);
    EXPECT_EQ(1, conn.connected);
    ASSERT_EQ(0, conn.GetCommandProcessor()->SendCommandAsync(Command(L"Job"), &OnDone, nullptr, false));
    // While this thread pumps, the raw side reads the request from pipe 1. It answers on pipe 2
    // with processor code 1 and no handler code.
    RunPumping([&] {
        DataPack request;
        ReadPipeDataPack(raw.Pipe(1), request, nullptr, kEffectWaitMs);
        DataPack answer;
        answer.Set(L"$ProcessorReturnCode", DataPackValue::FromInt32(1));
        WritePipeDataPack(raw.Pipe(2), answer, false);
    });
    ASSERT_TRUE(PumpUntil([&] { return !conn.failed.empty(); }));
    // The async failure's code 1 reaches OnAsyncCommandFailed once, and nothing else is recorded.
    EXPECT_EQ(std::vector<int32_t>{1}, conn.failed);
}

} // namespace
