// The layout with real windows in real processes: the hooks load the module
// into the peers, their clients report to this thread (the host), and the
// host moves, stacks and ends the pair. The mouse is driven by SendInput.
#include "LayoutServer.h"
#include "LayoutWindowsTestSupport.h"
#include "Win32Windows.h"
#include "WindowsHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace layoutwin;

namespace {

LayoutModule& Module()
{
    return LoadedLayoutModule();
}

class LayoutWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Module().Start);
        owner = MakeOwnerWindow();
        ASSERT_NE(nullptr, owner);
        a = std::make_unique<Peer>(L"LayoutA", 100, 100, 300, 200);
        b = std::make_unique<Peer>(L"LayoutB", 500, 400, 200, 150);
        ASSERT_TRUE(a->window && b->window);
    }
    void TearDown() override
    {
        Module().End();
        a->Close();
        b->Close();
        DestroyWindow(owner);
    }
    int Start() { return Module().Start(Value(owner), Value(a->window), Value(b->window)); }
    bool Running() { return Module().IsRunning() == 1; }

    HWND owner = nullptr;
    std::unique_ptr<Peer> a, b;
};

TEST_F(LayoutWindows, StartDocksThePairAndTheHostFollowsMovesDragsAndActivation)
{
    ASSERT_EQ(0, Start());
    EXPECT_TRUE(Running());
    // Both clients reported their DPI awareness, the pair is attached.
    EXPECT_EQ(7, Module().Flags() & 7);
    ASSERT_TRUE(PumpMessagesUntil([&] { return Docked(a->window, b->window); }, kEffectWaitMs))
        << Text(RectOf(a->window)) << " " << Text(RectOf(b->window));
    EXPECT_EQ(200, RectOf(b->window).right - RectOf(b->window).left);  // keeps its own width
    // Stacked a moment after the pair is docked: the first directly behind the second.
    EXPECT_TRUE(PumpMessagesUntil([&] { return DirectlyBehind(a->window, b->window); }, kEffectWaitMs))
        << StackingText();

    // A move made from outside: the client reports it, the partner follows.
    MoveWindow(a->window, 150, 120, 300, 220, TRUE);
    EXPECT_TRUE(PumpMessagesUntil([&] { return Docked(a->window, b->window); }, kEffectWaitMs)) << Text(RectOf(b->window));

    // A caption drag of the second window moves the first.
    RECT rb = RectOf(b->window);
    const LRESULT bLoops = MoveSizeLoopsEnded(b->window);
    Drag(POINT{rb.left + 60, rb.top + 10}, POINT{rb.left + 140, rb.top + 60});
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            return MoveSizeLoopsEnded(b->window) > bLoops && RectOf(b->window).left != rb.left &&
                   Docked(a->window, b->window);
        },
        kEffectWaitMs))
        << Text(RectOf(a->window)) << " " << Text(RectOf(b->window)) << "; " << StackingText();

    // Activating the first window (a click inside it: no move loop) puts its
    // partner directly behind it.
    const RECT clicked = RectOf(a->window);
    Click(POINT{clicked.left + 80, (clicked.top + clicked.bottom) / 2});
    EXPECT_TRUE(PumpMessagesUntil([&] { return DirectlyBehind(b->window, a->window); }, kEffectWaitMs))
        << StackingText();

    // An edge drag of the first window's right edge: the partner's left edge
    // follows, its right stays. The first window is active and in front already,
    // so the drag starts no restacking.
    const RECT ra = RectOf(a->window);
    rb = RectOf(b->window);
    const LRESULT aLoops = MoveSizeLoopsEnded(a->window);
    const int midY = (ra.top + ra.bottom) / 2;
    Drag(POINT{ra.right - 3, midY}, POINT{ra.right + 37, midY});
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            return MoveSizeLoopsEnded(a->window) > aLoops && RectOf(a->window).right > ra.right + 20 &&
                   Docked(a->window, b->window);
        },
        kEffectWaitMs))
        << Text(RectOf(a->window)) << " " << Text(RectOf(b->window)) << "; " << StackingText();
    EXPECT_EQ(rb.right, RectOf(b->window).right);
}

