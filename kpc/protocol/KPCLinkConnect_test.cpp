// The hidden-window link: connecting with retries, reconnecting, teardown,
// messages from strangers, and the peer's trace of its processor.
#include "LinkFixture.h"
#include "PeerLink.h"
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

// Notes when each discovery broadcast sent from a window of this process arrives.
class BroadcastProbe : public CountingProcessor
{
public:
    bool OnReceiveWndMsg_FindTargetApp(WPARAM wParam, LPARAM lParam) override
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(reinterpret_cast<HWND>(wParam), &pid);
        if (pid == GetCurrentProcessId())
            arrivals.push_back(std::chrono::steady_clock::now());
        return CountingProcessor::OnReceiveWndMsg_FindTargetApp(wParam, lParam);
    }
    std::vector<std::chrono::steady_clock::time_point> arrivals;
};

TEST_F(Link, ConnectMakesRetryCountPlusOneAttemptsOneSecondApart)
{
    using std::chrono::milliseconds;
    // A broadcast waits on the desktop's windows in turn, up to a second on each
    // one whose thread is busy: on a loaded machine an attempt adds that much to
    // its pause. A pause is checked from below as it is, from above with slack.
    const milliseconds pause(1000);
    const milliseconds slack(10000);
    struct Case
    {
        int32_t retries;
        size_t attempts;
    };
    for (const Case& c : {Case{0, 1}, Case{2, 3}, Case{-1, 0}}) {
        TestConnection conn(selfId, peerId);
        ASSERT_TRUE(conn.Initialize(false, false, nullptr));
        HWND beforeWnd = conn.Processor()->GetHwnd();
        conn.m_nRetryCount = c.retries;
        // Made last, the probe's window is reached first, after only the
        // connection's own (this thread's windows answer at once).
        BroadcastProbe probe;
        ASSERT_TRUE(probe.Initialize(L"LinkProbe", L"Nobody"));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(conn.Connect(nullptr));
        const auto end = std::chrono::steady_clock::now();
        ASSERT_EQ(c.attempts, probe.arrivals.size()) << "retries " << c.retries;
        if (c.attempts == 0)
            EXPECT_LT(end - start, pause) << "no attempt, no pause";
        else
            EXPECT_LT(probe.arrivals[0] - start, pause) << "the first attempt comes at once";
        for (size_t i = 1; i < c.attempts; ++i) {
            const auto gap = probe.arrivals[i] - probe.arrivals[i - 1];
            EXPECT_GE(gap, pause) << "before attempt " << i + 1;
            EXPECT_LT(gap, pause + slack) << "before attempt " << i + 1;
        }
        // Every Connect starts from a new processor and window.
        EXPECT_FALSE(IsWindow(beforeWnd));
        EXPECT_NE(nullptr, conn.GetCommandProcessor());
    }
}

TEST_F(Link, ConnectFindsAPeerThatStartsLate)
{
    auto peer = std::make_unique<PeerProcess>(L"kpc_link_peer.exe", PeerArgs(L"delay=1500"), PeerProcess::SignalsReady{});
    TestConnection conn(selfId, peerId);
    ASSERT_TRUE(conn.Initialize(false, false, nullptr));
    conn.m_nRetryCount = peerlink::kStartRetries;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(conn.Connect(nullptr)) << peer->State();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(1, conn.connected);
}

TEST_F(Link, ConnectOnAConnectedLinkDisconnectsTheOldProcessorSilently)
{
    auto peer = StartPeer();
    auto conn = Connected();
    ASSERT_TRUE(PumpMessagesUntil([&] { return conn->IsConnected(); }, 100));
    EXPECT_TRUE(conn->Connect(nullptr));
    EXPECT_EQ(0, conn->disconnected);
    EXPECT_EQ(2, conn->connected);
    conn->Handler()->processor = conn->GetCommandProcessor();
    DataPack log = Sync(conn->GetCommandProcessor(), Command(L"GetLog"));
    EXPECT_EQ(2, GetInt(log, L"Connected"));
    EXPECT_EQ(1, GetInt(log, L"Disconnected"));
}

TEST_F(Link, TeardownDeletesProcessorProxyHandlerAndServesThePeerMeanwhile)
{
    auto peer = StartPeer(L"cmdondisconnect");
    auto conn = Connected();
    static_cast<TestProxy*>(conn->GetCommandProxy())->processorWnd = conn->Processor()->GetHwnd();
    conn.reset();
    std::vector<std::string> expected = {"handled FromDisconnect", "proxy deleted", "handler deleted"};
    EXPECT_EQ(expected, g_events);
    EXPECT_EQ(0, g_connectionDisconnects);
}

