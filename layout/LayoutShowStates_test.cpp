// The pair's show states with real windows: minimise, restore, maximise, the
// drop of a maximised pair's window, a minimise during the partner's drag, and
// a window whose thread is not DPI aware. One glued window is a peer's, the
// other lives on a thread of this process, the host's: Wine lets a host change
// the show state of its own process's windows only.
#include "LayoutWindowsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace layoutwin;

namespace {

LayoutModule& Module()
{
    return LoadedLayoutModule();
}

RECT WorkAreaOf(HWND window)
{
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

long Width(const RECT& r)
{
    return r.right - r.left;
}

// An area split between the pair in proportion to the widths the two have.
void SplitByWidths(const RECT& area, long firstWidth, long secondWidth, RECT* first, RECT* second)
{
    const double share = static_cast<double>(firstWidth) / std::max(firstWidth + secondWidth, 1L);
    const long split = area.left + static_cast<long>(Width(area) * share);
    *first = RECT{area.left, area.top, split, area.bottom};
    *second = RECT{split, area.top, area.right, area.bottom};
}

RECT Union(const RECT& a, const RECT& b)
{
    RECT u{};
    UnionRect(&u, &a, &b);
    return u;
}

RECT SizedAt(long left, long top, const RECT& size)
{
    return RECT{left, top, left + Width(size), top + size.bottom - size.top};
}

bool Same(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != 0;
}

// Every edge within the layout's own tolerance.
bool Near(const RECT& a, const RECT& b)
{
    return std::labs(a.left - b.left) <= 3 && std::labs(a.top - b.top) <= 3 && std::labs(a.right - b.right) <= 3 &&
           std::labs(a.bottom - b.bottom) <= 3;
}

// A host thread's owner window and the pair it glues, first `a`, second `b`.
class LayoutPairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Module().Start);
        owner = MakeOwnerWindow();
        ASSERT_NE(nullptr, owner);
    }
    void TearDown() override { DestroyWindow(owner); }
    std::string Pair() { return "first " + Text(RectOf(a)) + ", second " + Text(RectOf(b)); }

    HWND owner = nullptr;
    HWND a = nullptr, b = nullptr;
};

// Glues a window on a thread of this process (`local`) and a peer's window,
// the local one on the side a case names.
class LayoutShowStates : public LayoutPairTest
{
protected:
    void TearDown() override
    {
        Close();
        LayoutPairTest::TearDown();
    }
    // Ends the layout and closes both windows: each case of a table starts afresh.
    void Close()
    {
        Module().End();
        if (local)
            local->Close();
        if (peer)
            peer->Close();
        local.reset();
        peer.reset();
    }
    // The first window at 100,100 300x200, the second at 500,400 200x150; the
    // local one is the first when `localSide` is 1.
    void Open(int localSide)
    {
        const RECT first{100, 100, 400, 300}, second{500, 400, 700, 550};
        const RECT l = localSide == 1 ? first : second, p = localSide == 1 ? second : first;
        local = std::make_unique<ThreadWindow>(L"LayoutLocal", l.left, l.top, Width(l), l.bottom - l.top);
        peer = std::make_unique<Peer>(L"LayoutPeer", p.left, p.top, Width(p), p.bottom - p.top);
        ASSERT_TRUE(local->window && peer->window);
        a = localSide == 1 ? local->window : peer->window;
        b = localSide == 1 ? peer->window : local->window;
    }
    void StartDocked()
    {
        ASSERT_EQ(0, Module().Start(Value(owner), Value(a), Value(b)));
        ASSERT_TRUE(PumpMessagesUntil([&] { return Docked(a, b); }, kEffectWaitMs)) << Pair();
    }
    bool PairMaximized() { return (Module().Flags() & 8) != 0; }
    std::string Shows()
    {
        return "shows: local " + std::to_string(ShowOf(local->window)) + ", peer " +
               std::to_string(ShowOf(peer->window));
    }
    // Both windows saw system message `code` `times` times.
    bool BothSaw(int code, LRESULT times)
    {
        return SystemSeen(local->window, code) == times && SystemSeen(peer->window, code) == times;
    }
    // Maximises the pair by maximising the local window as its program would:
    // the work area is split by the widths the two had, system message 6 to each.
    void MaximizeThePair(LRESULT times)
    {
        const long wa = Width(RectOf(a)), wb = Width(RectOf(b));
        RECT wantA{}, wantB{};
        SplitByWidths(WorkAreaOf(a), wa, wb, &wantA, &wantB);
        AskWindow(local->window, peerwindow::kShowNowQuery, SW_MAXIMIZE);
        EXPECT_TRUE(PumpMessagesUntil(
            [&] {
                return PairMaximized() && BothSaw(6, times) && Same(RectOf(a), wantA) && Same(RectOf(b), wantB) &&
                       ShowOf(local->window) == SW_SHOWNORMAL;
            },
            kEffectWaitMs))
            << Pair() << "; wanted first " << Text(wantA) << ", second " << Text(wantB) << "; " << Shows();
    }
    // The pair is restored to `saved`, split by the widths the two have now, and
    // each window saw system message 7 `times` times; `restore` asks for it.
    void ExpectRestoredTo(const RECT& saved, LRESULT times, const std::function<void()>& restore)
    {
        RECT wantA{}, wantB{};
        SplitByWidths(saved, Width(RectOf(a)), Width(RectOf(b)), &wantA, &wantB);
        restore();
        EXPECT_TRUE(PumpMessagesUntil(
            [&] { return !PairMaximized() && BothSaw(7, times) && Same(RectOf(a), wantA) && Same(RectOf(b), wantB); },
            kEffectWaitMs))
            << Pair() << "; wanted first " << Text(wantA) << ", second " << Text(wantB) << "; " << Shows();
    }

