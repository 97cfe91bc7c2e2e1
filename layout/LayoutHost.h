#pragma once
// What the pair layout needs of the layout server: its state and the sends to
// the glued windows' clients. The server implements it; tests record the calls.
#include <windows.h>

class LayoutHost
{
public:
    virtual ~LayoutHost() = default;

    virtual bool IsRunning() = 0;
    virtual HWND OwnerWindow() = 0;
    virtual bool Stop() = 0;
    // System messages 4 and 5 around a change the host makes to a window;
    // false when the client did not answer in time.
    virtual bool SendSuspend(HWND window) = 0;
    virtual bool SendResume(HWND window) = 0;
    // System messages 8 and 9; nothing is sent when a value cannot be packed.
    virtual bool SendMoveSize(HWND window, const RECT& rect) = 0;
    // System message 6 or 7.
    virtual void SendPairState(HWND window, bool maximized) = 0;
    virtual bool SendDisconnect(HWND window) = 0;
    // The monitor's rectangle as the window's process sees it.
    virtual bool GetClientMonitorRect(HWND window, HMONITOR monitor, RECT* out) = 0;
};
