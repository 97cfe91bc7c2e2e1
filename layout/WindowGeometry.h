#pragma once
// Rectangle arithmetic and the window rules shared by the layout host and the
// clients, on plain values or through the WindowSystem seam: no Win32 calls
// here, so made-up windows test all of it. The short forms on real windows and
// the helpers that need them are in Win32Windows.h.
#include "WindowSystem.h"

#include <windows.h>

#include <cstdint>
#include <vector>

// Two edges are near when they differ by at most this many pixels.
constexpr long kNearPixels = 3;

// Rectangle utilities.
inline long RectWidth(const RECT& r) { return r.right - r.left; }
inline long RectHeight(const RECT& r) { return r.bottom - r.top; }
inline SIZE RectSize(const RECT& r) { return SIZE{RectWidth(r), RectHeight(r)}; }
POINT RectCenter(const RECT& r);
RECT MakeRect(long left, long top, long width, long height);
RECT MoveRectTo(const RECT& r, POINT topLeft);
RECT MoveRectLeftTo(const RECT& r, long left);
RECT MoveRectTopTo(const RECT& r, long top);
RECT UnionOf(const RECT& a, const RECT& b);
bool IntersectionOf(const RECT& a, const RECT& b, RECT* out);
bool IsEmptyRect(const RECT& r);
bool RectEquals(const RECT& a, const RECT& b);
bool RectNearlyEqual(const RECT& a, const RECT& b);
// Shifts the rectangle into the work area: right then left, bottom then top, so
// a rectangle larger than the area ends aligned to its left and top.
RECT ClampRectToArea(const RECT& r, const RECT& area);

bool GetFrameRect(WindowSystem& ws, HWND window, RECT* out);
bool WindowRectForFrame(WindowSystem& ws, HWND window, const RECT& frame, RECT* out);
void MoveWindowFrame(WindowSystem& ws, HWND window, const RECT& target);
bool FrameNearlyEquals(WindowSystem& ws, HWND window, const RECT& rect);
// The placement's show state (1 normal, 2 minimised, 3 maximised), 0 when unreadable.
int GetShowState(WindowSystem& ws, HWND window);
bool IsSnapped(WindowSystem& ws, HWND window);
bool IsWindowNormalInPlace(WindowSystem& ws, HWND window);
bool IsWindowMinimized(WindowSystem& ws, HWND window);
bool IsWindowMaximized(WindowSystem& ws, HWND window);
bool ClampRectToWorkArea(WindowSystem& ws, RECT* rect, HMONITOR monitor);

// One top-level window as the z-order walks see it, from the top down.
struct TopLevelEntry
{
    HWND window;
    DWORD processId;
    bool visible;
    bool owned;
};

// Runs of consecutive visible unowned windows by process; the distance is the
// second process's first run minus the first process's first run.
bool ZOrderDistanceOf(const std::vector<TopLevelEntry>& windows, DWORD firstProcess, DWORD secondProcess, int* out);

// Whether any of the frames intersects the window's frame (touching is not overlapping).
bool AnyFrameOverlaps(const RECT& frame, const std::vector<RECT>& others);

// With swapped buttons the logical left button is the physical right one.
int LeftButtonKey(bool buttonsSwapped);