TEST_F(Link, MessagesFromAWindowThatIsNotThePeerChangeNothing)
{
    auto peer = StartPeer();
    auto conn = Connected();
    HWND own = conn->Processor()->GetHwnd();
    CountingProcessor stranger;
    ASSERT_TRUE(stranger.Initialize(L"Stranger", L"Nobody"));
    const WPARAM from = reinterpret_cast<WPARAM>(stranger.GetHwnd());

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
        return static_cast<LPARAM>(Sync(processor, make).Get(L"Block").GetInt64());
    };
    const LPARAM syncBlock = peerBlock(false);
    const LPARAM asyncBlock = peerBlock(false);
    const LPARAM lcfsBlock = peerBlock(false);
    const LPARAM repostBlock = peerBlock(false);
    const LPARAM resultBlock = peerBlock(true);
    const WPARAM peerWnd = static_cast<WPARAM>(Sync(processor, Command(L"GetLog")).Get(L"Hwnd").GetInt64());

    // A result for a pending pair, from the wrong window: only the real one runs it.
    DataPack sleep = Command(L"Sleep");
    sleep.Set(L"Ms", DataPackValue::FromInt32(300));
    EXPECT_EQ(0, processor->SendCommandAsync(sleep, OnDone, &pending, false));

    EXPECT_EQ(0, SendMessageW(own, g_uMsgCommand, from, syncBlock));
    PostMessageW(own, g_uMsgCommandAsync, from, asyncBlock);
    PostMessageW(own, g_uMsgCommandAsyncLcfs, from, lcfsBlock);
    PostMessageW(own, g_uMsgNotifyAsyncResult, from, resultBlock);
    // A private re-post message that this side never made.
    PostMessageW(own, KPC_COMMAND_MSG_FIRST, peerWnd, repostBlock);
    EXPECT_EQ(0, SendMessageW(own, g_uMsgConnect, from, 0));

    // The forged messages were queued here before the peer's real result.
    ASSERT_TRUE(PumpMessagesUntil([] { return !g_completions.empty(); }, kEffectWaitMs));
    ASSERT_EQ(1u, g_completions.size());
    EXPECT_EQ(0, g_completions[0].second);   // the peer's real result, not the forged -5
    EXPECT_TRUE(std::find(conn->Handler()->names.begin(), conn->Handler()->names.end(), L"Forged") ==
                conn->Handler()->names.end());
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

std::vector<std::string> FileLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    const ScopedHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    if (!h)
        return lines;
    std::string text;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h.get(), buf, sizeof(buf), &n, nullptr) && n > 0)
        text.append(buf, n);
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
    PeerTraceFolder traces;
    ASSERT_TRUE(traces.Made());
    auto peer = StartPeer();
    traces.StopTracing();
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
        ASSERT_TRUE(peer->WaitExit(kEffectWaitMs));
        EXPECT_EQ(1, conn->disconnected);
    }

    const std::wstring file = traces.LogOf(L"kpc_link_peer.exe", peer->Pid());
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> lines = FileLines(file);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_NE(std::string::npos, line.find("[kpccmdproc] [trace] [0x")) << line;

    auto text = [](const std::wstring& w) { return std::string(w.begin(), w.end()); };
    const size_t made = FindLine(lines, "[0x0] KPCCommandProcessor(void)");
    EXPECT_LT(made, FindLine(lines, "[0x0] KPCCommandProcessor => void", made));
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
    ASSERT_LE(command + expectedCommand.size(), lines.size());
    const std::regex hwndPrefix(R"(^.*\[trace\] \[0x[0-9a-f]+\] )");
    const std::regex hex("0x[0-9a-f]+");
    for (size_t i = 0; i < expectedCommand.size(); ++i) {
        const std::string bare = std::regex_replace(std::regex_replace(lines[command + i], hwndPrefix, ""), hex, "0x?");
        EXPECT_EQ(expectedCommand[i], bare);
    }
    EXPECT_EQ(lines.size(), FindLine(lines, "GetParams"));

    // Senders trace the command's name first, then their arguments as given.
    const size_t sync = FindLine(lines, "] SendCommandSync(Inner, 0x");
    ASSERT_LT(sync, lines.size());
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
    EXPECT_EQ(lines.size() - 1, FindLine(lines, "] ~KPCCommandProcessor => void", gone));
}

// Blocks of about a processor's size, filled with garbage: a processor used
// after its deletion then reads wild pointers instead of its old contents.

} // namespace
