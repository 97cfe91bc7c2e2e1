// The client's reports and requests through a made-up platform: mouse state,
// window rectangles and the posts it makes.
#include "LayoutClient.h"
#include "LayoutMessages.h"
#include "LayoutTestFakes.h"

#include <gtest/gtest.h>

using namespace layouttest;

namespace {

// The mouse is three flags, every window has rect, each post is recorded as code*100+extra, and
// hooks start only when hookWorks is set.
class FakePlatform : public ClientPlatform
{
public:
    bool IsLeftButtonDown() override { return left; }
    bool IsLeftButtonDownOnWindow(HWND) override { return left && onWindow; }
    bool IsAnyMouseButtonDown() override { return left || right; }
    bool IsProcessDpiAware() override { return dpiAware; }
    // Only null and deadWindow count as gone, so a test kills the owner by setting deadWindow.
    bool IsWindow(HWND h) override { return h && h != deadWindow; }
    bool GetWindowRect(HWND, RECT* out) override
    {
        *out = rect;
        return true;
    }
    bool GetWorkArea(const RECT&, RECT* out) override
    {
        *out = work;
        return true;
    }
    bool MoveWindow(HWND, const RECT& r) override
    {
        rect = r;
        moved.push_back(Str(r));
        return true;
    }
    bool GetMonitorRect(HMONITOR m, RECT* out) override
    {
        // Only monitor 7 can be read; any other handle fails like a monitor this process cannot
        // read.
        if (reinterpret_cast<uintptr_t>(m) != 7)
            return false;
        *out = RECT{-1280, 0, 0, 1024};
        return true;
    }
    bool Post(HWND owner, HWND, int code, int extra) override
    {
        posts.push_back(code * 100 + extra);
        lastOwner = owner;
        return true;
    }
    bool SendToOwner(HWND owner, int code, HWND) override
    {
        sends.push_back(code);
        lastOwner = owner;
        // false plays a host that does not answer in time.
        return sendsAnswered;
    }
    bool SendMonitorReply(HWND, bool position, uint32_t monitor, POINT pair) override
    {
        replies.push_back(std::string(position ? "pos " : "size ") + std::to_string(monitor) + " " +
                          std::to_string(pair.x) + "," + std::to_string(pair.y));
        return true;
    }
    bool StartHooks(WindowsHook&) override { return hooked = hookWorks; }
    // Stopping always succeeds and clears hooked.
    bool StopHooks(WindowsHook&) override { return !(hooked = false); }
    bool HooksRunning(const WindowsHook&) override { return hooked; }

    bool left = false, right = false, onWindow = true, dpiAware = true;
    bool hookWorks = true, hooked = false, sendsAnswered = true;
    HWND deadWindow = nullptr;
    HWND lastOwner = nullptr;
    RECT rect{100, 100, 400, 300};
    RECT work{0, 0, 1024, 728};
    std::vector<int> posts;
    std::vector<int> sends;
    std::vector<std::string> moved;
    std::vector<std::string> replies;
};

// A client connected on kA for kOwner. The suspend counter is process-wide, so it is zeroed before
// and after each test, and the DpiAware send from Connect is cleared.
struct Client
{
    FakePlatform pf;
    LayoutClient client{pf};