    // The user presses at `grip` on the second window, drags it by `by` in six
    // steps and lets go. `beforeStep(i)` runs before step i; after each step the
    // test waits until `landed(cursor)` holds, and `seen(cursor)` says what it saw
    // when it does not. Returns once the window's move or size loop has ended.
    void DragSecond(POINT grip, POINT by, const std::function<void(int)>& beforeStep,
                    const std::function<bool(POINT)>& landed, const std::function<std::string(POINT)>& seen)
    {
        const LRESULT loops = MoveSizeLoopsEnded(b);
        ASSERT_EQ(b, Press(grip, POINT{grip.x + by.x, grip.y + by.y})) << StackingText();
        HeldButton button;
        POINT cursor = grip;
        for (int i = 1; i <= 6; ++i) {
            beforeStep(i);
            cursor = POINT{grip.x + by.x * i / 6, grip.y + by.y * i / 6};
            MouseTo(cursor);
            ASSERT_TRUE(PumpMessagesUntil([&] { return landed(cursor); }, kEffectWaitMs))
                << "step " << i << ", the cursor at (" << cursor.x << "," << cursor.y << "): " << seen(cursor);
        }
        button.down = false;
        Release(b, cursor);
        ASSERT_TRUE(PumpMessagesUntil([&] { return MoveSizeLoopsEnded(b) > loops; }, kEffectWaitMs));
    }

    std::unique_ptr<ThreadWindow> local;
    std::unique_ptr<Peer> peer;
};

TEST_F(LayoutShowStates, MinimisingOneMinimisesTheOtherAndRestoringOneDocksThePartnerBehindIt)
{
    for (int side : {1, 2}) {
        SCOPED_TRACE(side == 1 ? "the peer's window second" : "the peer's window first");
        ASSERT_NO_FATAL_FAILURE(Open(side));
        ASSERT_NO_FATAL_FAILURE(StartDocked());
        AskWindow(peer->window, peerwindow::kShowNowQuery, SW_MINIMIZE);
        EXPECT_TRUE(PumpMessagesUntil([&] { return ShowOf(local->window) == SW_SHOWMINIMIZED; }, kEffectWaitMs))
            << Shows();
        AskWindow(peer->window, peerwindow::kShowNowQuery, SW_RESTORE);
        EXPECT_TRUE(PumpMessagesUntil(
            [&] {
                return ShowOf(local->window) == SW_SHOWNORMAL && Docked(a, b) &&
                       DirectlyBehind(local->window, peer->window);
            },
            kEffectWaitMs))
            << Shows() << "; " << Pair() << "; " << StackingText();
        Close();
    }
}

// Maximising either window splits the work area by the widths the two had; a
// second maximise request restores the saved rectangle split by the widths at
// that moment; ending the layout restores a maximised pair.
TEST_F(LayoutShowStates, MaximisingEitherWindowMaximisesThePairAndASecondRequestOrTheEndRestoresIt)
{
    for (int side : {1, 2}) {
        SCOPED_TRACE(side == 1 ? "the local window first" : "the local window second");
        ASSERT_NO_FATAL_FAILURE(Open(side));
        ASSERT_NO_FATAL_FAILURE(StartDocked());
        RECT saved = Union(RectOf(a), RectOf(b));
        MaximizeThePair(1);
        ExpectRestoredTo(saved, 1, [&] { AskWindow(local->window, peerwindow::kShowNowQuery, SW_MAXIMIZE); });
        saved = Union(RectOf(a), RectOf(b));
        MaximizeThePair(2);
        ExpectRestoredTo(saved, 2, [&] { EXPECT_EQ(0, Module().End()); });
        Close();
    }
}

