/*
 * Rectangle arithmetic and window rules that reach the window manager only through the
 * WindowSystem passed in, so real and made-up windows run the same code. Frame moves turn a wanted
 * visible frame into a window rectangle by keeping the current gap between the two on each edge,
 * then move only when that rectangle differs. Show-state checks read the placement, and IsSnapped
 * compares the normal position with the window rectangle in screen coordinates. ZOrderDistanceOf
 * works on a top-down window list that the caller builds.
 */
#include "WindowGeometry.h"

#include <algorithm>
#include <cstdlib>

// Widening to long long keeps the sum of two edges near the limits of long from overflowing before
// the halving.
POINT RectCenter(const RECT& r)
{
    // Sum of two edges halved, truncated towards zero.
    return POINT{static_cast<long>((static_cast<long long>(r.left) + r.right) / 2),
                 static_cast<long>((static_cast<long long>(r.top) + r.bottom) / 2)};
}

RECT MakeRect(long left, long top, long width, long height)
{
    return RECT{left, top, left + width, top + height};
}

RECT MoveRectTo(const RECT& r, POINT topLeft)
{
    return MakeRect(topLeft.x, topLeft.y, RectWidth(r), RectHeight(r));
}

RECT MoveRectLeftTo(const RECT& r, long left)
{
    return RECT{left, r.top, left + RectWidth(r), r.bottom};
}

RECT MoveRectTopTo(const RECT& r, long top)
{
    return RECT{r.left, top, r.right, top + RectHeight(r)};
}

bool IsEmptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

