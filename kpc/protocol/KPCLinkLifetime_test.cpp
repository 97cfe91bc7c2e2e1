// The hidden-window link's lifetimes: a handler that ends its own link,
// crossing disconnects, forged messages, and every block, view and process
// handle closed on both sides.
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

void PoisonFreedMemory()
{
    static std::vector<std::unique_ptr<uint8_t[]>> blocks;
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
        if (!conn)
            conn = Connected();
        served = 0;
        DataPack back = Command(L"SendBack");
        back.Set(L"Name", DataPackValue::FromWString(c.name));
        if (c.async)
            back.Set(L"Async", DataPackValue::FromBool(true));
        DataPack reply = Sync(conn->GetCommandProcessor(), back);
        ASSERT_TRUE(PumpMessagesUntil([&] { return served == 1; }, kEffectWaitMs)) << c.name;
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
    EXPECT_FALSE(conn);
}

TEST_F(Link, CrossingDisconnectsRaiseTheHookOnceOnEachSide)
{
    auto peer = StartPeer(L"crossdisconnect");
    auto conn = Connected();
    EXPECT_TRUE(conn->Disconnect());
    EXPECT_FALSE(conn->IsConnected());
    EXPECT_EQ(1, conn->disconnected);
    auto again = Connected();
    DataPack log = Sync(again->GetCommandProcessor(), Command(L"GetLog"));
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
    const ScopedHandle started(CreateEventW(nullptr, TRUE, FALSE, startedName.c_str()));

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
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.get(), kEffectWaitMs));
    ASSERT_TRUE(PostMessageW(peerWnd, KPC_COMMAND_MSG_FIRST, 0, 0));

    ASSERT_TRUE(PumpMessagesUntil([] { return !g_completions.empty(); }, kEffectWaitMs));
    EXPECT_EQ(1, g_completions[0].second);
    EXPECT_EQ(std::vector<int32_t>{1}, Sync(processor, Command(L"GetLog")).Get(L"Lcfs").GetInt32Array());
}

// A processor whose peer window is gone: its posts fail.
class DeadPeerProcessor : public CountingProcessor
{
public:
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
            kEffectWaitMs));
    };
    auto counts = [&] {
        DataPack there = Sync(processor, Command(L"Resources"));
        return std::vector<int>{CountOpenHandles(), CountMappedViews(), GetInt(there, L"Handles"),
                                GetInt(there, L"Views")};
    };
    round(1);   // lazily made system objects appear in the first round
    const std::vector<int> before = counts();
    round(15);
    EXPECT_EQ(before, counts()) << "handles and views here, then in the peer";
}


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
    EXPECT_EQ(unlinked + 1, CountOpenHandles());
    EXPECT_TRUE(processor.Disconnect());
    EXPECT_EQ(unlinked, CountOpenHandles());

    // The peer goes without a word and another process takes its place: its
    // blocks are pulled out of the new process, not the one kept for the old.
    linkAndEcho();
    EXPECT_EQ(0, processor.SendCommandAsync(Command(L"Die"), nullptr, nullptr, false));
    ASSERT_TRUE(first->WaitExit(kEffectWaitMs));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !processor.IsConnected(); }, kEffectWaitMs));
    auto second = StartPeer();
    ASSERT_TRUE(processor.Connect(0, nullptr));
    DataPack log = Sync(&processor, Command(L"GetLog"));
    EXPECT_EQ(static_cast<int32_t>(second->Pid()), GetInt(log, L"Pid"));
    EXPECT_EQ(unlinked + 2, CountOpenHandles()) << "the new peer's own handle and the one kept for its link";
    EXPECT_TRUE(processor.Disconnect());
    EXPECT_EQ(unlinked + 1, CountOpenHandles());
}

} // namespace
