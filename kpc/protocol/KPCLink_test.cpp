// The hidden-window link between this process and a peer process built from
// the same library (kpc_link_peer.exe): discovery, commands and replies. How a
// link is made and ended is in KPCLinkConnect_test.cpp, what it owns in
// KPCLinkLifetime_test.cpp; all three make the kpc_link_test program.
#include "LinkFixture.h"
#include "SharedBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>

using namespace linktest;
using namespace linkfixture;

namespace {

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
    EXPECT_EQ(static_cast<int32_t>(peer->Pid()), GetInt(log, L"Pid"));
}

// The peer is started with "version=101" while this side runs 100. Each Connect fails with result
// 2, and a second attempt gives 2 again, so retrying does not turn the refusal into some other
// code or into a link.
TEST_F(Link, DifferentProtocolVersionAnswersTwoAndStaysTwo)
{
    auto peer = StartPeer(L"version=101");
    TestConnection conn(selfId, peerId, 100);
    ASSERT_TRUE(conn.Initialize(false, false, nullptr));
    EXPECT_FALSE(conn.Connect(nullptr));
    EXPECT_EQ(2, conn.GetConnectResult());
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
    // SendMessageW returns only after the processor's window has handled the reply, so the result
    // that is read next already reflects it.
    SendMessageW(processor.GetHwnd(), g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(other.GetHwnd()), 1);
    EXPECT_EQ(2, processor.GetConnectResult());
    EXPECT_FALSE(processor.IsConnected());
}

// Both peers answer one discovery and the first processor takes one of them. The second
// processor's own discovery then finds a peer too, so the answer that was not taken did not leave
// that peer bound to anyone.
TEST_F(Link, OfTwoAnsweringPeersOnlyTheFirstIsAcknowledged)
{
    auto peerA = StartPeer();
    auto peerB = StartPeer();
    CountingProcessor first;
    ASSERT_TRUE(first.Initialize(selfId.c_str(), peerId.c_str()));
    ASSERT_TRUE(first.Connect(0, nullptr));
    EXPECT_EQ(1, first.connected);
    DataPack firstLog = Sync(&first, Command(L"GetLog"));

    // The second peer answered too, was refused, and is still free.
    CountingProcessor second;
    ASSERT_TRUE(second.Initialize(selfId.c_str(), peerId.c_str()));
    ASSERT_TRUE(second.Connect(0, nullptr));
    DataPack secondLog = Sync(&second, Command(L"GetLog"));
    // Different process ids show that the two processors are linked to two different peer
    // processes, not to the same one twice.
    EXPECT_NE(GetInt(firstLog, L"Pid"), GetInt(secondLog, L"Pid"));
    EXPECT_EQ(1, GetInt(firstLog, L"Connected"));
    EXPECT_EQ(1, GetInt(secondLog, L"Connected"));
    EXPECT_TRUE(first.IsConnected());
}

// Passing a process id makes Connect accept only answers from that process. No peer runs under
// this test's own id, so the first attempt finds nothing and raises no hook. The second uses the
// peer's pid and connects.
TEST_F(Link, ConnectWithProcessIdIgnoresAnswersFromOtherProcesses)
{
    auto peer = StartPeer();
    CountingProcessor processor;
    ASSERT_TRUE(processor.Initialize(selfId.c_str(), peerId.c_str()));
    EXPECT_FALSE(processor.Connect(GetCurrentProcessId(), L"filtered"));
    EXPECT_EQ(0, processor.connected);
    EXPECT_TRUE(processor.Connect(peer->Pid(), L"filtered"));
    EXPECT_EQ(1, processor.connected);
}

// While handling "CallBack", the peer sends two commands back here. "Ping" reaches this side's
// handler and returns result 0 with code 7. The other send carries the name of the command still
// outstanding, so it is refused with 2 before any handler runs.
TEST_F(Link, NestedSendCompletesAndOwnNameAnswersBusy)
{
    auto peer = StartPeer();
    auto conn = Connected();
    int32_t code = -1;
    DataPack reply = Sync(conn->GetCommandProcessor(), Command(L"CallBack"), 0, &code);
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, GetInt(reply, L"PingResult"));
    EXPECT_EQ(7, GetInt(reply, L"PingCode"));
    EXPECT_EQ(2, GetInt(reply, L"BusyResult"));
    // The busy send never reached us.
    EXPECT_EQ(std::vector<std::wstring>{L"Ping"}, conn->Handler()->names);
}