// The user drags a window's right edge while a window of another thread holds
// the foreground, and `restack` runs once the drag is under way. The drag stays
// the user's: the window grows with each step and its size loop ends on
// release; then `below` comes directly behind `above`. No layout runs: the
// restacks asked for are the only ones. From the restack on, this thread
// waits with `wait`.
void DragEdgeWhileRestacking(HWND window, const std::function<void()>& restack, HWND below, HWND above,
                             WaitFn wait = PumpMessagesUntil)
{
    Peer other(L"LayoutOther", 650, 500, 150, 100);
    ASSERT_TRUE(other.window);
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    EXPECT_FALSE(InMoveSizeLoop(thread));
    const RECT r = RectOf(window);
    const POINT grip{r.right - 3, (r.top + r.bottom) / 2};
    const LRESULT loops = MoveSizeLoopsEnded(window);
    ASSERT_EQ(window, Press(grip, POINT{grip.x + 1, grip.y})) << StackingText();
    HeldButton button;
    ASSERT_TRUE(PumpMessagesUntil([&] { return InMoveSizeLoop(thread); }, kEffectWaitMs));
    ASSERT_TRUE(TakeForeground(other.window, window));

    restack();

    // The edge keeps its 3 px to the cursor. While another thread holds the
    // foreground the mouse reaches only the window under the cursor: steps of
    // 2 px stay on the growing window.
    POINT cursor{grip.x + 1, grip.y};
    for (int i = 1; i <= 5; ++i) {
        cursor.x += 2;
        MouseTo(cursor);
        ASSERT_TRUE(wait([&] { return RectOf(window).right == cursor.x + 3; }, kEffectWaitMs))
            << "step " << i << ": " << Text(RectOf(window)) << ", the cursor at " << cursor.x;
    }
    button.down = false;
    Release(window, cursor, 25, wait);
    EXPECT_TRUE(wait([&] { return MoveSizeLoopsEnded(window) > loops && !InMoveSizeLoop(thread); }, kEffectWaitMs));
    // Once no restack waits, the one that stands has landed.
    EXPECT_TRUE(wait([&] { return !RestackWaiting() && DirectlyBehind(below, above); }, kEffectWaitMs))
        << StackingText();
    other.Close();
}

TEST_F(LayoutWindows, RestackOfADraggedWindowLeavesTheDragToTheUserAndLandsOnTheDrop)
{
    DragEdgeWhileRestacking(
        a->window, [&] { SetZOrderBehind(a->window, b->window, false); }, a->window, b->window);
}

TEST_F(LayoutWindows, ALaterRestackTakesThePlaceOfOneThatWaitsForTheDrop)
{
    DragEdgeWhileRestacking(
        a->window,
        [&] {
            SetZOrderBehind(a->window, b->window, false);
            SetZOrderBehind(b->window, a->window, false);
        },
        b->window, a->window);
}

// A layout's host need only retrieve its messages: with the server's retrieval
// procedure on this thread, as a running layout has it, a restack that waited
// for the drop lands while nothing is dispatched.
TEST_F(LayoutWindows, AHostThatOnlyRetrievesItsMessagesStillLandsTheRestackOnTheDrop)
{
    LocalHook retrieval;
    retrieval.SetGetMessageProc(ServerGetMessageHook);
    ASSERT_TRUE(retrieval.Start());
    DragEdgeWhileRestacking(
        a->window, [&] { SetZOrderBehind(a->window, b->window, false); }, a->window, b->window,
        RetrieveMessagesUntil);
}

