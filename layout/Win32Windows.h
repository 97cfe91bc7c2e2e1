#pragma once
// The Win32 side of the window helpers: the real window system behind the
// WindowSystem seam, the short forms of the geometry rules on it, and what
// only makes sense on real windows (process searches, z-order with input
// attachment, the mouse). The arithmetic and the rules are in WindowGeometry.h.
#include "WindowGeometry.h"
#include "WindowSystem.h"

#include <windows.h>

// The Win32 window manager of the calling process.
WindowSystem& Win32Windows();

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

bool ZOrderDistance(HWND first, HWND second, int* out);
HWND FindTopLevelWindowOfProcess(DWORD processId);
HWND FindOwnTopLevelWindow();
// Whether the thread is in a move or size loop: the user drags one of its windows.
bool InMoveSizeLoop(DWORD threadId);
// A window that the user drags is restacked once the drag has ended, and its
// input is never attached while the drag lasts; the calling thread retrieves its
// messages meanwhile. A later call, or a cancel, drops a restack that waits.
void SetZOrderBehind(HWND window, HWND insertAfter, bool activate);
bool RestackWaiting();
void CancelWaitingRestack();
// Shown each message the thread retrieves, so that a thread that retrieves its
// messages without dispatching them still lands its waiting restack.
void ServeWaitingRestack(const MSG& retrieved);
void BringWindowToFront(HWND window);

bool IsAnyMouseButtonDown();
bool IsLeftButtonDown();
bool IsLeftButtonDownOnWindow(HWND window);
bool IsMouseDownOnWindow(HWND window);
class CWnd;
CWnd* WindowObjectFromPoint(POINT pt);
