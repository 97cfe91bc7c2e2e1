// The Win32 helpers on a few real windows of this process, placed off screen,
// and the rectangle arithmetic checked against the window manager's own.
#include "LayoutTestFakes.h"
#include "Win32Windows.h"

#include <gtest/gtest.h>

using namespace layouttest;

namespace {

TEST(GeometryRects, UnionAndIntersectionAgreeWithTheWindowManager)
{
    const RECT cases[][2] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}},     // overlapping
        {{0, 0, 10, 10}, {10, 0, 20, 10}},    // touching
        {{0, 0, 10, 10}, {30, 30, 40, 40}},   // apart
        {{0, 0, 10, 10}, {2, 2, 4, 4}},       // nested
        {{5, 5, 5, 20}, {0, 0, 10, 10}},      // empty first
        {{0, 0, 10, 10}, {3, 8, 9, 8}},       // empty second
        {{4, 4, 2, 2}, {7, 7, 7, 9}},         // both empty
        {{-30, -20, -10, 0}, {-15, -5, 5, 5}},
    };
    for (const auto& c : cases) {
        RECT expected{}, got{};
        UnionRect(&expected, &c[0], &c[1]);
        EXPECT_EQ(Str(expected), Str(UnionOf(c[0], c[1]))) << Str(c[0]) << " " << Str(c[1]);
        const bool meets = IntersectRect(&expected, &c[0], &c[1]) != 0;
        EXPECT_EQ(meets, IntersectionOf(c[0], c[1], &got)) << Str(c[0]) << " " << Str(c[1]);
        EXPECT_EQ(Str(expected), Str(got)) << Str(c[0]) << " " << Str(c[1]);
    }
}

TEST(GeometryRealWindows, OwnTopLevelSearchSkipsHiddenAndOwnedWindows)
{
    const auto make = [](DWORD style, HWND owner) {
        return CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"geometry", WS_POPUP | style, -3000, -3000, 20, 20,
                               owner, nullptr, nullptr, nullptr);
    };
    EXPECT_EQ(nullptr, FindOwnTopLevelWindow());
    const HWND hidden = make(0, nullptr);
    EXPECT_EQ(nullptr, FindOwnTopLevelWindow());
    const HWND shown = make(WS_VISIBLE, nullptr);
    const HWND owned = make(WS_VISIBLE, shown);
    ASSERT_TRUE(hidden && shown && owned);
    SetWindowPos(owned, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(shown, FindOwnTopLevelWindow());
    EXPECT_EQ(shown, FindTopLevelWindowOfProcess(GetCurrentProcessId()));
    EXPECT_EQ(nullptr, FindTopLevelWindowOfProcess(0x7FFFFFF0));

    // No window manager frame here: the window rectangle is the frame.
    RECT frame{}, rect{};
    ASSERT_TRUE(GetFrameRect(shown, &frame));
    ASSERT_TRUE(GetWindowRect(shown, &rect));
    EXPECT_EQ(Str(rect), Str(frame));
    MoveWindowFrame(shown, -3100, -3000, 30, 25);
    EXPECT_TRUE(FrameNearlyEquals(shown, RECT{-3100, -3000, -3070, -2975}));
    DestroyWindow(owned);
    DestroyWindow(shown);
    DestroyWindow(hidden);
}

}  // namespace
