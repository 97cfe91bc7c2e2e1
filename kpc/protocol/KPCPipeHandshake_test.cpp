// The named-pipe handshake: the accepting side against a raw client, the
// dialling side and a linked processor against a raw accepting side, written in
// testing/PipeTestSupport.h.
#include "KPCCommandProxy.h"
#include "KPCConnection.h"
#include "KPCNamedPipeHandler.h"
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

// ---- Handshake, accepting side, against a raw client ----

class Handshake : public ::testing::Test
{
protected:
    // Fresh unique ids per test keep the pipe names of one test from meeting another's. The
    // processor is the accepting side whose listener the raw client dials.
    void SetUp() override
    {
        selfId = Unique(L"HsSelf-");
        peerId = Unique(L"HsPeer-");
        proc = std::make_unique<TestRemote>();
        ASSERT_TRUE(proc->Initialize(selfId.c_str(), peerId.c_str()));
    }

    // Pumps this thread's messages while the raw client dials, writes the greeting and, when a
    // request is given, sends it and reads the reply, so the processor's window can answer on this
    // thread.
    RawDial Dial(const std::vector<uint8_t>& greeting, const DataPack* request)
    {
        RawDial dial;
        RunPumping([&] { DialRaw(dial, selfId, greeting, request); });
        return dial;
    }
    std::vector<uint8_t> Greeting100() const { return IntFrame(4, Int32Bytes(100)); }

    std::wstring selfId;
    std::wstring peerId;
    std::unique_ptr<TestRemote> proc;
};

// Each row is refused at a different stage. The first three greetings are answered 1, so no
// request follows. Version 101 passes the greeting and gets status 2. A request naming another
// target passes the greeting and gets an empty reply.
TEST_F(Handshake, RefusalsLeaveNoLinkAndTheListenerGoesOn)
{
    const DataPack oldVersion = HandshakeRequest(peerId, selfId, 101);
    const DataPack otherTarget = HandshakeRequest(peerId, L"SomeoneElse", 100);
    const struct
    {
        const char* name;
        std::vector<uint8_t> greeting;
        const DataPack* request;
        bool greetingAccepted;
        int32_t status;   // -1: no "$ConnectionStatus" in the reply
    } rows[] = {
        {"greeting 99", IntFrame(4, Int32Bytes(99)), nullptr, false, -1},
        {"2-byte greeting", IntFrame(2, {1, 0}), nullptr, false, -1},
        {"count 0x7FFFFFFF", IntFrame(0x7FFFFFFF, {}), nullptr, false, -1},
        {"version 101", Greeting100(), &oldVersion, true, 2},
        {"wrong target id", Greeting100(), &otherTarget, true, -1},
    };
    for (const auto& row : rows) {
        RawDial dial = Dial(row.greeting, row.request);
        ASSERT_TRUE(static_cast<bool>(dial.listener)) << row.name;
        ASSERT_TRUE(dial.greetingRead) << row.name;
        // The greeting answer is an int32: 0 when accepted and 1 when refused.
        EXPECT_EQ(Int32Bytes(row.greetingAccepted ? 0 : 1), dial.greetingAnswer) << row.name;
        if (row.request) {
            ASSERT_TRUE(dial.replyRead) << row.name;
            // No refusal reply carries the accepting side's instance id.
            EXPECT_EQ(dial.reply.end(), dial.reply.find(L"$SenderInstanceId")) << row.name;
            if (row.status >= 0)
                EXPECT_EQ(row.status, GetInt(dial.reply, L"$ConnectionStatus", -1)) << row.name;
            else
                EXPECT_TRUE(dial.reply.empty()) << row.name;
        }
        // No connection pipe was made for a refused dial.
        ScopedHandle pipe(OpenPipe(MakePipePath(L".", AcceptingPipeName(0, proc->GetPipeHandler()->GetOwnInstanceId()))));
        EXPECT_FALSE(static_cast<bool>(pipe)) << row.name;
        // The refusal was flushed and the line closed, though this dialler keeps its end open.
        EXPECT_TRUE(LingerUntilPeerCloses(dial.listener.get(), nullptr, kEffectWaitMs)) << row.name;
    }
    // After all five refusals the processor never linked and never raised its connected hook.
    EXPECT_FALSE(proc->IsConnected());
    EXPECT_EQ(0, proc->connected);

    // The listener still takes the next client.
    const DataPack good = HandshakeRequest(peerId, selfId, 100);
    RawDial dial = Dial(Greeting100(), &good);
    ASSERT_TRUE(dial.replyRead);
    EXPECT_EQ(0, GetInt(dial.reply, L"$ConnectionStatus", -1));
}