// With "Nested" set, this side's handler sends "Inner" to the peer while the peer is still inside
// "CallBack". The inner send completes with result 0 and code 5.
TEST_F(Link, NestedCommandGivesTheOuterNameBack)
{
    auto peer = StartPeer();
    auto conn = Connected();
    DataPack command = Command(L"CallBack");
    command.Set(L"Nested", DataPackValue::FromBool(true));
    DataPack reply = Sync(conn->GetCommandProcessor(), command);
    // "Inner" ran in the peer inside its "CallBack"; afterwards "CallBack" is still busy there.
    EXPECT_EQ(0, conn->Handler()->innerResult);
    EXPECT_EQ(5, conn->Handler()->innerCode);
    EXPECT_EQ(2, GetInt(reply, L"BusyResult"));
}

// The handler's return code comes back in two places: the out parameter and "$HandlerReturnCode"
// in the reply. Echo copies "Code" and "Value", so the reply holds exactly three keys.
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
    // A throwing handler makes the send return 1. The caller's code and reply stay as they were,
    // shown by 123 and the single preset "Keep" key.
    EXPECT_EQ(1, conn->GetCommandProcessor()->SendCommandSync(Command(L"Throw"), reply, code));
    EXPECT_EQ(123, code);
    EXPECT_EQ(1u, reply.size());

    // Outside any handler the peer can send a command of that name again.
    DataPack later = Command(L"SendLater");
    later.Set(L"Name", DataPackValue::FromWString(L"Throw"));
    Sync(conn->GetCommandProcessor(), later);
    int32_t laterResult = -1;
    // Polls the peer's log with sync "GetLog" calls until "LaterResult" moves off -1. Messages are
    // pumped meanwhile so the peer's delayed send can be handled here within kEffectWaitMs.
    PumpMessagesUntil(
        [&] {
            laterResult = GetInt(Sync(conn->GetCommandProcessor(), Command(L"GetLog")), L"LaterResult");
            return laterResult != -1;
        },
        kEffectWaitMs);
    EXPECT_EQ(0, laterResult);
    // Only the later send reached this side's handler; the first "Throw" was handled in the peer.
    EXPECT_EQ(1, std::count(conn->Handler()->names.begin(), conn->Handler()->names.end(), L"Throw"));
}

// A peer started with "nohandler" cannot run the command. The send returns 1, leaves the code at
// 77 and does not drop the link.
TEST_F(Link, PeerWithoutHandlerGivesNoReply)
{
    auto peer = StartPeer(L"nohandler");
    auto conn = Connected();
    DataPack reply;
    int32_t code = 77;
    EXPECT_EQ(1, conn->GetCommandProcessor()->SendCommandSync(Command(L"Echo"), reply, code));
    EXPECT_EQ(77, code);
    EXPECT_TRUE(conn->IsConnected());
}

// Each async send with a completion function registers one pending entry for its function and user
// pair. Each result consumes one entry, so two sends on &a give two completions for &a. OnDone
// records each completion as a (user, Value) pair in g_completions.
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
    EXPECT_EQ(0, processor->SendCommandAsync(echo(1), OnDone, &a, false));
    EXPECT_EQ(0, processor->SendCommandAsync(echo(2), OnDone, &a, false));
    EXPECT_EQ(0, processor->SendCommandAsync(echo(3), OnDone, &b, false));
    // Without a completion function this send registers no pair, which is why &never can serve
    // below as a pair that was never sent.
    EXPECT_EQ(0, processor->SendCommandAsync(echo(4), nullptr, &never, false));
    ASSERT_TRUE(PumpMessagesUntil([] { return g_completions.size() >= 3; }, kEffectWaitMs));

    // Results for a pair already taken, and for one never sent, run nothing.
    for (void* user : {static_cast<void*>(&a), static_cast<void*>(&never)}) {
        DataPack forge = Command(L"ForgeResult");
        // "ForgeResult" makes the peer post a result carrying these pointer values, sent as int64,
        // as if an async send with that function and user data had finished.
        forge.Set(L"Func", DataPackValue::FromInt64(AsInt64(reinterpret_cast<void*>(&OnDone))));
        forge.Set(L"User", DataPackValue::FromInt64(AsInt64(user)));
        Sync(processor, forge);
    }
    EXPECT_EQ(0, processor->SendCommandAsync(echo(5), OnDone, &b, false));
    // The forged results were posted before the last real one: all are handled by now.
    ASSERT_TRUE(PumpMessagesUntil([] { return g_completions.size() >= 4; }, kEffectWaitMs));

    // Order follows the sends: 1 and 2 for &a, then 3 and 5 for &b. Neither forged result adds an
    // entry.
    std::vector<std::pair<void*, int32_t>> expected = {{&a, 1}, {&a, 2}, {&b, 3}, {&b, 5}};
    EXPECT_EQ(expected, g_completions);
}

