#pragma once
// Window, rectangle, monitor, z-order and mouse helpers shared by the layout
// host and the clients. The rules take their window manager as an argument;
// the short forms use the real one.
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

bool GetFrameRect(HWND window, RECT* out);
bool WindowRectForFrame(HWND window, const RECT& frame, RECT* out);
void MoveWindowFrame(HWND window, const RECT& target);
void MoveWindowFrame(HWND window, long left, long top, long width, long height);
bool FrameNearlyEquals(HWND window, const RECT& rect);
bool IsSnapped(HWND window);
bool IsWindowNormalInPlace(HWND window);
bool IsWindowMinimized(HWND window);
bool IsWindowMaximized(HWND window);
bool ClampRectToWorkArea(RECT* rect, HMONITOR monitor);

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
bool ZOrderDistance(HWND first, HWND second, int* out);

// Whether any of the frames intersects the window's frame (touching is not overlapping).
bool AnyFrameOverlaps(const RECT& frame, const std::vector<RECT>& others);

HWND FindTopLevelWindowOfProcess(DWORD processId);
HWND FindOwnTopLevelWindow();
void SetZOrderBehind(HWND window, HWND insertAfter, bool activate);
void BringWindowToFront(HWND window);

// With swapped buttons the logical left button is the physical right one.
int LeftButtonKey(bool buttonsSwapped);
bool IsAnyMouseButtonDown();
bool IsLeftButtonDown();
bool IsLeftButtonDownOnWindow(HWND window);
bool IsMouseDownOnWindow(HWND window);
class CWnd;
CWnd* WindowObjectFromPoint(POINT pt);