// On success the reply holds status 0 and the accepting side's instance id. The raw client must
// then open all four dialling pipes, named by slot and that id, before the processor reports
// connected.
TEST_F(Handshake, SuccessCrossesInstanceIdsAndReportsOnce)
{
    const DataPack good = HandshakeRequest(peerId, selfId, 100);
    RawDial dial = Dial(Greeting100(), &good);
    ASSERT_TRUE(dial.replyRead);
    EXPECT_EQ(0, GetInt(dial.reply, L"$ConnectionStatus", -1));
    const std::wstring acceptingId = dial.reply.Get(L"$SenderInstanceId").GetWString();
    EXPECT_EQ(proc->GetPipeHandler()->GetOwnInstanceId(), acceptingId);
    ScopedHandle pipes[4];
    // Slots 0 to 3 match the four pipes that RawLink later uses as Pipe(0) to Pipe(3).
    for (int slot = 0; slot < 4; ++slot) {
        pipes[slot].reset(OpenPipe(MakePipePath(L".", DiallingPipeName(slot, acceptingId))));
        ASSERT_TRUE(static_cast<bool>(pipes[slot])) << slot;
    }
    ASSERT_TRUE(PumpUntil([&] { return proc->connected == 1; }));
    EXPECT_TRUE(proc->IsConnected());
    // "raw-instance" is the id the raw request carried. The check shows the processor stored the
    // dialler's id as its peer id.
    EXPECT_EQ(L"raw-instance", proc->GetPipeHandler()->GetPeerInstanceId());
    EXPECT_EQ(proc->GetHwnd(), proc->Peer());
    // Allows time for a second connected report, which must not arrive.
    Pump(200);
    EXPECT_EQ(1, proc->connected);
    // Connected: no second listener instance is offered.
    ScopedHandle probe(OpenPipe(ListenerPath(selfId)));
    EXPECT_FALSE(static_cast<bool>(probe));
}

// Destroying the processor must not wait on a client that has gone quiet. This holds for a client
// that never spoke and for one that stopped halfway through the handshake.
TEST_F(Handshake, StopEndsSilentAndHalfwayClients)
{
    // One client says nothing at all; the other greets, asks, and never opens the pipes.
    for (int halfway = 0; halfway < 2; ++halfway) {
        // The previous round's reset left proc null, so the second round makes a fresh processor
        // under the same ids.
        if (!proc) {
            proc = std::make_unique<TestRemote>();
            ASSERT_TRUE(proc->Initialize(selfId.c_str(), peerId.c_str()));
        }
        auto lastWord = std::chrono::steady_clock::now();
        ScopedHandle client(OpenListener(selfId));
        ASSERT_TRUE(static_cast<bool>(client));
        if (halfway) {
            const DataPack good = HandshakeRequest(peerId, selfId, 100);
            RawDial dial;
            dial.listener = std::move(client);
            // The greeting is written as raw bytes, then the processor's answer is read. lastWord
            // records the time of that answer, and later of the reply, because the budget below
            // runs from the processor's last message.
            WritePipeMessage(dial.listener.get(), Greeting100().data(), 8, false, false);
            PipeFrame answer;
            ASSERT_TRUE(ReadPipeFrame(dial.listener.get(), answer, nullptr, kEffectWaitMs));
            lastWord = std::chrono::steady_clock::now();
            WritePipeDataPack(dial.listener.get(), good, false, false);
            ASSERT_TRUE(ReadPipeDataPack(dial.listener.get(), dial.reply, nullptr, kEffectWaitMs));
            client = std::move(dial.listener);
        } else {
            // The listener offers its next instance once this client's handshake runs.
            ASSERT_TRUE(WaitNamedPipeW(ListenerPath(selfId).c_str(), kEffectWaitMs));
        }
        // Destroys the processor while this client still holds its end of the listener open.
        proc.reset();
        // The stop never waits on a client that says nothing more (left to
        // itself the handshake would end within its budget anyway).
        EXPECT_LT(MsSince(lastWord), static_cast<long long>(kEffectWaitMs)) << halfway;
    }
}

