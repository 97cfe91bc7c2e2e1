#pragma once
// What the pair layout and the layout server need of each other, so that
// neither reaches the other's class: the pair layout is handed the server as
// a LayoutHost, the server is handed a LayoutReports that leads to the pair
// layout. Tests record either side's calls.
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
    // A function message about a glued window, posted to the owner window as its
    // client posts its reports; nothing without an owner window.
    virtual void PostReport(HWND window, int code) = 0;
    // The monitor's rectangle as the window's process sees it.
    virtual bool GetClientMonitorRect(HWND window, HMONITOR monitor, RECT* out) = 0;
};

// Where the server's hooks on the host thread hand the clients' reports.
class LayoutReports
{
public:
    virtual ~LayoutReports() = default;

    // A system message handled by a window of the host thread (codes 3 and 10).
    virtual void OnSystemMessage(const MSG& msg) = 0;
    // A function message retrieved on the host thread.
    virtual void OnFunctionMessage(const MSG& msg) = 0;
};