// The user drags the second window of a maximised pair out of its place and
// lets go: the pair is restored at its saved size, centred on where the pair
// is at the drop and aligned to its top. Each step waits until the window has
// followed the cursor, so the drop is where the last step left it.
TEST_F(LayoutShowStates, ADropOfAMaximisedPairsWindowRestoresThePairWhereTheUserLetGo)
{
    struct Case
    {
        const char* name;
        bool topEdge;
        POINT by;  // the drag, in six steps
    };
    const Case cases[] = {
        {"caption", false, {30, 100}},
        {"top edge", true, {0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open(1));
        ASSERT_NO_FATAL_FAILURE(StartDocked());
        RECT saved = Union(RectOf(a), RectOf(b));
        MaximizeThePair(1);

        const RECT start = RectOf(b);
        const POINT grip = c.topEdge ? POINT{(start.left + start.right) / 2, start.top + 3}
                                     : POINT{start.left + 60, start.top + 10};
        // A caption drag moves the window with the cursor; a top-edge drag moves
        // only its top.
        const auto landing = [&](POINT cursor) {
            return c.topEdge ? RECT{start.left, cursor.y - 3, start.right, start.bottom}
                             : RECT{start.left + cursor.x - grip.x, start.top + cursor.y - grip.y,
                                    start.right + cursor.x - grip.x, start.bottom + cursor.y - grip.y};
        };
        ASSERT_NO_FATAL_FAILURE(DragSecond(
            grip, c.by, [](int) {}, [&](POINT cursor) { return Same(RectOf(b), landing(cursor)); },
            [&](POINT cursor) { return Text(RectOf(b)) + ", wanted " + Text(landing(cursor)); }));
        const RECT dropped = landing(POINT{grip.x + c.by.x, grip.y + c.by.y});

        // At the drop the first window is flush left of the second with its top
        // and height; the pair spans the two widths of the maximised split.
        const RECT work = WorkAreaOf(a);
        const long unionLeft = dropped.left - (Width(work) - Width(start));
        const long left = unionLeft + (Width(work) - Width(saved)) / 2;
        const RECT want = SizedAt(left, dropped.top, saved);
        EXPECT_TRUE(PumpMessagesUntil(
            [&] {
                return !PairMaximized() && BothSaw(7, 1) && Docked(a, b) && Same(Union(RectOf(a), RectOf(b)), want);
            },
            kEffectWaitMs))
            << Pair() << "; wanted the pair at " << Text(want) << ", the second window dropped at "
            << Text(dropped);
        Close();
    }
}

// The user drags the peer's window by its caption; meanwhile the local window
// is minimised by its own program: between two steps of the drag, or while
// the host holds it suspended to move it along (the window minimises itself
// when system message 5 reaches it, before its client hears of that message).
// Either way it is restored and docked again at once, and the drag goes on.
TEST_F(LayoutShowStates, AWindowMinimisedDuringThePartnersDragIsRestoredAndDockedAtOnce)
{
    struct Case
    {
        const char* name;
        UINT query;
    };
    const Case cases[] = {
        {"between the drag's steps", peerwindow::kShowNowQuery},
        {"inside the host's suspend messages", peerwindow::kShowAtResumeQuery},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open(1));
        ASSERT_NO_FATAL_FAILURE(StartDocked());
        const RECT start = RectOf(b);
        const POINT grip{start.left + 60, start.top + 10};
        ASSERT_NO_FATAL_FAILURE(DragSecond(
            grip, POINT{60, 30},
            [&](int step) {
                if (step == 4)
                    AskWindow(local->window, c.query, SW_MINIMIZE);
            },
            [&](POINT cursor) {
                return RectOf(b).left == start.left + cursor.x - grip.x && Docked(a, b) &&
                       ShowOf(local->window) == SW_SHOWNORMAL;
            },
            [&](POINT) {
                return Pair() + "; " + Shows() + "; minimised by its program " +
                       std::to_string(AskWindow(local->window, peerwindow::kShowsAtResumeQuery)) +
                       " time(s) at message 5";
            }));
        if (c.query == peerwindow::kShowAtResumeQuery) {
            EXPECT_EQ(1, AskWindow(local->window, peerwindow::kShowsAtResumeQuery));
        }
        EXPECT_TRUE(PumpMessagesUntil([&] { return Docked(a, b) && ShowOf(local->window) == SW_SHOWNORMAL; },
                                      kEffectWaitMs))
            << Pair() << "; " << Shows();
        Close();
    }
}

