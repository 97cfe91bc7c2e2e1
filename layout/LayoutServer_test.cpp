// The server's hook sets and its monitor exchange, with every window on this
// thread (a send to a window of the own thread calls its procedure directly).
#include "LayoutMessages.h"
#include "LayoutServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// How the made-up client answers a monitor request.
enum class Answer
{
    Correct,
    OtherMonitor,
    PositionOnly,
    Nothing,
};
Answer g_answer = Answer::Correct;
HWND g_owner = nullptr;

LRESULT CALLBACK ClientProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    const MSG msg{h, m, w, l, 0, {}};
    const int kind = MonitorMessageKind(msg);
    const uint32_t monitor = static_cast<uint32_t>(w) + (g_answer == Answer::OtherMonitor ? 1 : 0);
    if (kind == kMonitorPosRequest && g_answer != Answer::Nothing)
        SendMonitorPosReply(g_owner, monitor, POINT{-1280, 0});
    if (kind == kMonitorSizeRequest && g_answer != Answer::Nothing && g_answer != Answer::PositionOnly)
        SendMonitorSizeReply(g_owner, monitor, SIZE{1280, 1024});
    return DefWindowProcW(h, m, w, l);
}

HWND Make()
{
    static const ATOM cls = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ClientProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LayoutServerTestWindow";
        return RegisterClassW(&wc);
    }();
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(cls)), L"", WS_POPUP, 0, 0, 10, 10,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

TEST(LayoutServerHooks, StartChecksItsArgumentsAndStopForgetsTheOwner)
{
    LayoutServer& server = LayoutServer::Instance();
    const HWND owner = Make(), a = Make(), b = Make();
    EXPECT_FALSE(server.Start(owner, nullptr, b));
    EXPECT_EQ(L"Wrong args\n", server.GetLastErrorText());
    EXPECT_FALSE(server.Stop());
    EXPECT_EQ(L"Not running\n", server.GetLastErrorText());
    ASSERT_TRUE(server.Start(owner, a, b));
    EXPECT_TRUE(server.IsRunning());
    EXPECT_EQ(owner, server.OwnerWindow());
    EXPECT_FALSE(server.Start(owner, a, b));
    EXPECT_EQ(L"Already running\n", server.GetLastErrorText());
    EXPECT_TRUE(server.Stop());
    EXPECT_EQ(nullptr, server.OwnerWindow());
    // Without an owner nothing is sent; connect and disconnect still succeed.
    EXPECT_TRUE(server.SendConnect(a));
    EXPECT_TRUE(server.SendDisconnect(a));
    RECT r{};
    EXPECT_FALSE(server.GetClientMonitorRect(a, reinterpret_cast<HMONITOR>(7), &r));
    DestroyWindow(owner);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(LayoutServerHooks, SecondWindowThreadThatCannotBeHookedUndoesTheFirst)
{
    LayoutServer& server = LayoutServer::Instance();
    const HWND owner = Make(), a = Make();
    // A window handle that names no window has no thread.
    EXPECT_FALSE(server.Start(owner, a, reinterpret_cast<HWND>(0x7FFF0)));
    EXPECT_EQ(0u, server.GetLastErrorText().find(L"Cannot start RemoteThreadHookClient2: "));
    EXPECT_FALSE(server.IsRunning());
    DestroyWindow(owner);
    DestroyWindow(a);
}

TEST(LayoutServerMonitor, OnlyTheAnswerToTheWaitingRequestIsKept)
{
    LayoutServer& server = LayoutServer::Instance();
    const HWND owner = Make(), a = Make(), b = Make();
    g_owner = owner;
    ASSERT_TRUE(server.Start(owner, a, b));
    const HMONITOR monitor = reinterpret_cast<HMONITOR>(0x10007);
    struct Case
    {
        Answer answer;
        bool found;
    };
    for (const Case& c : {Case{Answer::Correct, true}, Case{Answer::OtherMonitor, false},
                          Case{Answer::PositionOnly, false}, Case{Answer::Nothing, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        g_answer = c.answer;
        RECT r{};
        EXPECT_EQ(c.found, server.GetClientMonitorRect(a, monitor, &r));
        if (c.found) {
            EXPECT_EQ(-1280, r.left);
            EXPECT_EQ(1024, r.bottom);
        }
    }
    // A reply nobody asked for is not stored for the next request.
    g_answer = Answer::PositionOnly;
    SendMonitorSizeReply(owner, 0x10007, SIZE{1, 1});
    RECT r{};
    EXPECT_FALSE(server.GetClientMonitorRect(a, monitor, &r));
    EXPECT_TRUE(server.Stop());
    DestroyWindow(owner);
    DestroyWindow(a);
    DestroyWindow(b);
}

// Records what the server hands on.
struct RecordedReports : LayoutReports
{
    void OnSystemMessage(const MSG& msg) override { system.push_back(msg.wParam); }
    void OnFunctionMessage(const MSG& msg) override { function.push_back(msg.wParam); }
    std::vector<WPARAM> system;
    std::vector<WPARAM> function;
};

TEST(LayoutServerHooks, ReportsGoToTheReceiverItWasGiven)
{
    RecordedReports reports;
    LayoutServer server(reports);
    const auto message = [](UINT id, WPARAM w) { return MSG{nullptr, id, w, 0, 0, {}}; };
    server.OnHandledMessage(message(GetSystemMessageId(), 3));
    server.OnHandledMessage(message(GetFunctionMessageId(), 1));  // only when retrieved
    server.OnHandledMessage(message(WM_MOVE, 0));
    server.OnRetrievedMessage(message(GetFunctionMessageId(), 2));
    server.OnRetrievedMessage(message(GetSystemMessageId(), 10));  // only when handled
    EXPECT_EQ(std::vector<WPARAM>{3}, reports.system);
    EXPECT_EQ(std::vector<WPARAM>{2}, reports.function);
}

TEST(LayoutServerMonitor, MapKeepsPositionsAndSizesApart)
{
    LayoutServer::MonitorToRectMap map;
    RECT r{};
    map.SetPosition(1, 10, 20);
    EXPECT_FALSE(map.Lookup(1, &r));
    map.SetSize(1, 100, -200);
    ASSERT_TRUE(map.Lookup(1, &r));
    EXPECT_EQ(110, r.right);
    EXPECT_EQ(-180, r.bottom);
    map.Erase(1);
    EXPECT_FALSE(map.Lookup(1, &r));
}

}  // namespace
