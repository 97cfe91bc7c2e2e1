// Geometry rules on plain values and made-up windows.
#include "LayoutTestFakes.h"
#include "WindowGeometry.h"

#include <gtest/gtest.h>

using namespace layouttest;

namespace {

// Three pixels on an edge is still near, four is not. The centre of {-5,-1,0,4} is -5/2 and 3/2,
// truncated to -2 and 1.
TEST(GeometryRects, NearMeansThreePixelsOnEveryEdge)
{
    const RECT base{100, 100, 300, 200};
    EXPECT_TRUE(RectNearlyEqual(base, RECT{103, 97, 303, 197}));
    EXPECT_FALSE(RectNearlyEqual(base, RECT{104, 100, 300, 200}));
    EXPECT_FALSE(RectNearlyEqual(base, RECT{100, 100, 300, 196}));
    const POINT centre = RectCenter(RECT{-5, -1, 0, 4});  // truncated towards zero
    EXPECT_EQ(-2, centre.x);
    EXPECT_EQ(1, centre.y);
}

TEST(GeometryRects, ClampShiftsIntoTheAreaAndAlignsOversizeToTheLeftTop)
{
    const RECT area{0, 0, 1024, 728};
    struct Case
    {
        RECT in;
        const char* out;
    };
    // A rectangle inside stays put. Too far right, it shifts left by 76. Too far left, it shifts
    // to 0. Larger than the area, it lands at the top left at its full size. Too low, it shifts up
    // by 72 so that it ends at 728.
    const Case cases[] = {
        {{100, 100, 300, 200}, "100,100,300,200"},
        {{900, 100, 1100, 200}, "824,100,1024,200"},
        {{-50, 100, 150, 200}, "0,100,200,200"},
        {{-100, -100, 1200, 900}, "0,0,1300,1000"},
        {{100, 700, 300, 800}, "100,628,300,728"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, Str(ClampRectToArea(c.in, area)));
}

TEST(GeometryFrames, MovesLandTheFrameAndSkipWindowsAlreadyInPlace)
{
    FakeWindows ws;
    // The outputs show this window's frame is {100,100,400,300}: the window wanted for the frame
    // {0,0,200,100} reaches 7 further on the left, right and bottom, and moving to the current
    // frame counts no move.
    ws.Add(kA, {93, 100, 407, 307}, 7);
    RECT wanted{};
    ASSERT_TRUE(WindowRectForFrame(ws, kA, RECT{0, 0, 200, 100}, &wanted));
    EXPECT_EQ("-7,0,207,107", Str(wanted));
    MoveWindowFrame(ws, kA, RECT{100, 100, 400, 300});
    EXPECT_EQ(0, ws.moves);
    MoveWindowFrame(ws, kA, RECT{0, 0, 200, 100});
    EXPECT_EQ(1, ws.moves);
    EXPECT_EQ("0,0,200,100", Str(ws.Frame(kA)));
    EXPECT_TRUE(FrameNearlyEquals(ws, kA, RECT{3, -3, 197, 103}));
    MoveWindowFrame(ws, kOther, RECT{0, 0, 200, 100});  // gone: nothing
    EXPECT_EQ(1, ws.moves);
}

// Only the work area, the fake's snapped flag, the tool style and the show state vary. A work area
// shifted by a left or top taskbar, or a tool window, must not by itself count as snapped.
// Maximised and minimised windows are neither snapped nor normal in place.
TEST(GeometryShowState, SnappedComparesInOneCoordinateSpace)
{
    struct Case
    {
        const char* name;
        RECT work;  // of the monitor 0,0,1024,768
        bool snapped;
        bool tool;
        UINT show;
        bool wantSnapped, wantNormalInPlace, wantMinimized, wantMaximized;
    };
    const Case cases[] = {
        {"in place", {0, 0, 1024, 728}, false, false, SW_SHOWNORMAL, false, true, false, false},
        {"taskbar on the left", {60, 0, 1024, 768}, false, false, SW_SHOWNORMAL, false, true, false, false},
        {"taskbar on top", {0, 40, 1024, 768}, false, false, SW_SHOWNORMAL, false, true, false, false},
        {"tool window", {60, 0, 1024, 768}, false, true, SW_SHOWNORMAL, false, true, false, false},
        {"snapped", {60, 0, 1024, 768}, true, false, SW_SHOWNORMAL, true, false, false, false},
        {"maximised", {0, 0, 1024, 728}, true, false, SW_SHOWMAXIMIZED, false, false, false, true},
        {"minimised", {0, 0, 1024, 728}, true, false, SW_SHOWMINIMIZED, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindows ws;
        ws.monitors[0].work = c.work;
        ws.Add(kA, {200, 100, 500, 400});
        ws.windows[kA].snapped = c.snapped;
        ws.windows[kA].normal = {300, 100, 600, 300};
        ws.windows[kA].tool = c.tool;
        ws.windows[kA].show = c.show;
        EXPECT_EQ(c.wantSnapped, IsSnapped(ws, kA));
        EXPECT_EQ(c.wantNormalInPlace, IsWindowNormalInPlace(ws, kA));
        EXPECT_EQ(c.wantMinimized, IsWindowMinimized(ws, kA));
        EXPECT_EQ(c.wantMaximized, IsWindowMaximized(ws, kA));
    }
}

TEST(GeometryZOrder, DistanceCountsRunsOfVisibleUnownedWindowsByProcess)
{
    const HWND w = nullptr;
    struct Case
    {
        const char* name;
        std::vector<TopLevelEntry> windows;  // from the top
        bool found;
        int distance;
    };
    // Distances are the second run minus the first. Process 1 above 2 gives 1, and 2, 3, 1 gives
    // runs 1, 2, 3 and so 1 − 3 = -2. Two adjacent windows of process 1 share one run.
    const Case cases[] = {
        {"first above", {{w, 1, true, false}, {w, 2, true, false}}, true, 1},
        {"second above", {{w, 2, true, false}, {w, 3, true, false}, {w, 1, true, false}}, true, -2},
        {"runs, not windows", {{w, 1, true, false}, {w, 1, true, false}, {w, 2, true, false}}, true, 1},
        {"hidden and owned skipped",
         {{w, 1, true, false}, {w, 3, false, false}, {w, 3, true, true}, {w, 2, true, false}}, true, 1},
        {"latest run of a process counts",
         {{w, 1, true, false}, {w, 3, true, false}, {w, 1, true, false}, {w, 2, true, false}}, true, 1},
        {"a process shows nothing", {{w, 1, true, false}, {w, 2, false, false}}, false, 0},
        {"one process", {{w, 1, true, false}}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int distance = 99;
        // Only the last case asks for the same process twice. Both runs are set on its first
        // window, so the distance is 0.
        const DWORD second = std::string(c.name) == "one process" ? 1 : 2;
        EXPECT_EQ(c.found, ZOrderDistanceOf(c.windows, 1, second, &distance));
        EXPECT_EQ(c.distance, distance);
    }
}

TEST(GeometryOverlap, TouchingFramesDoNotOverlap)
{
    const RECT frame{100, 100, 400, 300};
    EXPECT_FALSE(AnyFrameOverlaps(frame, {RECT{400, 100, 600, 300}, RECT{100, 300, 400, 500}}));
    // The second frame overlaps by a single pixel at the corner, which is enough, while frames
    // sharing only an edge do not overlap.
    EXPECT_TRUE(AnyFrameOverlaps(frame, {RECT{0, 0, 50, 50}, RECT{399, 299, 600, 500}}));
    EXPECT_FALSE(AnyFrameOverlaps(frame, {}));
}

TEST(GeometryMouse, SwappedButtonsMakeThePhysicalRightButtonLeft)
{
    EXPECT_EQ(VK_LBUTTON, LeftButtonKey(false));
    EXPECT_EQ(VK_RBUTTON, LeftButtonKey(true));
}

}  // namespace
