#pragma once
// What the layout rules need of the window manager, as one interface: the
// Win32 implementation for real windows, made-up ones in tests.
#include <windows.h>

class WindowSystem
{
public:
    virtual ~WindowSystem() = default;

    virtual bool IsWindow(HWND window) = 0;
    virtual bool GetWindowRect(HWND window, RECT* out) = 0;
    // The visible frame; the window rectangle when the window manager cannot tell.
    virtual bool GetFrameRect(HWND window, RECT* out) = 0;
    virtual bool MoveWindow(HWND window, const RECT& windowRect) = 0;
    virtual bool GetPlacement(HWND window, WINDOWPLACEMENT* out) = 0;
    virtual bool SetPlacement(HWND window, const WINDOWPLACEMENT& placement) = 0;
    // Tool windows keep their normal position in screen coordinates.
    virtual bool IsToolWindow(HWND window) = 0;
    // Both give the nearest monitor.
    virtual HMONITOR MonitorFromPoint(POINT pt) = 0;
    virtual HMONITOR MonitorFromRect(const RECT& rect) = 0;
    virtual bool ReadMonitorInfo(HMONITOR monitor, MONITORINFO* out) = 0;
    // Z-order distance between the two windows' processes (positive: the first above).
    virtual bool GetZOrderDistance(HWND first, HWND second, int* out) = 0;
    // Whether a visible window of the partner's process overlaps the window's frame.
    virtual bool PartnerOverlaps(HWND window, HWND partner) = 0;
    // Behind insertAfter, or at the top for null; a window that the user drags
    // once the drag has ended.
    virtual void SetZOrderBehind(HWND window, HWND insertAfter, bool activate) = 0;
    // Drops a restack that waits for a drag to end.
    virtual void CancelWaitingRestack() = 0;
};