// A 400 ms "Sleep" keeps the peer busy while five "Lcfs" sends flagged last-come-first-served
// queue up behind it. Only seq 5 must run in the peer and complete here.
TEST_F(Link, LastComeFirstServedRunsOnlyTheNewestWhileReceiverIsBusy)
{
    auto peer = StartPeer();
    auto conn = Connected();
    IKPCCommandProcessor* processor = conn->GetCommandProcessor();
    DataPack sleep = Command(L"Sleep");
    sleep.Set(L"Ms", DataPackValue::FromInt32(400));
    EXPECT_EQ(0, processor->SendCommandAsync(sleep, nullptr, nullptr, false));
    int tag = 0;
    for (int32_t seq = 1; seq <= 5; ++seq) {
        DataPack command = Command(L"Lcfs");
        command.Set(L"Seq", DataPackValue::FromInt32(seq));
        EXPECT_EQ(0, processor->SendCommandAsync(command, OnDone, &tag, true));
    }
    // The older ones were dropped before the newest ran, so their results
    // (if any) would have come first.
    ASSERT_TRUE(PumpMessagesUntil([] { return !g_completions.empty(); }, kEffectWaitMs));
    DataPack log = Sync(processor, Command(L"GetLog"));
    EXPECT_EQ(std::vector<int32_t>{5}, log.Get(L"Lcfs").GetInt32Array());
    ASSERT_EQ(1u, g_completions.size());
    EXPECT_EQ(5, g_completions[0].second);
}

// "Die" ends the peer process and the link drops. Both send kinds then return 1 at once. The
// disconnected hook stays at 0 until this side calls Disconnect. A second Disconnect still returns
// true but does not raise the hook again.
TEST_F(Link, PeerDeathFailsSendsAndDisconnectRaisesTheHookOnce)
{
    auto peer = StartPeer();
    auto conn = Connected();
    EXPECT_EQ(0, conn->GetCommandProcessor()->SendCommandAsync(Command(L"Die"), nullptr, nullptr, false));
    ASSERT_TRUE(peer->WaitExit(kEffectWaitMs));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !conn->IsConnected(); }, kEffectWaitMs));

    const auto start = std::chrono::steady_clock::now();
    DataPack reply;
    int32_t code = 0;
    EXPECT_EQ(1, conn->GetCommandProcessor()->SendCommandSync(Command(L"Echo"), reply, code));
    // Refused without a wait on the dead peer; the bound leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kEffectWaitMs));
    EXPECT_EQ(1, conn->GetCommandProcessor()->SendCommandAsync(Command(L"Echo"), OnDone, nullptr, false));

    EXPECT_EQ(0, conn->disconnected);
    EXPECT_TRUE(conn->Disconnect());
    EXPECT_EQ(1, conn->disconnected);
    EXPECT_TRUE(conn->Disconnect());
    EXPECT_EQ(1, conn->disconnected);
}

// The peer leaves while handling a sync command. By the time Sync returns, this side already
// counts as disconnected and has raised the hook once.
TEST_F(Link, PeerThatLeavesRaisesDisconnectedHere)
{
    auto peer = StartPeer();
    auto conn = Connected();
    Sync(conn->GetCommandProcessor(), Command(L"Disconnect"));
    EXPECT_FALSE(conn->IsConnected());
    EXPECT_EQ(1, conn->disconnected);
}

// Counts the discovery broadcasts sent from windows of this process.

} // namespace