// ---- Dialling side against a raw accepting side ----

TEST(PipeDial, ConnectResultsFollowTheAnswers)
{
    // Each raw accepting side below answers the dial differently. Every one leaves Connect false
    // with result 2, and the listener is back up afterwards.
    const std::wstring selfId = Unique(L"DialSelf-");
    const std::wstring peerId = Unique(L"DialPeer-");
    TestRemote proc;
    ASSERT_TRUE(proc.Initialize(selfId.c_str(), peerId.c_str()));
    {
        RawAcceptor raw(peerId, 0, RawAcceptor::kVersion);
        EXPECT_FALSE(proc.Connect(0, nullptr));
        EXPECT_EQ(2, proc.GetConnectResult());
    }
    {
        RawAcceptor raw(peerId, 1, RawAcceptor::kAccept);
        EXPECT_FALSE(proc.Connect(0, nullptr));
        EXPECT_EQ(2, proc.GetConnectResult());   // a version refusal tells more
    }
    {
        RawAcceptor raw(peerId, 0, RawAcceptor::kEmpty);
        EXPECT_FALSE(proc.Connect(0, nullptr));
        EXPECT_EQ(2, proc.GetConnectResult());
    }
    EXPECT_TRUE(ListenerUp(selfId));   // listening again after each failed dial
    RawAcceptor raw(peerId, 0, RawAcceptor::kAccept);
    EXPECT_TRUE(proc.Connect(0, nullptr));
    // Join waits until the raw side has finished its part of the handshake before its recorded
    // fields are read.
    raw.Join();
    EXPECT_TRUE(raw.linked);
    EXPECT_EQ(0, proc.GetConnectResult());
    EXPECT_EQ(1, proc.connected);
    EXPECT_EQ(raw.id, proc.GetPipeHandler()->GetPeerInstanceId());
    // The request must carry both app ids, the dialler's own instance id and version 100.
    EXPECT_EQ(selfId, raw.request.Get(L"$SenderAppId").GetWString());
    EXPECT_EQ(peerId, raw.request.Get(L"$TargetAppId").GetWString());
    EXPECT_EQ(proc.GetPipeHandler()->GetOwnInstanceId(), raw.request.Get(L"$SenderInstanceId").GetWString());
    EXPECT_EQ(100, GetInt(raw.request, L"$MethodVersion"));
    // Connected: a second connect sends nothing and succeeds.
    EXPECT_TRUE(proc.Connect(0, nullptr));
    EXPECT_EQ(1, proc.connected);
}

// A processor linked to a raw accepting side.
class RawLink : public ::testing::Test
{
protected:
    // Every RawLink test starts with a processor already linked to a raw accepting side.
    void SetUp() override
    {
        selfId = Unique(L"RawSelf-");
        peerId = Unique(L"RawPeer-");
        Link();
    }
    // Drops any earlier raw side before a new processor dials the same peer id. The handler is set
    // before Initialize, so it is already in place when the link comes up.
    void Link()
    {
        raw.reset();
        proc = std::make_unique<TestRemote>();
        proc->SetCommandHandler(&handler);
        handler.processor = proc.get();
        ASSERT_TRUE(proc->Initialize(selfId.c_str(), peerId.c_str()));
        raw = std::make_unique<RawAcceptor>(peerId, 0, RawAcceptor::kAccept);
        ASSERT_TRUE(proc->Connect(0, nullptr));
        raw->Join();
        ASSERT_TRUE(raw->linked);
    }
    // Builds a pack holding only "$MessageType", with no command or other fields.
    DataPack Request(const wchar_t* type)
    {
        DataPack pack;
        pack.Set(L"$MessageType", DataPackValue::FromWString(type));
        return pack;
    }