    Client()
    {
        ResetNotifySuspend();
        EXPECT_TRUE(client.Connect(kOwner, kA));
        pf.sends.clear();
    }
    ~Client() { ResetNotifySuspend(); }
    void Window(UINT message, WPARAM wParam = 0, HWND to = kA)
    {
        MSG msg{};
        msg.hwnd = to;
        msg.message = message;
        msg.wParam = wParam;
        client.OnWindowMessage(msg);
    }
    // Builds a system message the way the host sends it, with the code in wParam.
    void System(int code, LPARAM lParam = 0, HWND to = kA)
    {
        MSG msg{};
        msg.hwnd = to;
        msg.message = GetSystemMessageId();
        msg.wParam = static_cast<WPARAM>(code);
        msg.lParam = lParam;
        client.OnSystemMessage(msg);
    }
    // onWindow decides whether this new press counts.
    void Press() { pf.left = true, client.UpdateMouseState(kA); }
    void Release() { pf.left = false, client.UpdateMouseState(kA); }
};

constexpr int P(int code, int extra = 0)
{
    return code * 100 + extra;
}

TEST(LayoutClientConnect, ReportsAwarenessAndRefusesASecondHost)
{
    FakePlatform pf;
    LayoutClient client(pf);
    EXPECT_FALSE(client.Connect(nullptr, kA));
    SuspendNotifications();
    ASSERT_TRUE(client.Connect(kOwner, kA));
    EXPECT_FALSE(IsNotifySuspended());  // a lost resume of an earlier host is forgotten
    EXPECT_EQ(std::vector<int>{ClientDpiAware}, pf.sends);
    // A direct Connect from a second host fails, and so does its connect request while the first
    // owner window lives.
    EXPECT_FALSE(client.Connect(kOther, kB));
    client.OnConnectRequest(kOther, kB);
    EXPECT_EQ(kOwner, client.GetOwnerWindow());

    // The first host died: its owner window is gone, the next host is served.
    pf.deadWindow = kOwner;
    client.OnConnectRequest(kOther, kB);
    EXPECT_EQ(kOther, client.GetOwnerWindow());
    EXPECT_EQ(kB, client.GetOwnWindow());

    EXPECT_TRUE(client.Disconnect());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(nullptr, client.GetOwnWindow());

    // A DPI-unaware process sends nothing, and a failed hook start leaves the client unconnected.
    FakePlatform unaware;
    unaware.dpiAware = false;
    LayoutClient quiet(unaware);
    EXPECT_TRUE(quiet.Connect(kOwner, kA));
    EXPECT_TRUE(unaware.sends.empty());
    FakePlatform broken;
    broken.hookWorks = false;
    LayoutClient failing(broken);
    EXPECT_FALSE(failing.Connect(kOwner, kA));
    EXPECT_FALSE(failing.IsConnected());
}

TEST(LayoutClientReports, WindowEventsBecomeFunctionMessages)
{
    struct Case
    {
        const char* name;
        UINT message;
        WPARAM wParam;
        std::vector<int> posts;
    };
    // No button is down in these cases: WM_SIZING posts its edge but starts no edge drag, and
    // WM_MOVING posts nothing.
    const Case cases[] = {
        {"moved", WM_MOVE, 0, {P(Moved)}},
        {"restored", WM_SIZE, SIZE_RESTORED, {P(Restored)}},
        {"minimised", WM_SIZE, SIZE_MINIMIZED, {P(Minimized)}},
        {"maximised", WM_SIZE, SIZE_MAXIMIZED, {P(Maximized)}},
        {"other size", WM_SIZE, SIZE_MAXSHOW, {}},
        {"activated", WM_ACTIVATE, WA_ACTIVE, {P(Activated)}},
        {"deactivated", WM_ACTIVATE, WA_INACTIVE, {}},
        {"activated minimised", WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), {}},
        {"sizing without the button", WM_SIZING, WMSZ_LEFT, {P(Sizing, WMSZ_LEFT)}},
        {"moving without the button", WM_MOVING, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client t;
        t.Window(c.message, c.wParam);
        EXPECT_EQ(c.posts, t.pf.posts);
        // The owner is compared only when something was posted.
        EXPECT_EQ(kOwner, c.posts.empty() ? kOwner : t.pf.lastOwner);
        // Another window of the thread is not reported.
        t.pf.posts.clear();
        t.Window(c.message, c.wParam, kB);
        EXPECT_TRUE(t.pf.posts.empty());
    }
}

TEST(LayoutClientReports, SilentWhileSuspended)
{
    Client t;
    // Two suspends and one resume leave the count at 1, so the following window messages stay
    // silent.
    t.System(SuspendNotify);
    t.System(SuspendNotify);
    t.System(ResumeNotify);
    t.pf.left = true;
    t.Window(WM_MOVE);
    t.Window(WM_MOVING);
    t.Window(WM_ACTIVATE, WA_ACTIVE);
    EXPECT_TRUE(t.pf.posts.empty());
    t.System(ResumeNotify);
    t.System(ResumeNotify);  // never below 0
    EXPECT_EQ(0, NotifySuspendCount());
    // The press was not tracked while silent: it counts now.
    t.Window(WM_MOVING);
    // pf.left is still true, and UpdateMouseState now sees it as a new press, so the move starts a
    // drag.
    EXPECT_EQ((std::vector<int>{P(DragStarted)}), t.pf.posts);
}

TEST(LayoutClientReports, CaptionDragIsBracketedAndSizeChangesDuringDragsAreQuiet)
{
    Client t;
    // Trace: the first WM_MOVING posts DragStarted and delays activation; WM_MOVE posts Moved;
    // WM_SIZE is quiet while moving; the release posts DragEnded and then the delayed Activated.
    t.Press();
    t.Window(WM_MOVING);
    t.Window(WM_MOVE);
    t.Window(WM_SIZE, SIZE_RESTORED);
    t.Window(WM_MOVING);
    t.Window(WM_ACTIVATE, WA_ACTIVE);  // with the button down: later
    t.Release();
    EXPECT_EQ((std::vector<int>{P(DragStarted), P(Moved), P(DragEnded), P(Activated)}), t.pf.posts);
}

TEST(LayoutClientReports, EdgeDragPostsSizingButNoMoves)
{
    Client t;
    t.Press();
    // The first WM_SIZING records the right edge, so the WM_MOVE and WM_SIZE that follow are
    // quiet; the release repeats the edge and posts the delayed Activated.
    t.Window(WM_SIZING, WMSZ_RIGHT);
    t.Window(WM_MOVE);
    t.Window(WM_SIZE, SIZE_RESTORED);
    t.Window(WM_SIZING, WMSZ_RIGHT);
    t.Release();
    // The edge was reset by the release, so this move is reported.
    t.Window(WM_MOVE);
    // The release repeats the last edge, so the partner lines up with the final size.
    EXPECT_EQ((std::vector<int>{P(Sizing, WMSZ_RIGHT), P(Sizing, WMSZ_RIGHT), P(Sizing, WMSZ_RIGHT), P(Activated),
                                P(Moved)}),
              t.pf.posts);
}

TEST(LayoutClientReports, PressOnAChildWindowStartsNoDrag)
{
    Client t;
    // The press is not on the window, so WM_MOVING starts no drag and the move is reported.
    t.pf.onWindow = false;
    t.Press();
    t.Window(WM_MOVING);
    t.Window(WM_MOVE);
    EXPECT_EQ((std::vector<int>{P(Moved)}), t.pf.posts);
}

TEST(LayoutClientReports, ActivationWithAButtonDownIsReportedOnceAfterRelease)
{
    Client t;
    t.pf.right = true;
    // Both activations only set the pending flag; once the right button is up, the second refresh
    // finds nothing pending.
    t.Window(WM_ACTIVATE, WA_CLICKACTIVE);
    t.Window(WM_ACTIVATE, WA_CLICKACTIVE);
    EXPECT_TRUE(t.pf.posts.empty());
    t.pf.right = false;
    t.client.UpdateMouseState(kA);
    t.client.UpdateMouseState(kA);
    EXPECT_EQ((std::vector<int>{P(Activated)}), t.pf.posts);
}

TEST(LayoutClientMaximizedPair, LeavingTheLayoutAsksForOneRestore)
{
    {
        SCOPED_TRACE("maximise inside a maximised pair");
        Client t;
        t.System(PairMaximized);
        // The first maximise asks for a restore and sets the request; the second reports
        // Maximized.
        t.Window(WM_SIZE, SIZE_MAXIMIZED);
        t.Window(WM_SIZE, SIZE_MAXIMIZED);
        EXPECT_EQ((std::vector<int>{P(RestorePair), P(Maximized)}), t.pf.posts);
        t.System(PairNormal);
        EXPECT_FALSE(t.client.IsRestoreRequested());
    }
    // An edge drag's last size, or a caption drag's last move, is reported
    // before the restore, which reads the frames where the user let go.
    struct Case
    {
        const char* name;
        UINT message;
        WPARAM edge;
        std::vector<int> wanted;
    };
    const Case cases[] = {
        {"caption drag", WM_MOVING, 0, {P(Moved), P(RestorePairAtPosition), P(DragEnded), P(Activated)}},
        {"top edge", WM_SIZING, WMSZ_TOP, {P(Sizing, WMSZ_TOP), P(RestorePairAtPosition), P(Activated)}},
        {"left edge", WM_SIZING, WMSZ_LEFT, {P(Sizing, WMSZ_LEFT), P(RestorePair), P(Activated)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client t;
        t.System(PairMaximized);
        t.pf.rect = {0, 0, 614, 728};  // three edges on the work area
        t.Press();
        // At the first message the drag has not been recorded yet, so the check starts at the
        // second; three touching edges keep the layout.
        t.Window(c.message, c.edge);
        t.Window(c.message, c.edge);
        EXPECT_FALSE(t.client.HasLeftMaximizedLayout());
        t.pf.rect = {100, 100, 714, 828};
        // After the move only the bottom edge touches, so the layout counts as left.
        t.Window(c.message, c.edge);
        EXPECT_TRUE(t.client.HasLeftMaximizedLayout());
        t.pf.posts.clear();
        // Caption: Moved, then RestorePairAtPosition and DragEnded. Top edge: Sizing, then
        // RestorePairAtPosition. Left edge: Sizing, then RestorePair. Each ends with the Activated
        // delayed by the drag's start.
        t.Release();
        EXPECT_EQ(c.wanted, t.pf.posts);
        EXPECT_TRUE(t.client.IsRestoreRequested());
    }
}

TEST(LayoutClientRequests, HostRequestsActOnlyOnTheOwnWindow)
{
    Client t;
    LPARAM packed = 0;
    ASSERT_TRUE(PackPoint(POINT{-20, 40}, &packed));
    // Sent to kB, not the client's own window, so nothing moves.
    t.System(MoveTo, packed, kB);
    EXPECT_TRUE(t.pf.moved.empty());
    t.System(MoveTo, packed);
    ASSERT_TRUE(PackSize(SIZE{500, 250}, &packed));
    t.System(ResizeTo, packed);
    // From {100,100,400,300}: MoveTo (-20,40) keeps the size; ResizeTo 500x250 keeps the corner.
    EXPECT_EQ((std::vector<std::string>{"-20,40,280,240", "-20,40,480,290"}), t.pf.moved);
    t.System(PairMaximized, 0, kB);
    EXPECT_FALSE(t.client.IsPairMaximized());
    t.System(SystemMessageCode::Disconnect, 0, kB);
    EXPECT_TRUE(t.client.IsConnected());
    t.System(SystemMessageCode::Disconnect);
    EXPECT_FALSE(t.client.IsConnected());
}

TEST(LayoutClientRequests, MonitorRequestsAreAnsweredInTheClientsCoordinates)
{
    Client t;
    MSG msg{};
    // ReplyMonitorInfo does not check the window, so kB is answered.
    msg.hwnd = kB;  // any window of the thread
    msg.message = GetMonitorPosRequestMessageId();
    msg.wParam = 7;
    t.client.ReplyMonitorInfo(msg);
    msg.message = GetMonitorSizeRequestMessageId();
    t.client.ReplyMonitorInfo(msg);
    msg.wParam = 8;  // a monitor this process cannot read
    t.client.ReplyMonitorInfo(msg);
    msg.message = GetMonitorPosReplyMessageId();  // replies are not answered
    msg.wParam = 7;
    t.client.ReplyMonitorInfo(msg);
    // Monitor 8 cannot be read and a reply message is ignored, so only the first two requests are
    // answered.
    EXPECT_EQ((std::vector<std::string>{"pos 7 -1280,0", "size 7 1280,1024"}), t.pf.replies);
}

TEST(LayoutClientRequests, DestroyedWindowTellsTheHostOrDisconnectsWhenItDoesNotAnswer)
{
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "timed out");
        Client t;
        t.pf.sendsAnswered = answered;
        t.Window(WM_DESTROY);
        EXPECT_EQ(std::vector<int>{ClientDestroyed}, t.pf.sends);
        // The client stays connected only when the host answers ClientDestroyed.
        EXPECT_EQ(answered, t.client.IsConnected());
    }
}

}  // namespace