RECT UnionOf(const RECT& a, const RECT& b)
{
    // An empty rectangle adds nothing; two empty ones give the empty one at 0.
    if (IsEmptyRect(a))
        return IsEmptyRect(b) ? RECT{} : b;
    if (IsEmptyRect(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Near edges take the larger value and far edges the smaller; {0,0,10,10} and {10,0,20,10} give
// {10,0,10,10}, zero wide, so out is zeroed and false is returned.
bool IntersectionOf(const RECT& a, const RECT& b, RECT* out)
{
    const RECT common{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
    // Rectangles that only touch have nothing in common.
    *out = IsEmptyRect(common) ? RECT{} : common;
    return !IsEmptyRect(common);
}

bool RectEquals(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Each edge is compared on its own: {103,97,303,197} is near {100,100,300,200}, but a single edge
// off by 4 is not.
bool RectNearlyEqual(const RECT& a, const RECT& b)
{
    return std::labs(a.left - b.left) <= kNearPixels && std::labs(a.top - b.top) <= kNearPixels &&
           std::labs(a.right - b.right) <= kNearPixels && std::labs(a.bottom - b.bottom) <= kNearPixels;
}

RECT ClampRectToArea(const RECT& r, const RECT& area)
{
    RECT out = r;
    // In {0,0,1024,728}, the rectangle {900,100,1100,200} overshoots the right edge by 76, so it
    // shifts to left 824 and keeps its width, giving {824,100,1024,200}.
    if (out.right > area.right)
        out = MoveRectLeftTo(out, out.left - (out.right - area.right));
    if (out.left < area.left)
        out = MoveRectLeftTo(out, area.left);
    if (out.bottom > area.bottom)
        out = MoveRectTopTo(out, out.top - (out.bottom - area.bottom));
    if (out.top < area.top)
        out = MoveRectTopTo(out, area.top);
    return out;
}

bool GetFrameRect(WindowSystem& ws, HWND window, RECT* out)
{
    return ws.GetFrameRect(window, out);
}

// Adds the current per-edge gap between the window rectangle and the frame to the wanted frame.
// Returns false, with out untouched, when either rectangle cannot be read, as for a window that is
// gone.
bool WindowRectForFrame(WindowSystem& ws, HWND window, const RECT& frame, RECT* out)
{
    RECT w{}, f{};
    if (!ws.GetWindowRect(window, &w) || !ws.GetFrameRect(window, &f))
        return false;
    out->left = frame.left + (w.left - f.left);
    out->top = frame.top + (w.top - f.top);
    out->right = frame.right + (w.right - f.right);
    out->bottom = frame.bottom + (w.bottom - f.bottom);
    return true;
}

void MoveWindowFrame(WindowSystem& ws, HWND window, const RECT& target)
{
    RECT wanted{};
    if (!WindowRectForFrame(ws, window, target, &wanted))
        return;
    RECT now{};
    // Skipping a rectangle that is already equal means repeating the same target causes no further
    // move.
    if (ws.GetWindowRect(window, &now) && RectEquals(now, wanted))
        return;
    ws.MoveWindow(window, wanted);
}

bool FrameNearlyEquals(WindowSystem& ws, HWND window, const RECT& rect)
{
    RECT f{};
    return ws.GetFrameRect(window, &f) && RectNearlyEqual(f, rect);
}

int GetShowState(WindowSystem& ws, HWND window)
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!window || !ws.GetPlacement(window, &wp))
        return 0;
    return static_cast<int>(wp.showCmd);
}

// Only a normally shown window can count: it is snapped when its window rectangle is not near its
// normal position. Any value that cannot be read means not snapped.
bool IsSnapped(WindowSystem& ws, HWND window)
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    RECT w{};
    if (!window || !ws.GetPlacement(window, &wp) || wp.showCmd != SW_SHOWNORMAL || !ws.GetWindowRect(window, &w))
        return false;
    // The normal position is in workspace coordinates (relative to the work
    // area) except for tool windows; compare in screen coordinates, or every
    // window on a monitor with a left or top taskbar would count as snapped.
    RECT normal = wp.rcNormalPosition;
    if (!ws.IsToolWindow(window)) {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        const HMONITOR monitor = ws.MonitorFromRect(w);
        if (monitor && ws.ReadMonitorInfo(monitor, &mi))
            normal = MoveRectTo(normal, POINT{normal.left + mi.rcWork.left - mi.rcMonitor.left,
                                              normal.top + mi.rcWork.top - mi.rcMonitor.top});
    }
    return !RectNearlyEqual(w, normal);
}

bool IsWindowNormalInPlace(WindowSystem& ws, HWND window)
{
    return GetShowState(ws, window) == SW_SHOWNORMAL && !IsSnapped(ws, window);
}

bool IsWindowMinimized(WindowSystem& ws, HWND window)
{
    return GetShowState(ws, window) == SW_SHOWMINIMIZED;
}

bool IsWindowMaximized(WindowSystem& ws, HWND window)
{
    return GetShowState(ws, window) == SW_SHOWMAXIMIZED;
}

bool ClampRectToWorkArea(WindowSystem& ws, RECT* rect, HMONITOR monitor)
{
    // Without a monitor, the one nearest the rectangle's centre is used; returning false leaves
    // the rectangle unchanged.
    if (!monitor)
        monitor = ws.MonitorFromPoint(RectCenter(*rect));
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!monitor || !ws.ReadMonitorInfo(monitor, &mi))
        return false;
    *rect = ClampRectToArea(*rect, mi.rcWork);
    return true;
}

// A run number rises each time the process changes among visible unowned windows, and the answer
// is taken as soon as both processes have a run. From the top 2, 3, 1, with first 1 and second 2,
// the runs are 3 and 1, so the distance is -2. The same process asked twice gives 0.
bool ZOrderDistanceOf(const std::vector<TopLevelEntry>& windows, DWORD firstProcess, DWORD secondProcess, int* out)
{
    *out = 0;
    int run = 0;
    int firstRun = 0;
    int secondRun = 0;
    // any marks the first counted window, which starts a run even when its process id equals the 0
    // that previous starts with.
    bool any = false;
    DWORD previous = 0;
    for (const TopLevelEntry& e : windows) {
        if (e.owned || !e.visible)
            continue;
        if (!any || e.processId != previous) {
            ++run;
            // A later run of a process replaces its earlier one: the distance
            // is between the closest runs, so another window of the first
            // process above a third one does not make the pair look apart.
            if (e.processId == firstProcess)
                firstRun = run;
            if (e.processId == secondProcess)
                secondRun = run;
        }
        any = true;
        previous = e.processId;
        if (firstRun != 0 && secondRun != 0) {
            *out = secondRun - firstRun;
            return true;
        }
    }
    return false;
}

bool AnyFrameOverlaps(const RECT& frame, const std::vector<RECT>& others)
{
    for (const RECT& other : others) {
        RECT common{};
        if (IntersectionOf(frame, other, &common))
            return true;
    }
    return false;
}

int LeftButtonKey(bool buttonsSwapped)
{
    return buttonsSwapped ? VK_RBUTTON : VK_LBUTTON;
}