TEST_F(LayoutWindows, ClosingAGluedWindowEndsTheLayout)
{
    ASSERT_EQ(0, Start());
    PostMessageW(b->window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpMessagesUntil([&] { return !Running(); }, kEffectWaitMs));
    EXPECT_TRUE(b->process.WaitExit(kEffectWaitMs));
    EXPECT_EQ(1, Module().End());
    // The survivor's client was disconnected: its moves are no longer reported.
    EXPECT_EQ(0, Module().Flags() & 1);
}

TEST_F(LayoutWindows, SuspendedClientIsSilentAndTheHostsRawRequestsAreCarriedOut)
{
    ASSERT_EQ(0, Start());
    ASSERT_TRUE(PumpMessagesUntil([&] { return Docked(a->window, b->window); }, kEffectWaitMs));
    const RECT rb = RectOf(b->window);

    ASSERT_TRUE(SendSystem(a->window, 4));
    MoveWindow(a->window, 60, 80, 300, 200, TRUE);
    Pump(300);
    EXPECT_EQ(Text(rb), Text(RectOf(b->window)));
    ASSERT_TRUE(SendSystem(a->window, 5));
    MoveWindow(a->window, 70, 90, 300, 200, TRUE);
    EXPECT_TRUE(PumpMessagesUntil([&] { return Docked(a->window, b->window); }, kEffectWaitMs)) << Text(RectOf(b->window));

    // Codes 8 and 9: the client moves and sizes its own window.
    ASSERT_TRUE(SendSystem(a->window, 8, static_cast<LPARAM>(static_cast<uint16_t>(-20)) | (40 << 16)));
    EXPECT_TRUE(PumpMessagesUntil([&] { return RectOf(a->window).left == -20 && RectOf(a->window).top == 40; }, kEffectWaitMs))
        << Text(RectOf(a->window));
    ASSERT_TRUE(SendSystem(a->window, 9, 250 | (180 << 16)));
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            const RECT r = RectOf(a->window);
            return r.left == -20 && r.right - r.left == 250 && r.bottom - r.top == 180;
        },
        kEffectWaitMs))
        << Text(RectOf(a->window));

    // The monitor as the client's process sees it.
    RECT seen{};
    const HMONITOR monitor = MonitorFromWindow(a->window, MONITOR_DEFAULTTONEAREST);
    ASSERT_EQ(1, Module().ClientMonitorRect(a->window, monitor, &seen));
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(monitor, &mi);
    EXPECT_EQ(Text(mi.rcMonitor), Text(seen));
    EXPECT_EQ(0, Module().ClientMonitorRect(a->window, reinterpret_cast<HMONITOR>(0x5A5A0), &seen));
}

TEST_F(LayoutWindows, StartRefusesPairsThatCannotWorkAndEndAnswersOnce)
{
    EXPECT_EQ(1, Module().Start(Value(owner), 0, Value(b->window)));
    EXPECT_EQ(3, Module().Start(Value(owner), Value(a->window), Value(a->window)));
    EXPECT_EQ(3, Module().Start(Value(b->window), Value(a->window), Value(owner)));  // owner of another process
    EXPECT_EQ(3, Module().Start(Value(owner), Value(a->window), 0x7FFF0));
    // No visible window of this process to take as the owner.
    EXPECT_EQ(2, Module().Start(0, Value(a->window), Value(b->window)));
    {
        // Two windows of one process: one client per process.
        Peer twin(L"LayoutTwin", 600, 500, 150, 100, L"--two");
        ASSERT_TRUE(twin.window && twin.second);
        EXPECT_EQ(3, Module().Start(Value(owner), Value(twin.window), Value(twin.second)));
        twin.Close();
    }
    {
        // An owner window on another thread of this process never sees the reports.
        std::atomic<HWND> foreign{nullptr};
        const ScopedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread other([&] {
            foreign = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            WaitForSingleObject(done.get(), INFINITE);
            DestroyWindow(foreign);
        });
        while (!foreign)
            Sleep(5);
        EXPECT_EQ(3, Module().Start(Value(foreign), Value(a->window), Value(b->window)));
        EXPECT_FALSE(Running());
        SetEvent(done.get());
        other.join();
    }

    ShowWindow(owner, SW_SHOWNOACTIVATE);
    ASSERT_EQ(0, Module().Start(0, Value(a->window), Value(b->window)));
    EXPECT_TRUE(Running());
    {
        // Another thread may neither restart nor end this thread's layout.
        int start = -1, end = -1;
        std::thread other([&] {
            start = Module().Start(Value(owner), Value(a->window), Value(b->window));
            end = Module().End();
        });
        other.join();
        EXPECT_EQ(3, start);
        EXPECT_EQ(1, end);
        EXPECT_TRUE(Running());
    }
    // A new Start ends the running layout even when it then refuses.
    EXPECT_EQ(3, Module().Start(Value(owner), Value(a->window), Value(a->window)));
    EXPECT_FALSE(Running());
    ASSERT_EQ(0, Start());
    EXPECT_EQ(0, Module().End());
    EXPECT_EQ(1, Module().End());
    EXPECT_FALSE(Running());
    // Disconnected: a move is no longer followed.
    const RECT rb = RectOf(b->window);
    MoveWindow(a->window, 40, 40, 300, 200, TRUE);
    Pump(300);
    EXPECT_EQ(Text(rb), Text(RectOf(b->window)));
}

