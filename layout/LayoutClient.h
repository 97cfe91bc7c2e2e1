#pragma once
// The layout client inside a glued window's process, on that window's GUI
// thread: reports what happens to the window and carries out the host's requests.
#include "WindowsHook.h"

#include <windows.h>

#include <cstdint>

// What the client needs of the platform; tests replace it.
class ClientPlatform
{
public:
    virtual ~ClientPlatform() = default;
    virtual bool IsLeftButtonDown() = 0;
    virtual bool IsLeftButtonDownOnWindow(HWND window) = 0;
    virtual bool IsAnyMouseButtonDown() = 0;
    virtual bool IsProcessDpiAware() = 0;
    virtual bool IsWindow(HWND window) = 0;
    virtual bool GetWindowRect(HWND window, RECT* out) = 0;
    // The work area of the monitor nearest to the rectangle.
    virtual bool GetWorkArea(const RECT& nearRect, RECT* out) = 0;
    virtual bool MoveWindow(HWND window, const RECT& rect) = 0;
    virtual bool GetMonitorRect(HMONITOR monitor, RECT* out) = 0;
    virtual bool Post(HWND owner, HWND client, int code, int extra) = 0;
    // System message 3 or 10 to the owner window.
    virtual bool SendToOwner(HWND owner, int code, HWND client) = 0;
    virtual bool SendMonitorReply(HWND owner, bool position, uint32_t monitor, POINT pair) = 0;
    virtual bool StartHooks(WindowsHook& hooks) = 0;
    virtual bool StopHooks(WindowsHook& hooks) = 0;
    virtual bool HooksRunning(const WindowsHook& hooks) = 0;
};

ClientPlatform& Win32ClientPlatform();

class LayoutClient
{
public:
    explicit LayoutClient(ClientPlatform& platform);
    ~LayoutClient();
    LayoutClient(const LayoutClient&) = delete;
    LayoutClient& operator=(const LayoutClient&) = delete;

    static LayoutClient& Instance();

    bool Connect(HWND owner, HWND ownWindow);
    bool Disconnect();
    bool IsConnected() const;
    // A connect request: a client whose host window is gone serves the new host.
    void OnConnectRequest(HWND owner, HWND window);

    void OnSystemMessage(const MSG& msg);
    void ReplyMonitorInfo(const MSG& msg);
    void OnWindowMessage(const MSG& msg);
    void UpdateMouseState(HWND ownWindow);
    void CheckLeftMaximizedLayout(HWND ownWindow);

    HWND GetOwnerWindow() const { return m_ownerWindow; }
    void SetOwnerWindow(HWND window) { m_ownerWindow = window; }
    HWND GetOwnWindow() const { return m_ownWindow; }
    void SetOwnWindow(HWND window) { m_ownWindow = window; }
    bool IsPairMaximized() const { return m_pairMaximized; }
    void SetPairMaximized(bool maximized);
    bool IsRestoreRequested() const { return m_restoreRequested; }
    bool HasLeftMaximizedLayout() const { return m_leftMaximizedLayout; }
    int SizingEdge() const { return m_sizingEdge; }
    bool IsMoving() const { return m_moving; }

private:
    void ClearFlags();
    void Post(int code, int extra = 0);

    ClientPlatform& m_platform;
    HWND m_ownerWindow = nullptr;
    HWND m_ownWindow = nullptr;
    bool m_activatePending = false;
    bool m_pairMaximized = false;
    bool m_leftMaximizedLayout = false;
    bool m_restoreRequested = false;
    bool m_leftButtonDown = false;
    bool m_moving = false;
    int m_sizingEdge = 0;
    LocalHook m_hooks;
};

// The process-wide suspend counter: the client is silent while it is above 0.
void SuspendNotifications();
void ResumeNotifications();
bool IsNotifySuspended();
int NotifySuspendCount();
void ResetNotifySuspend();

LRESULT CALLBACK ClientConnectHook(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ClientCallWndProcRetHook(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ClientMouseHook(int code, WPARAM wParam, LPARAM lParam);
