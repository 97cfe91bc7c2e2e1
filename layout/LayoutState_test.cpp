// The pair rules through the window-system seam: start state and event in,
// moves and final frames out.
#include "LayoutMessages.h"
#include "LayoutState.h"
#include "LayoutTestFakes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace layouttest;

namespace {

// Glues two windows with the given rectangles and an optional invisible border as sides 1 and 2,
// each marked DPI-aware or not, with the state wired only to the test host and window system built
// here.
struct Pair
{
    FakeWindows ws;
    FakeHost host{ws};
    LayoutState state{host, ws};

    Pair(RECT a, RECT b, long border = 0, bool awareA = true, bool awareB = true)
    {
        ws.Add(kA, a, border);
        ws.Add(kB, b, border);
        state.SetWindow(1, kA);
        state.SetWindow(2, kB);
        state.SetDpiAware(1, awareA);
        state.SetDpiAware(2, awareB);
    }
    void Attach(int mode = LayoutSideBySide) { state.Layout(true, mode); }
    // Packs the code into the low 16 bits of wParam and the extra value, an edge for Sizing, above
    // it; lParam names the reporting window.
    void Function(int code, HWND from, int extra = 0)
    {
        MSG msg{};
        msg.hwnd = kOwner;
        msg.message = GetFunctionMessageId();
        msg.wParam = static_cast<WPARAM>(static_cast<uint16_t>(code)) | (static_cast<WPARAM>(extra) << 16);
        msg.lParam = reinterpret_cast<LPARAM>(from);
        state.OnFunctionMessage(msg);
    }
    // Target and named window are chosen separately so the owner and glued-window filters in
    // OnSystemMessage can each be tested.
    void System(HWND to, int code, HWND about)
    {
        MSG msg{};
        msg.hwnd = to;
        msg.message = GetSystemMessageId();
        msg.wParam = static_cast<WPARAM>(code);
        msg.lParam = reinterpret_cast<LPARAM>(about);
        state.OnSystemMessage(msg);
    }
    std::string A() { return Str(ws.Frame(kA)); }
    std::string B() { return Str(ws.Frame(kB)); }
};

TEST(LayoutAttach, FitsThePairIntoTheWorkAreaAndDocksTheSecondWindow)
{
    // Work area 0,0,1024,728.
    struct Case
    {
        const char* name;
        RECT a, b;
        long border;
        const char* wantA;
        const char* wantB;
    };
    // Side by side the pair is clamped by moving only the first window, and the second takes its
    // top and bottom. "beyond right" pulls the pair 800..1300 back to 524..1024; "wider than area"
    // starts the 1200-wide pair at 0 and still overhangs to 1200; with a border of 7 the frames,
    // not the window rectangles, land on the expected values.
    const Case cases[] = {
        {"fits", {100, 100, 400, 300}, {500, 500, 700, 600}, 0, "100,100,400,300", "400,100,600,300"},
        {"beyond right", {800, 100, 1000, 300}, {0, 0, 300, 50}, 0, "524,100,724,300", "724,100,1024,300"},
        {"wider than area", {300, 100, 1000, 300}, {0, 0, 500, 50}, 0, "0,100,700,300", "700,100,1200,300"},
        {"beyond bottom", {100, 600, 400, 800}, {0, 0, 100, 50}, 0, "100,528,400,728", "400,528,500,728"},
        {"invisible borders", {93, 100, 407, 307}, {493, 500, 707, 607}, 7, "100,100,400,300", "400,100,600,300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p(c.a, c.b, c.border);
        p.Attach();
        EXPECT_TRUE(p.state.IsAttached());
        EXPECT_EQ(c.wantA, p.A());
        EXPECT_EQ(c.wantB, p.B());
        // Adjacent in the z-order, the second window directly above the first.
        int distance = 0;
        ASSERT_TRUE(p.ws.GetZOrderDistance(kA, kB, &distance));
        // Attach's second sync, with side 2 active, leaves the first directly behind the second.
        EXPECT_EQ(-1, distance);
    }
}

TEST(LayoutAttach, NothingHappensWithoutARunningServerOrWithModeNone)
{
    Pair p({100, 100, 400, 300}, {500, 500, 700, 600});
    p.host.running = false;
    p.Attach();
    EXPECT_FALSE(p.state.IsAttached());
    p.host.running = true;
    // Mode none leaves the second window where it was, with no move at all.
    p.Attach(LayoutNone);
    EXPECT_EQ(0, p.ws.moves);
    EXPECT_EQ("500,500,700,600", p.B());
}

TEST(LayoutAttach, EveryChangeToAWindowIsWrappedInItsClientsSuspendMessages)
{
    Pair p({100, 100, 400, 300}, {500, 500, 700, 600});
    p.Attach();
    // The suspend entry, the move and the resume entry for side 2 must appear in a row.
    const std::vector<std::string> want = {"4 B", "move B 400,100,600,300", "5 B"};
    auto at = std::search(p.ws.log.begin(), p.ws.log.end(), want.begin(), want.end());
    EXPECT_NE(p.ws.log.end(), at);
    // Counts open brackets in the host log: never below zero, and zero at the end.
    int open = 0;
    for (const std::string& line : p.host.log) {
        if (line[0] == '4')
            ++open;
        if (line[0] == '5')
            --open;
        EXPECT_GE(open, 0);
    }
    EXPECT_EQ(0, open);
}

TEST(LayoutFollow, PartnerFollowsMovesAndEdgeDrags)
{
    struct Case
    {
        const char* name;
        HWND changed;
        RECT to;
        int code;
        int edge;
        const char* wantA;
        const char* wantB;
    };
    // Attached at A 100,100,400,300 and B 400,100,600,300.
    const Case cases[] = {
        {"first moved", kA, {150, 120, 450, 320}, Moved, 0, "150,120,450,320", "450,120,650,320"},
        {"second moved", kB, {500, 200, 700, 400}, Moved, 0, "200,200,500,400", "500,200,700,400"},
        {"first's right edge", kA, {100, 100, 450, 300}, Sizing, WMSZ_RIGHT, "100,100,450,300", "450,100,600,300"},
        {"first's bottom-right", kA, {100, 100, 450, 350}, Sizing, WMSZ_BOTTOMRIGHT, "100,100,450,350",
         "450,100,600,350"},
        {"first's left edge", kA, {50, 100, 400, 300}, Sizing, WMSZ_LEFT, "50,100,400,300", "400,100,600,300"},
        {"first's bottom edge", kA, {100, 100, 400, 350}, Sizing, WMSZ_BOTTOM, "100,100,400,350", "400,100,600,350"},
        {"first's top edge", kA, {100, 50, 400, 300}, Sizing, WMSZ_TOP, "100,50,400,300", "400,50,600,300"},
        {"second's left edge", kB, {350, 100, 600, 300}, Sizing, WMSZ_LEFT, "100,100,350,300", "350,100,600,300"},
        // The partner would end narrower than a pixel: it moves along instead.
        {"squeezed partner", kA, {100, 100, 650, 300}, Sizing, WMSZ_RIGHT, "100,100,650,300", "650,100,850,300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same attached pair, sets one window's rectangle directly and
        // then reports it, as the client would after the user moved or dragged it.
        Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
        p.Attach();
        p.ws.windows[c.changed].rect = c.to;
        p.Function(c.code, c.changed, c.edge);
        EXPECT_EQ(c.wantA, p.A());
        EXPECT_EQ(c.wantB, p.B());
    }
}

TEST(LayoutFollow, StackedPairFollowsBelowAndAbove)
{
    Pair p({100, 100, 400, 300}, {0, 0, 200, 150});
    p.Attach(LayoutStacked);
    // Stacked, the second docks below with the first's width: 100,300,400,450.
    EXPECT_EQ("100,300,400,450", p.B());
    p.ws.windows[kA].rect = {100, 100, 400, 350};
    p.Function(Sizing, kA, WMSZ_BOTTOM);
    // The first's dragged bottom edge moves the shared edge to 350 while the second's bottom stays
    // at 450.
    EXPECT_EQ("100,350,400,450", p.B());
    p.ws.windows[kB].rect = {200, 400, 500, 500};
    p.Function(Moved, kB);
    // Moving the second puts the now 250-high first above it, top 400 - 250 = 150.
    EXPECT_EQ("200,150,500,400", p.A());
}

TEST(LayoutFollow, WindowOfAHungClientIsLeftAlone)
{
    // Runs once with side 2 moved by the host and once by its own client; either way the move
    // count and side 2's frame must stay as they were.
    for (bool aware : {true, false}) {
        SCOPED_TRACE(aware ? "moved directly" : "moved by its client");
        Pair p({100, 100, 400, 300}, {400, 100, 600, 300}, 0, true, aware);
        p.Attach();
        p.host.hung = kB;
        p.ws.windows[kA].rect = {150, 150, 450, 350};
        const int moves = p.ws.moves;
        const size_t sends = p.host.log.size();
        p.Function(Moved, kA);
        p.Function(Activated, kA);
        EXPECT_EQ(moves, p.ws.moves);
        EXPECT_EQ("400,100,600,300", p.B());
        for (size_t i = sends; i < p.host.log.size(); ++i)
            EXPECT_EQ(std::string::npos, p.host.log[i].find("8/9")) << p.host.log[i];
    }
}

TEST(LayoutFollow, MessagesThatDoNotConcernThePairAreIgnored)
{
    struct Case
    {
        const char* name;
        int code;
        HWND from;
        bool attached;
        bool running;
    };
    // Each case breaks one condition OnFunctionMessage checks: a code it does not handle, a window
    // that is not glued, null, a detached pair or a stopped server.
    const Case cases[] = {
        {"code 0", 0, kA, true, true},
        {"code 11", 11, kA, true, true},
        {"foreign window", Moved, kOther, true, true},
        {"null window", Moved, nullptr, true, true},
        {"detached", Moved, kA, false, true},
        {"server stopped", Moved, kA, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
        if (c.attached)
            p.Attach();
        p.host.running = c.running;
        p.ws.windows[kA].rect = {150, 150, 450, 350};
        const int moves = p.ws.moves;
        p.Function(c.code, c.from);
        EXPECT_EQ(moves, p.ws.moves);
        EXPECT_EQ("400,100,600,300", p.B());
    }
}

TEST(LayoutFollow, WindowOfAnUnawareProcessIsMovedByItsClientInItsOwnCoordinates)
{
    struct Case
    {
        const char* name;
        RECT clientView;  // the monitor 0,0,1024,768 as the client sees it
        bool known;
        const char* sent;
    };
    // "offset view" has scale 1, so left is 400 - 1024 = -624. "scaled view left of the origin"
    // gives -757.2 truncated to -757 and width 133. An unknown monitor, a zero width or a negative
    // height leaves 400,100,600,300 unscaled.
    const Case cases[] = {
        {"scaled by half", {0, 0, 512, 384}, true, "8/9 B 200,50,300,150"},
        {"offset view", {-1024, 0, 0, 768}, true, "8/9 B -624,100,-424,300"},
        {"scaled view left of the origin", {-1024, 0, -341, 768}, true, "8/9 B -757,100,-624,300"},
        {"monitor unknown", {}, false, "8/9 B 400,100,600,300"},
        {"empty view", {0, 0, 0, 384}, true, "8/9 B 400,100,600,300"},
        {"negative size", {0, 0, 512, -20}, true, "8/9 B 400,100,600,300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p({100, 100, 400, 300}, {500, 500, 700, 600}, 0, true, false);
        if (c.known)
            p.host.clientMonitors[1] = c.clientView;
        p.Attach();
        auto at = std::find(p.host.log.begin(), p.host.log.end(), c.sent);
        ASSERT_NE(p.host.log.end(), at);
        // Sent inside the client's suspend messages.
        ASSERT_NE(p.host.log.begin(), at);
        EXPECT_EQ("4 B", *(at - 1));
    }
}

TEST(LayoutZOrder, RepeatedActivationReordersOnlyOnce)
{
    Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
    p.ws.Add(kOther, {0, 0, 50, 50});
    p.Attach();
    const int before = p.ws.zChanges;
    // The first activation restacks because attach recorded -1; the other 99 find the recorded 1
    // and skip.
    for (int i = 0; i < 100; ++i)
        p.Function(Activated, kA);
    EXPECT_EQ(before + 1, p.ws.zChanges);
    int distance = 0;
    p.ws.GetZOrderDistance(kA, kB, &distance);
    EXPECT_EQ(1, distance);  // B directly behind A
    // Activating side 2 wants the opposite sign, so exactly one more restack follows.
    for (int i = 0; i < 100; ++i)
        p.Function(Activated, kB);
    EXPECT_EQ(before + 2, p.ws.zChanges);
}

TEST(LayoutZOrder, PartnerOverlappedByItsOwnProcessGoesToTheTop)
{
    Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
    p.ws.Add(kOther, {0, 0, 50, 50});
    p.Attach();
    // With overlaps forced and side 1 on top, activating side 1 must send side 2 to the front
    // instead of behind side 1.
    p.ws.overlaps = true;
    p.ws.SetZOrderBehind(kA, nullptr, false);
    p.Function(Activated, kA);
    EXPECT_EQ(kB, p.ws.zOrder.front());
}

TEST(LayoutPairMaximize, SplitsTheWorkAreaAndRestoresTheSavedRectangle)
{
    Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
    p.Attach();
    p.ws.windows[kA].show = SW_SHOWMAXIMIZED;
    p.Function(Maximized, kA);
    EXPECT_TRUE(p.state.IsPairMaximized());
    EXPECT_EQ(SW_SHOWNORMAL, p.ws.windows[kA].show);
    // Widths 300:200 over a work area 1024 wide.
    EXPECT_EQ("0,0,614,728", p.A());
    EXPECT_EQ("614,0,1024,728", p.B());
    // The saved rectangle is the union of the frames before maximising.
    EXPECT_EQ("100,100,600,300", Str(p.state.SavedPairRect()));
    EXPECT_NE(p.host.log.end(), std::find(p.host.log.begin(), p.host.log.end(), "6 B"));

    p.Function(RestorePair, kB);
    EXPECT_FALSE(p.state.IsPairMaximized());
    // Restoring splits the saved 500 at the current share 614/1024, 299.8 truncated, so the border
    // moves from 400 to 399.
    EXPECT_EQ("100,100,399,300", p.A());
    EXPECT_EQ("399,100,600,300", p.B());
    EXPECT_EQ("7 B", p.host.log.back());
}

TEST(LayoutPairMaximize, DroppedWindowRestoresThePairCentredWhereItNowIs)
{
    Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
    p.Attach();
    p.Function(Maximized, kA);
    p.ws.windows[kA].rect = {200, 40, 814, 768};
    p.Function(RestorePairAtPosition, kA);
    EXPECT_FALSE(p.state.IsPairMaximized());
    // Union 200..1024 is 824 wide; the saved 500 centred on it starts at 362.
    EXPECT_EQ("362,0,661,200", p.A());
    // The split uses the maximised widths 614 and 410, so 362 + 299 = 661; the top is the union's
    // 0 and the height the saved 200.
    EXPECT_EQ("661,0,862,200", p.B());
}

TEST(LayoutPairMaximize, ZeroWidthsGiveTheFirstWindowAnEmptyStrip)
{
    Pair p({100, 100, 100, 300}, {100, 100, 100, 300});
    p.Attach();
    // Both widths are 0, the sum is raised to 1 and the share is 0, so the split sits on the work
    // area's left edge.
    p.Function(Maximized, kA);
    EXPECT_EQ("0,0,0,728", p.A());
    EXPECT_EQ("0,0,1024,728", p.B());
}

TEST(LayoutShowState, MinimiseAndRestoreTravelToThePartner)
{
    {
        SCOPED_TRACE("minimising one minimises the other");
        Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
        p.Attach();
        p.ws.windows[kA].show = SW_SHOWMINIMIZED;
        p.Function(Minimized, kA);
        EXPECT_EQ(static_cast<UINT>(SW_SHOWMINIMIZED), p.ws.windows[kB].show);
    }
    {
        SCOPED_TRACE("restoring one restores and docks a minimised partner");
        Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
        p.Attach();
        p.ws.windows[kB].show = SW_SHOWMINIMIZED;
        p.ws.windows[kB].rect = {0, 0, 200, 100};
        p.ws.windows[kA].rect = {150, 150, 450, 350};
        // The first is normal in place and is restored as it is; the minimised second is restored
        // and docked at 450, keeping its width of 200 and taking the first's 150..350.
        p.Function(Restored, kA);
        EXPECT_EQ(static_cast<UINT>(SW_SHOWNORMAL), p.ws.windows[kB].show);
        EXPECT_EQ("450,150,650,350", p.B());
    }
    {
        SCOPED_TRACE("a maximised or snapped partner is left alone");
        for (bool snapped : {false, true}) {
            Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
            p.Attach();
            if (snapped) {
                p.ws.windows[kB].snapped = true;
                p.ws.windows[kB].normal = {0, 0, 200, 200};
            } else {
                p.ws.windows[kB].show = SW_SHOWMAXIMIZED;
            }
            const int moves = p.ws.moves;
            // The test expects no move and an unchanged show state for either partner.
            p.Function(Restored, kA);
            EXPECT_EQ(moves, p.ws.moves);
            EXPECT_EQ(snapped ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED, static_cast<int>(p.ws.windows[kB].show));
        }
    }
    {
        SCOPED_TRACE("minimised while the partner is dragged: back at once");
        Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
        p.Attach();
        p.Function(DragStarted, kB);
        p.ws.windows[kB].rect = {500, 200, 700, 400};
        p.ws.windows[kA].show = SW_SHOWMINIMIZED;
        // The dragged side 2 at 500,200,700,400 receives the restored first, 300 wide, at 200.
        p.Function(Minimized, kA);
        EXPECT_EQ(static_cast<UINT>(SW_SHOWNORMAL), p.ws.windows[kA].show);
        EXPECT_EQ("200,200,500,400", p.A());
        p.Function(DragEnded, kB);
        EXPECT_EQ(0, p.state.DraggingSide());
    }
}

// The client is silent between system messages 4 and 5: a show state that the
// window's own program changes meanwhile is reported by the host instead, once
// its change is done; the host's own show-state changes are not reported.
TEST(LayoutShowState, AChangeMadeWhileTheClientIsSilentIsReportedAsTheClientWould)
{
    struct Case
    {
        const char* name;
        bool pairMaximized;
        bool aMinimized;  // A minimised: the host minimises B; else A moved: B follows
        UINT shownMeanwhile;  // B's show state set while its client is silent, 0 none
        bool placementWorks;
        std::vector<std::pair<HWND, int>> reports;
    };
    // In the last three the state at the check is the one the guard expects: the minimise the host
    // asked for, the unchanged normal state when the placement call fails, or the normal state a
    // plain follow leaves.
    const Case cases[] = {
        {"minimised while following", false, false, SW_SHOWMINIMIZED, true, {{kB, Minimized}}},
        {"maximised while following", false, false, SW_SHOWMAXIMIZED, true, {{kB, Maximized}}},
        {"maximised in a maximised pair", true, false, SW_SHOWMAXIMIZED, true, {{kB, RestorePair}}},
        {"restored while being minimised", false, true, SW_SHOWNORMAL, true, {{kB, Restored}}},
        {"the host's own minimise", false, true, 0, true, {}},
        {"a minimise the system refuses", false, true, 0, false, {}},
        {"a follow that changes no show state", false, false, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
        p.Attach();
        if (c.pairMaximized)
            p.Function(Maximized, kA);
        p.ws.placementWorks = c.placementWorks;
        UINT meanwhile = c.shownMeanwhile;
        // Fires as side 2's resume is sent, which the guard does before its show-state check, so
        // the change lands after the host's own; cleared after one use so later brackets are
        // untouched.
        p.host.onResume = [&](HWND h) {
            if (h == kB && meanwhile) {
                p.ws.windows[kB].show = meanwhile;
                meanwhile = 0;
            }
        };
        const size_t sends = p.host.log.size();
        if (c.aMinimized) {
            p.ws.windows[kA].show = SW_SHOWMINIMIZED;
            p.Function(Minimized, kA);
        } else {
            p.ws.windows[kA].rect = {150, 120, 450, 320};
            p.Function(Moved, kA);
        }
        EXPECT_EQ(c.reports, p.host.reports);
        // One bracket on B, the change's own.
        EXPECT_EQ(2, std::count_if(p.host.log.begin() + sends, p.host.log.end(),
                                   [](const std::string& line) { return line == "4 B" || line == "5 B"; }));
    }
}

TEST(LayoutShowState, MinimisedInsideTheBracketWhileThePartnerIsDraggedIsBackAtOnce)
{
    Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
    p.Attach();
    p.Function(DragStarted, kA);
    bool armed = true;
    p.host.onResume = [&](HWND h) {
        if (h == kB && armed) {
            p.ws.windows[kB].show = SW_SHOWMINIMIZED;
            armed = false;
        }
    };
    p.ws.windows[kA].rect = {150, 120, 450, 320};
    // Side 2 follows inside its bracket and is minimised at resume, so one Minimized report for
    // side 2 is recorded.
    p.Function(Moved, kA);
    ASSERT_EQ((std::vector<std::pair<HWND, int>>{{kB, Minimized}}), p.host.reports);
    // The report comes back to the host as the client's would.
    p.Function(p.host.reports[0].second, p.host.reports[0].first);
    EXPECT_EQ(static_cast<UINT>(SW_SHOWNORMAL), p.ws.windows[kB].show);
    EXPECT_EQ("450,120,650,320", p.B());
    EXPECT_EQ(1u, p.host.reports.size());  // the host's own restore is not reported
}

TEST(LayoutReports, OnlyReportsToTheOwnerWindowNamingAGluedWindowCount)
{
    Pair p({100, 100, 400, 300}, {400, 100, 600, 300}, 0, false, false);
    p.Attach();
    // Sent to a window other than the owner, or naming a window that is not glued, the reports
    // change nothing.
    p.System(kOther, ClientDpiAware, kA);
    p.System(kOwner, ClientDpiAware, kOther);
    EXPECT_FALSE(p.state.IsDpiAware(1));
    p.System(kOwner, ClientDpiAware, kB);
    EXPECT_TRUE(p.state.IsDpiAware(2));

    p.System(kOwner, ClientDestroyed, kOther);
    p.System(kA, ClientDestroyed, kA);
    EXPECT_TRUE(p.host.running);
    // Only a destroyed report to the owner that names a glued window ends the layout, clears the
    // handles and stops the host.
    p.System(kOwner, ClientDestroyed, kB);
    EXPECT_FALSE(p.host.running);
    EXPECT_EQ(nullptr, p.state.GetWindow(1));
    EXPECT_FALSE(p.state.IsAttached());
}

TEST(LayoutEnd, DetachesAMaximisedPairThenDisconnectsBothClients)
{
    Pair p({100, 100, 400, 300}, {400, 100, 600, 300});
    p.Attach();
    p.Function(Maximized, kA);
    EXPECT_TRUE(p.state.End());
    const std::vector<std::string> tail(p.host.log.end() - 5, p.host.log.end());
    // The last five host entries: both pair-state sends from undoing the maximise, then both
    // disconnects, then the stop.
    EXPECT_EQ((std::vector<std::string>{"7 A", "7 B", "2 A", "2 B", "stop"}), tail);
    EXPECT_EQ("z waiting dropped", p.ws.log.back());
    // Detaching restores the saved rectangle with the same 399 split as a plain restore.
    EXPECT_EQ("100,100,399,300", p.A());
    EXPECT_EQ(LayoutNone, p.state.GetMode());
    // A second End finds the host stopped and returns false.
    EXPECT_FALSE(p.state.End());
}

}  // namespace