// A window whose thread is not DPI aware sees the monitor scaled where the
// system DPI is above 96 (ctest runs this row as layout_windows_test_dpi144, in
// a prefix of its own at 144). Its client reports no DPI awareness, so the host
// docks it and moves it along through system messages 8 and 9 in the window's
// own coordinates, each pair inside 4 ... 5. Both windows are peers': Wine's
// placement calls on a window of another thread of the caller's own process do
// not map between DPI views.
class LayoutUnawareWindow : public LayoutPairTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LayoutPairTest::SetUp());
        first = std::make_unique<Peer>(L"LayoutAware", 100, 100, 300, 200);
        second = std::make_unique<Peer>(L"LayoutUnaware", 400, 300, 200, 150, L"--unaware");
        ASSERT_TRUE(first->window && second->window);
        a = first->window;
        b = second->window;
    }
    void TearDown() override
    {
        Module().End();
        if (first)
            first->Close();
        if (second)
            second->Close();
        LayoutPairTest::TearDown();
    }
    // The last move and size the window was sent, scaled back by its view of the
    // monitor: where the host meant it to land.
    RECT SentScaledBack()
    {
        const LPARAM moveTo = AskWindow(b, peerwindow::kSystemLastQuery, 8);
        const LPARAM resizeTo = AskWindow(b, peerwindow::kSystemLastQuery, 9);
        const long x = static_cast<int16_t>(LOWORD(moveTo)), y = static_cast<int16_t>(HIWORD(moveTo));
        const long w = static_cast<int16_t>(LOWORD(resizeTo)), h = static_cast<int16_t>(HIWORD(resizeTo));
        const double sx = static_cast<double>(Width(physical)) / LOWORD(seen);
        const double sy = static_cast<double>(physical.bottom - physical.top) / HIWORD(seen);
        return RECT{std::lround(x * sx), std::lround(y * sy), std::lround((x + w) * sx), std::lround((y + h) * sy)};
    }
    // The second window flush right of the first, within the layout's tolerance:
    // coordinates scaled there and back may round.
    bool NearlyDocked()
    {
        const RECT ra = RectOf(a), rb = RectOf(b);
        return Near(rb, RECT{ra.right, ra.top, ra.right + Width(rb), ra.bottom});
    }
    std::unique_ptr<Peer> first, second;
    RECT physical{};
    LRESULT seen = 0;  // the monitor's width and height as the second window's thread sees it
};

TEST_F(LayoutUnawareWindow, IsDockedAndFollowsThroughMovesInItsOwnCoordinates)
{
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(b, MONITOR_DEFAULTTONEAREST), &mi));
    physical = mi.rcMonitor;
    seen = AskWindow(b, peerwindow::kMonitorSeenQuery);
    ASSERT_TRUE(LOWORD(seen) > 0 && LOWORD(seen) < Width(physical))
        << "the second window's thread sees the monitor " << LOWORD(seen) << " wide, this thread "
        << Width(physical) << ": this row needs a system DPI above 96 (ctest layout_windows_test_dpi144)";

    ASSERT_EQ(0, Module().Start(Value(owner), Value(a), Value(b)));
    EXPECT_EQ(2, Module().Flags() & 6);  // the first window's process DPI aware, the second window not
    EXPECT_TRUE(PumpMessagesUntil(
        [&] { return NearlyDocked() && SystemSeen(b, 8) > 0 && SystemSeen(b, 9) > 0; }, kEffectWaitMs))
        << Pair();
    EXPECT_TRUE(Near(SentScaledBack(), RectOf(b))) << Text(SentScaledBack()) << " against " << Text(RectOf(b));

    const LRESULT moves = SystemSeen(b, 8);
    MoveWindow(a, 150, 160, 300, 220, TRUE);
    EXPECT_TRUE(PumpMessagesUntil(
        [&] { return RectOf(a).top == 160 && NearlyDocked() && SystemSeen(b, 8) > moves; }, kEffectWaitMs))
        << Pair();
    EXPECT_TRUE(Near(SentScaledBack(), RectOf(b))) << Text(SentScaledBack()) << " against " << Text(RectOf(b));
    EXPECT_EQ(0, AskWindow(b, peerwindow::kUnbracketedQuery)) << "moves or sizes outside 4 ... 5";
    EXPECT_EQ(SystemSeen(b, 4), SystemSeen(b, 5));
}

}  // namespace