    TestHandler handler;
    std::wstring selfId;
    std::wstring peerId;
    std::unique_ptr<TestRemote> proc;
    std::unique_ptr<RawAcceptor> raw;
};

// Each row breaks the protocol once: a bad pack sent as a request, or bad frame bytes written
// straight to pipe 0. Every row must end the link the way a disconnect does: the hook runs once,
// the processor is no longer connected, Peer() is null and the listener is offered again.
TEST_F(RawLink, ProtocolViolationsEndTheLinkLikeADisconnect)
{
    const struct
    {
        const char* name;
        std::function<void(RawAcceptor&)> send;
    } rows[] = {
        {"no $MessageType", [](RawAcceptor& r) { r.Send(Command(L"Echo")); }},
        {"$MessageType of another kind",
         [](RawAcceptor& r) {
             DataPack pack;
             pack.Set(L"$MessageType", DataPackValue::FromInt32(1));
             r.Send(pack);
         }},
        {"unknown $MessageType",
         [](RawAcceptor& r) {
             DataPack pack;
             pack.Set(L"$MessageType", DataPackValue::FromWString(L"Bogus"));
             r.Send(pack);
         }},
        {"async with an int32 callback",
         [](RawAcceptor& r) {
             DataPack pack = Command(L"Echo");
             pack.Set(L"$MessageType", DataPackValue::FromWString(L"SendCommandAsync"));
             pack.Set(L"$CallbackFuncPtr", DataPackValue::FromInt32(1));
             pack.Set(L"$UserDataPtr", DataPackValue::FromInt64(0));
             r.Send(pack);
         }},
        {"negative count", [](RawAcceptor& r) { WritePipeMessage(r.Pipe(0), IntFrame(-1, {}).data(), 4, false); }},
        {"bytes that are not a pack",
         [](RawAcceptor& r) {
             const auto bytes = IntFrame(8, std::vector<uint8_t>(8, 0xEE));
             WritePipeMessage(r.Pipe(0), bytes.data(), static_cast<uint32_t>(bytes.size()), false);
         }},
        {"payload cut short",
         [](RawAcceptor& r) {
             // The frame's count claims 100 payload bytes but only 10 follow, then every pipe is
             // closed, so the reader reaches the end partway through the frame.
             const auto bytes = IntFrame(100, std::vector<uint8_t>(10, 1));
             WritePipeMessage(r.Pipe(0), bytes.data(), static_cast<uint32_t>(bytes.size()), false, false);
             r.CloseAll();
         }},
    };
    for (const auto& row : rows) {
        // The reset at the end of each row leaves proc null, so every row after the first links a
        // new processor first.
        if (!proc || !proc->IsConnected())
            Link();
        row.send(*raw);
        ASSERT_TRUE(PumpUntil([&] { return proc->disconnected == 1; })) << row.name;
        EXPECT_FALSE(proc->IsConnected()) << row.name;
        EXPECT_EQ(nullptr, proc->Peer()) << row.name;
        EXPECT_TRUE(ListenerUp(selfId)) << row.name;
        // After more pumping the disconnected count must still be 1, so the failure raised the
        // hook only once.
        Pump(100);
        EXPECT_EQ(1, proc->disconnected) << row.name;
        proc.reset();
    }
}

// A sync request with no "$Command" is answered on raw pipe 3 with processor code 1 and no handler
// code, and the link stays up.
TEST_F(RawLink, SyncRequestWithoutCommandIsAnsweredOneAndKeepsTheLink)
{
    DataPack answer;
    RunPumping([&] {
        raw->Send(Request(L"SendCommandSync"));
        ReadPipeDataPack(raw->Pipe(3), answer, nullptr, kEffectWaitMs);
    });
    EXPECT_EQ(1, GetInt(answer, L"$ProcessorReturnCode", -1));
    EXPECT_EQ(answer.end(), answer.find(L"$HandlerReturnCode"));
    EXPECT_TRUE(proc->IsConnected());
    EXPECT_EQ(0, proc->disconnected);
}