TEST_F(LayoutWindows, AWindowWhoseThreadDoesNotAnswerTheConnectIsRefused)
{
    // The peer serves its messages again only once told to (or after a minute):
    // a send that waited for it would succeed, so a refusal shows the wait was bounded.
    const ScopedHandle serve(CreateEventW(nullptr, TRUE, FALSE, L"LayoutPeerBusy-LayoutBusy"));
    Peer busy(L"LayoutBusy", 600, 500, 150, 100, L"--busy");
    ASSERT_TRUE(busy.window);
    EXPECT_EQ(3, Module().Start(Value(owner), Value(a->window), Value(busy.window)));
    EXPECT_FALSE(Running());
    SetEvent(serve.get());
    busy.Close();
}

std::wstring HostPeerCommand(HWND first, HWND second, const wchar_t* event, const wchar_t* mode)
{
    wchar_t handles[64];
    swprintf(handles, 64, L"%X %X", Value(first), Value(second));
    return L"\"" + HereDir() + L"layout_host_peer.exe\" \"" + LayoutModule::Path() + L"\" " + handles + L" " + event +
           L" " + mode;
}

TEST_F(LayoutWindows, ClosingAGluedWindowUnderAFrozenHostDoesNotHangItsProcess)
{
    const ScopedHandle started(CreateEventW(nullptr, TRUE, FALSE, L"LayoutHostPeerStartedFrozen"));
    Process host(HostPeerCommand(a->window, b->window, L"LayoutHostPeerStartedFrozen", L"freeze"));
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.get(), kEffectWaitMs));
    // The host thread no longer serves messages; the client's report on
    // destruction must give up instead of waiting for ever.
    PostMessageW(a->window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(a->process.WaitExit(kEffectWaitMs));
    host.Kill();
}

TEST_F(LayoutWindows, PeersOfAKilledHostAreGluedAgain)
{
    const ScopedHandle started(CreateEventW(nullptr, TRUE, FALSE, L"LayoutHostPeerStartedKilled"));
    {
        Process host(HostPeerCommand(a->window, b->window, L"LayoutHostPeerStartedKilled", L"pump"));
        ASSERT_TRUE(host.Started());
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.get(), kEffectWaitMs));
        host.Kill();
    }
    ASSERT_EQ(0, Start());
    EXPECT_EQ(7, Module().Flags() & 7);
    MoveWindow(a->window, 120, 140, 300, 200, TRUE);
    EXPECT_TRUE(PumpMessagesUntil([&] { return Docked(a->window, b->window) && RectOf(b->window).top == 140; }, kEffectWaitMs))
        << Text(RectOf(b->window));
}

}  // namespace
