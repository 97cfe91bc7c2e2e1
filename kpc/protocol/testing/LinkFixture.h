/*
 * Runs each hidden-window link test between this process and a kpc_link_peer.exe peer. SetUp picks
 * fresh application ids. StartPeer launches the peer with the mirrored ids and waits for its ready
 * signal. Connected builds a TestConnection, which creates a TestHandler and a TestProxy. The
 * handler and proxy destructors and the connection hooks append to the shared globals g_events,
 * g_connectionDisconnects and g_completions, which SetUp clears, so a test can read in order what
 * happened. g_serve lets a test take a command before the handler does, and it is reset around
 * every test.
 */
#pragma once
// The fixture of the hidden-window link tests: a connection of this process
// linked to a peer process (kpc_link_peer.exe), with a handler, a proxy and
// hooks that record what happens.
#include "KPCCommandProxy.h"
#include "KPCConnection.h"
#include "KPCLinkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace linkfixture {

using namespace linktest;

// An ordered log of lifetime and handling events; it is global so that destructors can still write
// to it after their object is gone.
inline std::vector<std::string> g_events;
// Counts OnDisconnected across every TestConnection of the test, including ones already destroyed.
inline int g_connectionDisconnects = 0;
// Commands a test serves itself, before the handler's own; it may delete the
// handler, so it lives outside of it. Returns false for a name it leaves alone.
inline std::function<bool(const std::wstring& name, int& code)> g_serve;

class TestHandler : public BaseHandler
{
public:
    explicit TestHandler(std::wstring appId) : BaseHandler(std::move(appId)) {}
    ~TestHandler() override { g_events.push_back("handler deleted"); }

    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        const std::wstring name = request.Get(L"$Command").GetWString();
        names.push_back(name);
        int served = 0;
        // g_serve runs before any of the handler's own branches, so it can override even "Ping" or
        // "FromDisconnect".
        if (g_serve && g_serve(name, served))
            return served;   // this handler may be gone: touch nothing
        if (name == L"FromDisconnect") {
            g_events.push_back("handled FromDisconnect");
            return 0;
        }
        if (name == L"Ping") {
            // With "Nested" present, the handler sends "Inner" back to the peer while still inside
            // this command, and keeps its result and handler code for the test to check.
            if (request.find(L"Nested") != request.end()) {
                DataPack innerReply;
                innerCode = 0;
                innerResult = processor->SendCommandSync(Command(L"Inner"), innerReply, innerCode);
            }
            reply.Set(L"Pong", DataPackValue::FromInt32(1));
            // The handler code 7 and the "Pong" entry let a test tell that this branch answered.
            return 7;
        }
        return KPCCommandHandler::HandleCommand(request, reply);
    }

    // Not set by the handler itself; Connected fills it in once the connection has a processor, so
    // "Nested" pings need that first.
    IKPCCommandProcessor* processor = nullptr;
    std::vector<std::wstring> names;
    int32_t innerResult = -1;
    int32_t innerCode = -1;
};

class TestProxy : public KPCCommandProxy
{
public:
    explicit TestProxy(std::wstring peerId) : m_peerId(std::move(peerId)) {}
    ~TestProxy() override
    {
        // IsWindow tells whether the processor's window still existed when the proxy was
        // destroyed, which records the teardown order in g_events.
        g_events.push_back(IsWindow(processorWnd) ? "proxy deleted (processor alive)" : "proxy deleted");
    }
    std::wstring GetAppId() override { return m_peerId; }
    HWND processorWnd = nullptr;

private:
    std::wstring m_peerId;
};

class TestConnection : public KPCConnection
{
public:
    TestConnection(std::wstring selfId, std::wstring peerId, int32_t version = 100)
        : m_selfId(std::move(selfId)), m_peerId(std::move(peerId)), m_version(version)
    {
    }
    KPCCommandHandler* CreateCommandHandler() override { return new TestHandler(m_selfId); }
    KPCCommandProxy* CreateCommandProxy() override { return new TestProxy(m_peerId); }
    int32_t GetMethodVersion() override { return m_version; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override
    {
        ++disconnected;
        ++g_connectionDisconnects;
    }

    // The static_cast holds because CreateCommandHandler always creates a TestHandler.
    TestHandler* Handler() { return static_cast<TestHandler*>(GetCommandHandler()); }
    KPCCommandProcessor* Processor() { return dynamic_cast<KPCCommandProcessor*>(GetCommandProcessor()); }

    int connected = 0;
    int disconnected = 0;

private:
    std::wstring m_selfId;
    std::wstring m_peerId;
    int32_t m_version;
};

inline std::vector<std::pair<void*, int32_t>> g_completions;
inline void OnDone(const DataPack& reply, void* userData)
{
    // Records the user data with "Value", falling back to "Seq" when "Value" is absent, so
    // completions of sequence-numbered commands can be checked in order.
    g_completions.emplace_back(userData, GetInt(reply, L"Value", GetInt(reply, L"Seq")));
}

// Turns a userData pointer back into a number, for tests that pass small integers as user data.
inline int64_t AsInt64(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

class Link : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The serial together with the process id gives every test fresh ids: in process 4242, the
        // third test uses "LinkTest-4242-3" and "LinkPeer-4242-3".
        static int serial = 0;
        const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        selfId = L"LinkTest-" + suffix;
        peerId = L"LinkPeer-" + suffix;
        g_events.clear();
        g_completions.clear();
        g_connectionDisconnects = 0;
        g_serve = nullptr;
    }
    void TearDown() override { g_serve = nullptr; }

    std::wstring PeerArgs(const std::wstring& extra = L"") const
    {
        // The ids are mirrored: the peer's self is our peerId and its target is our selfId.
        return L"self=" + peerId + L" target=" + selfId + L" " + extra;
    }

    // Starts a peer and waits until its window exists.
    std::unique_ptr<PeerProcess> StartPeer(const std::wstring& extra = L"")
    {
        auto peer = std::make_unique<PeerProcess>(L"kpc_link_peer.exe", PeerArgs(extra), PeerProcess::SignalsReady{});
        EXPECT_TRUE(peer->Started());
        EXPECT_TRUE(peer->WaitReady(kEffectWaitMs));
        return peer;
    }

    std::unique_ptr<TestConnection> Connected(int32_t version = 100)
    {
        auto conn = std::make_unique<TestConnection>(selfId, peerId, version);
        // A failed Initialize or Connect marks the test failed, but the connection is still
        // returned.
        EXPECT_TRUE(conn->Initialize(false, false, nullptr));
        EXPECT_TRUE(conn->Connect(nullptr));
        conn->Handler()->processor = conn->GetCommandProcessor();
        return conn;
    }

    static DataPack Sync(IKPCCommandProcessor* processor, const DataPack& command, int32_t expectResult = 0,
                         int32_t* code = nullptr)
    {
        DataPack reply;
        int32_t handlerCode = 0;
        // Checks the transport result against expectResult; the handler's own code is only passed
        // out through code.
        EXPECT_EQ(expectResult, processor->SendCommandSync(command, reply, handlerCode));
        if (code)
            *code = handlerCode;
        return reply;
    }

    std::wstring selfId;
    std::wstring peerId;
};

} // namespace linkfixture