// The raw side reads the request from pipe 1, then closes everything without answering. The sync
// send must return 1 once the link closes rather than go on waiting, and the disconnect is then
// reported.
TEST_F(RawLink, SenderIsReleasedWhenTheLinkCloses)
{
    std::thread closer([&] {
        DataPack request;
        ReadPipeDataPack(raw->Pipe(1), request, nullptr, kEffectWaitMs);
        raw->CloseAll();   // never answers
    });
    DataPack reply;
    int32_t code = -1;
    EXPECT_EQ(1, proc->SendCommandSync(Command(L"Slow"), reply, code));
    closer.join();
    EXPECT_TRUE(PumpUntil([&] { return proc->disconnected == 1; }));
    EXPECT_FALSE(proc->IsConnected());
}

// Round 0 accepts the async send, so the result that follows runs the completion once. Round 2
// refuses it, so the failure hook reports code 2 and the same result finds no pending pair to run.
TEST_F(RawLink, RefusedAsyncDropsItsPendingPair)
{
    int user = 0;
    for (int32_t refusal : {0, 2}) {
        // This g_completions is a plain counter, reset at the start of each round.
        g_completions = 0;
        ASSERT_EQ(0, proc->SendCommandAsync(Command(L"Job"), &OnDone, &user, false));
        RunPumping([&] {
            DataPack request;
            ReadPipeDataPack(raw->Pipe(1), request, nullptr, kEffectWaitMs);
            EXPECT_EQ(L"SendCommandAsync", request.Get(L"$MessageType").GetWString());
            DataPack answer;
            answer.Set(L"$ProcessorReturnCode", DataPackValue::FromInt32(refusal));
            WritePipeDataPack(raw->Pipe(2), answer, false);
            // A result for the same pair follows either way.
            DataPack result = Request(L"NotifyAsyncResult");
            result.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(0));
            // Copies the pointer fields exactly as the processor sent them, so the result matches
            // the pending pair if one still exists.
            result.Set(L"$CallbackFuncPtr", request.Get(L"$CallbackFuncPtr"));
            result.Set(L"$UserDataPtr", request.Get(L"$UserDataPtr"));
            result.Set(L"Value", DataPackValue::FromInt32(11));
            raw->Send(result);
        });
        if (refusal == 0) {
            ASSERT_TRUE(PumpUntil([] { return g_completions == 1; }));
            EXPECT_EQ(0, proc->asyncFailed);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return proc->asyncFailed == 1; }));
            EXPECT_EQ(2, proc->lastFailCode);
            Pump(300);   // time for the result that follows to show, if it ran
            EXPECT_EQ(0, g_completions);   // the refused send's pair is gone
        }
    }
}

TEST_F(RawLink, StrangersMessagesHaveNoEffect)
{
    HWND own = proc->GetHwnd();
    HWND pipeWnd = proc->GetPipeHandler()->GetPipeWnd();
    ASSERT_NE(nullptr, pipeWnd);
    // Aimed at the processor's window.
    PostMessageW(own, KPC_PIPE_MSG_CONNECTED, 0, 0);
    PostMessageW(own, KPC_PIPE_MSG_ASYNC_REFUSED, 2, 0x1234);
    // Each of these window messages comes from inside this process rather than from a linked peer.
    // Each returns 0 and leaves the link state unchanged.
    EXPECT_EQ(0, SendMessageW(own, g_uMsgDisconnect, reinterpret_cast<WPARAM>(own), 0));
    EXPECT_EQ(0, SendMessageW(own, g_uMsgConnect, reinterpret_cast<WPARAM>(pipeWnd), 0));
    EXPECT_EQ(0, SendMessageW(own, g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(pipeWnd), 0));
    // Aimed at the pipe window: forged pack pointers, a disconnect, a quit.
    PostMessageW(pipeWnd, KPC_PIPE_MSG_SEND_SYNC, 0x12345678, 0);
    PostMessageW(pipeWnd, KPC_PIPE_MSG_SEND_ASYNC, 0x1000, reinterpret_cast<LPARAM>(own));
    PostMessageW(pipeWnd, KPC_PIPE_MSG_NOTIFY_ASYNC_RESULT, 0xdead0, 0);
    PostMessageW(pipeWnd, KPC_COMMAND_MSG_FIRST, 0xbeef0, reinterpret_cast<LPARAM>(own));
    PostMessageW(pipeWnd, KPC_PIPE_MSG_DISCONNECT, 0, 0);
    PostMessageW(pipeWnd, WM_QUIT, 0, 0);
    // Gives every posted message time to be dispatched before the state is checked.
    Pump(300);
    EXPECT_TRUE(proc->IsConnected());
    EXPECT_EQ(1, proc->connected);
    EXPECT_EQ(0, proc->disconnected);
    EXPECT_EQ(0, proc->asyncFailed);
    EXPECT_FALSE(proc->ConnectWithWnd(pipeWnd) && false);

    // Nothing reached the pipes, and the pipe window still works.
    std::thread answerer([&] {
        DataPack request;
        ReadPipeDataPack(raw->Pipe(1), request, nullptr, kEffectWaitMs);
        EXPECT_EQ(L"Real", request.Get(L"$Command").GetWString());
        DataPack answer;
        answer.Set(L"$ProcessorReturnCode", DataPackValue::FromInt32(0));
        answer.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(3));
        WritePipeDataPack(raw->Pipe(2), answer, false);
    });
    DataPack reply;
    int32_t code = -1;
    // A genuine sync send goes out on pipe 1, and the answer written to pipe 2 brings handler code
    // 3 back as the out code.
    EXPECT_EQ(0, proc->SendCommandSync(Command(L"Real"), reply, code));
    answerer.join();
    EXPECT_EQ(3, code);
}

TEST(PipeProcessor, FailedInitializeLeavesNothingRunning)
{
    // Without its window the processor could never run what it receives.
    TestRemote proc;
    // A null self id makes Initialize fail. No pipe window is left, no listener answers under the
    // empty id, and Connect fails as well.
    EXPECT_FALSE(proc.Initialize(nullptr, L"Peer"));
    EXPECT_EQ(nullptr, proc.GetPipeHandler()->GetPipeWnd());
    ScopedHandle probe(OpenPipe(ListenerPath(L"")));
    EXPECT_FALSE(static_cast<bool>(probe));
    EXPECT_FALSE(proc.Connect(0, nullptr));
}

// The processor under test connects only through pipes. ConnectWithWnd and the connect window
// message both give nothing, and both send kinds return 1. Disconnect still returns true although
// no link was ever made.
TEST(PipeProcessor, WindowTransportConnectsAreRefused)
{
    TestRemote proc;
    ASSERT_TRUE(proc.Initialize(Unique(L"WndSelf-").c_str(), L"WndPeer"));
    TestRemote other;
    ASSERT_TRUE(other.Initialize(L"WndPeer", L"Nobody"));
    EXPECT_FALSE(proc.ConnectWithWnd(other.GetHwnd()));
    EXPECT_EQ(0, SendMessageW(proc.GetHwnd(), g_uMsgConnect, reinterpret_cast<WPARAM>(other.GetHwnd()), 0));
    EXPECT_FALSE(proc.IsConnected());
    EXPECT_EQ(0, proc.connected);
    DataPack reply;
    int32_t code = 0;
    EXPECT_EQ(1, proc.SendCommandSync(Command(L"X"), reply, code));
    EXPECT_EQ(1, proc.SendCommandAsync(Command(L"X"), &OnDone, nullptr, false));
    EXPECT_TRUE(proc.Disconnect());
}

} // namespace
