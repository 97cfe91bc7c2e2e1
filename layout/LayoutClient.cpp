/*
 * Runs inside each glued window's process, where hooks on that window's GUI thread feed returned
 * window messages and mouse events to one LayoutClient. ClientConnectHook catches the host's
 * connect request and calls OnConnectRequest, which installs the client's own call-return and
 * mouse hooks through the platform. From then on ClientCallWndProcRetHook sends system messages to
 * OnSystemMessage, monitor queries to ReplyMonitorInfo and the rest to OnWindowMessage.
 * OnWindowMessage and the mouse hook both run UpdateMouseState, which tracks the left button to
 * bracket caption and edge drags and delays activation reports until the buttons are up. A
 * process-wide counter, raised and lowered by host requests, silences the reports while above
 * zero.
 */
#include "LayoutClient.h"

#include "LayoutMessages.h"
#include "Win32Windows.h"

#include <atomic>

namespace {

std::atomic<int> g_suspendCount{0};

// Each method forwards to Win32 or to the message helpers; IsWindow also treats a null handle as
// no window.
class Win32Client final : public ClientPlatform
{
public:
    bool IsLeftButtonDown() override { return ::IsLeftButtonDown(); }
    bool IsLeftButtonDownOnWindow(HWND window) override { return ::IsLeftButtonDownOnWindow(window); }
    bool IsAnyMouseButtonDown() override { return ::IsAnyMouseButtonDown(); }
    bool IsProcessDpiAware() override { return ::IsProcessDPIAware() != 0; }
    bool IsWindow(HWND window) override { return window && ::IsWindow(window); }
    bool GetWindowRect(HWND window, RECT* out) override { return ::GetWindowRect(window, out) != 0; }
    bool GetWorkArea(const RECT& nearRect, RECT* out) override
    {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        // MONITOR_DEFAULTTONEAREST yields a monitor even for a rectangle that lies on none.
        const HMONITOR monitor = MonitorFromRect(&nearRect, MONITOR_DEFAULTTONEAREST);
        if (!monitor || !GetMonitorInfoW(monitor, &mi))
            return false;
        *out = mi.rcWork;
        return true;
    }
    bool MoveWindow(HWND window, const RECT& r) override
    {
        // MoveWindow wants width and height, so the rectangle is converted; TRUE repaints the
        // window.
        return ::MoveWindow(window, r.left, r.top, RectWidth(r), RectHeight(r), TRUE) != 0;
    }
    bool GetMonitorRect(HMONITOR monitor, RECT* out) override
    {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (!GetMonitorInfoW(monitor, &mi))
            return false;
        *out = mi.rcMonitor;
        return true;
    }
    bool Post(HWND owner, HWND client, int code, int extra) override
    {
        // The client window travels in lParam, beside the code and extra value.
        return PostFunctionMessage(owner, reinterpret_cast<LPARAM>(client), code, extra);
    }
    bool SendToOwner(HWND owner, int code, HWND client) override
    {
        return SendSystemMessage(owner, code, reinterpret_cast<LPARAM>(client));
    }
    bool SendMonitorReply(HWND owner, bool position, uint32_t monitor, POINT pair) override
    {
        // A size reply reuses the POINT: x carries the width and y the height.
        return position ? SendMonitorPosReply(owner, monitor, pair)
                        : SendMonitorSizeReply(owner, monitor, SIZE{pair.x, pair.y});
    }
    bool StartHooks(WindowsHook& hooks) override { return hooks.Start(); }
    bool StopHooks(WindowsHook& hooks) override { return hooks.Stop(); }
    bool HooksRunning(const WindowsHook& hooks) override { return hooks.IsRunning(); }
};

// Copies the fields a CWPRETSTRUCT shares with MSG, so hook records are handled like messages;
// time and pt stay zero.
MSG RecordOf(const CWPRETSTRUCT& ret)
{
    MSG msg{};
    msg.hwnd = ret.hwnd;
    msg.message = ret.message;
    msg.wParam = ret.wParam;
    msg.lParam = ret.lParam;
    return msg;
}

}  // namespace

ClientPlatform& Win32ClientPlatform()
{
    static Win32Client platform;
    return platform;
}

void SuspendNotifications()
{
    ++g_suspendCount;
}

void ResumeNotifications()
{
    // Decrements by compare-exchange so the count never drops below 0 when threads race: a resume
    // at 0 does nothing. On failure compare_exchange_weak reloads value, and the loop retries with
    // the current count.
    int value = g_suspendCount.load();
    while (value > 0 && !g_suspendCount.compare_exchange_weak(value, value - 1)) {
    }
}

bool IsNotifySuspended()
{
    return g_suspendCount.load() > 0;
}

int NotifySuspendCount()
{
    return g_suspendCount.load();
}

void ResetNotifySuspend()
{
    g_suspendCount.store(0);
}

LayoutClient::LayoutClient(ClientPlatform& platform) : m_platform(platform) {}

LayoutClient::~LayoutClient()
{
    // The hook set removes whatever it still has installed.
}

LayoutClient& LayoutClient::Instance()
{
    // One client per process, bound to the Win32 platform.
    static LayoutClient client(Win32ClientPlatform());
    return client;
}

bool LayoutClient::IsConnected() const
{
    // Connected means the client's own hooks are installed; stored window handles alone do not
    // count.
    return m_platform.HooksRunning(m_hooks);
}

// Resets drag, sizing, activation and maximise tracking; the window handles are left to the
// callers.
void LayoutClient::ClearFlags()
{
    m_activatePending = false;
    m_pairMaximized = false;
    m_leftMaximizedLayout = false;
    m_restoreRequested = false;
    m_leftButtonDown = false;
    m_moving = false;
    m_sizingEdge = 0;
}

bool LayoutClient::Connect(HWND owner, HWND ownWindow)
{
    // A second host is refused while connected; OnConnectRequest is the path that replaces a host
    // whose owner window is gone.
    if (IsConnected() || !owner)
        return false;
    ClearFlags();
    // A resume lost with an earlier host must not silence this one.
    ResetNotifySuspend();
    // Windows and hook procedures are stored before the hooks start, so the first hooked message
    // already finds them.
    m_ownerWindow = owner;
    m_ownWindow = ownWindow;
    m_hooks.SetCallWndProcRetProc(ClientCallWndProcRetHook);
    m_hooks.SetMouseProc(ClientMouseHook);
    // On failure the windows stay stored, but IsConnected stays false.
    if (!m_platform.StartHooks(m_hooks))
        return false;
    // Only a DPI-aware process reports ClientDpiAware; the result of the send is ignored.
    if (m_platform.IsProcessDpiAware())
        m_platform.SendToOwner(m_ownerWindow, ClientDpiAware, m_ownWindow);
    return true;
}

bool LayoutClient::Disconnect()
{
    if (!IsConnected())
        return false;
    // The procedures are cleared before the hooks stop; if stopping fails, the client stays
    // connected and keeps its windows.
    m_hooks.SetCallWndProcRetProc(nullptr);
    m_hooks.SetMouseProc(nullptr);
    if (!m_platform.StopHooks(m_hooks))
        return false;
    // The handles are cleared only after the hooks have stopped.
    m_ownerWindow = nullptr;
    m_ownWindow = nullptr;
    ClearFlags();
    return true;
}

void LayoutClient::OnConnectRequest(HWND owner, HWND window)
{
    if (!owner)
        return;
    // Still serving a host whose owner window is gone (a host that died): start afresh.
    if (IsConnected() && !m_platform.IsWindow(m_ownerWindow))
        Disconnect();
    // Runs only when not connected, so a request from a second, live host is ignored.
    if (!IsConnected())
        Connect(owner, window);
}

void LayoutClient::SetPairMaximized(bool maximized)
{
    // Leaving a maximised pair also forgets a left layout and a pending restore, so the next
    // maximised pair can ask for a restore again; the PairMaximized request sets only the flag.
    m_pairMaximized = maximized;
    if (!maximized) {
        m_leftMaximizedLayout = false;
        m_restoreRequested = false;
    }
}

void LayoutClient::Post(int code, int extra)
{
    // Before Connect both handles are null.
    m_platform.Post(m_ownerWindow, m_ownWindow, code, extra);
}

void LayoutClient::OnSystemMessage(const MSG& msg)
{
    // Requests count only when they come to the window this client serves.
    if (!m_ownWindow || msg.hwnd != m_ownWindow)
        return;
    RECT r{};
    switch (GetSystemMessageCode(msg)) {
    case SystemMessageCode::Disconnect:
        LayoutClient::Disconnect();
        break;
    case SuspendNotify:
        SuspendNotifications();
        break;
    case ResumeNotify:
        ResumeNotifications();
        break;
    case PairMaximized:
        m_pairMaximized = true;
        break;
    case PairNormal:
        SetPairMaximized(false);
        break;
    case MoveTo:
        // MoveTo keeps the size and shifts the rectangle: {100,100,400,300} moved to (-20,40)
        // becomes {-20,40,280,240}.
        if (m_platform.GetWindowRect(m_ownWindow, &r))
            m_platform.MoveWindow(m_ownWindow, MoveRectTo(r, UnpackPoint(msg.lParam)));
        break;
    case ResizeTo:
        // ResizeTo keeps the top-left corner: {-20,40,280,240} with size 500x250 becomes
        // {-20,40,480,290}.
        if (m_platform.GetWindowRect(m_ownWindow, &r)) {
            const SIZE size = UnpackSize(msg.lParam);
            m_platform.MoveWindow(m_ownWindow, MakeRect(r.left, r.top, size.cx, size.cy));
        }
        break;
    default:
        break;
    }
}

void LayoutClient::ReplyMonitorInfo(const MSG& msg)
{
    const int kind = MonitorMessageKind(msg);
    // Only the two request kinds are answered, and replies are ignored; msg.hwnd is not checked,
    // so any window of the thread may carry the request.
    if ((kind != kMonitorPosRequest && kind != kMonitorSizeRequest) || !m_ownerWindow)
        return;
    // The monitor handle arrives as 32 bits in wParam and is widened back; the same value is
    // echoed in the reply so the host can match it.
    const uint32_t value = static_cast<uint32_t>(msg.wParam);
    RECT r{};
    if (!m_platform.GetMonitorRect(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(value)), &r))
        return;
    // The answer is in this process's coordinates: monitor {-1280,0,0,1024} gives position -1280,0
    // and size 1280,1024.
    if (kind == kMonitorPosRequest)
        m_platform.SendMonitorReply(m_ownerWindow, true, value, POINT{r.left, r.top});
    else
        m_platform.SendMonitorReply(m_ownerWindow, false, value, POINT{RectWidth(r), RectHeight(r)});
}

void LayoutClient::OnWindowMessage(const MSG& msg)
{
    // While suspended even the mouse state is not tracked, so a press made meanwhile is first seen
    // at the next message.
    if (IsNotifySuspended() || !m_ownWindow || msg.hwnd != m_ownWindow)
        return;
    const HWND own = m_ownWindow;
    // Refreshed before the switch, so a release noticed late closes the drag before this message
    // is judged.
    UpdateMouseState(own);
    switch (msg.message) {
    case WM_DESTROY:
        // A host that does not answer in time has gone: stop serving it.
        if (!m_platform.SendToOwner(m_ownerWindow, ClientDestroyed, own))
            LayoutClient::Disconnect();
        break;
    case WM_MOVE:
        // Moves during an edge drag are not reported; a caption drag's moves are.
        if (m_sizingEdge == 0)
            Post(Moved);
        break;
    case WM_SIZE:
        // Size changes during any drag are not reported.
        if (m_sizingEdge != 0 || m_moving)
            break;
        if (msg.wParam == SIZE_RESTORED) {
            Post(Restored);
        } else if (msg.wParam == SIZE_MINIMIZED) {
            Post(Minimized);
        } else if (msg.wParam == SIZE_MAXIMIZED) {
            // In a maximised pair the first maximise asks the host to restore the pair; later
            // maximises report Maximized until PairNormal clears the request.
            if (m_pairMaximized && !m_restoreRequested) {
                Post(RestorePair);
                m_restoreRequested = true;
            } else {
                Post(Maximized);
            }
        }
        break;
    case WM_ACTIVATE:
        // A nonzero HIWORD marks a minimised window, whose activation is not reported; with any
        // button down, the report waits until UpdateMouseState sees all buttons up.
        if (LOWORD(msg.wParam) != WA_INACTIVE && HIWORD(msg.wParam) == 0) {
            if (m_platform.IsAnyMouseButtonDown())
                m_activatePending = true;
            else
                Post(Activated);
        }
        break;
    case WM_SIZING: {
        CheckLeftMaximizedLayout(own);
        const int edge = static_cast<int>(msg.wParam);
        Post(Sizing, edge);
        // Only the eight WMSZ edges, with the left button down, start an edge drag; the first of
        // them also delays an activation report until the release.
        if (m_leftButtonDown && edge >= 1 && edge <= 8) {
            if (m_sizingEdge == 0)
                m_activatePending = true;
            m_sizingEdge = edge;
        }
        break;
    }
    case WM_MOVING:
        CheckLeftMaximizedLayout(own);
        // A caption drag starts at the first WM_MOVING with the left button down, and DragStarted
        // is posted only once per drag.
        if (!m_moving && m_leftButtonDown) {
            m_moving = true;
            Post(DragStarted);
            m_activatePending = true;
        }
        break;
    default:
        break;
    }
}

void LayoutClient::UpdateMouseState(HWND ownWindow)
{
    // Once the button is down, any press keeps counting; a new press counts only when it is on
    // this window, so a press on a child window starts no drag.
    const bool down =
        m_leftButtonDown ? m_platform.IsLeftButtonDown() : m_platform.IsLeftButtonDownOnWindow(ownWindow);
    if (down != m_leftButtonDown) {
        m_leftButtonDown = down;
        if (!down) {
            // Each Sizing is posted before its resize lands, so the host may have
            // read the frame one step early: once more for the final size. And
            // the release may be seen before the last move is reported: that move
            // first. Then a restore of the pair reads the frames where the user
            // let go.
            if (m_sizingEdge != 0)
                Post(Sizing, m_sizingEdge);
            else if (m_moving && m_leftMaximizedLayout)
                Post(Moved);
            if (m_leftMaximizedLayout) {
                m_leftMaximizedLayout = false;
                // A caption drag or a top-edge size moves the window, so the host restores the
                // pair at its position; other edges use RestorePair.
                Post(m_moving || m_sizingEdge == WMSZ_TOP ? RestorePairAtPosition : RestorePair);
                m_restoreRequested = true;
            }
            m_sizingEdge = 0;
            if (m_moving) {
                m_moving = false;
                Post(DragEnded);
            }
        } else {
            // A new press starts with no drag or layout state left over from before.
            m_leftMaximizedLayout = false;
            m_sizingEdge = 0;
            m_moving = false;
        }
    }
    // Checked on every call, so a pending activation is posted exactly once, after all buttons are
    // up.
    if (m_activatePending && !m_platform.IsAnyMouseButtonDown()) {
        m_activatePending = false;
        Post(Activated);
    }
}

void LayoutClient::CheckLeftMaximizedLayout(HWND ownWindow)
{
    // Only in a maximised pair, during a drag, and once per drag.
    if (!m_pairMaximized || m_leftMaximizedLayout || (m_sizingEdge == 0 && !m_moving))
        return;
    RECT r{};
    if (!m_platform.GetWindowRect(ownWindow, &r))
        return;
    RECT w = r;
    // If the work area cannot be read, w stays the window's own rectangle, which touches all four
    // edges, so the layout is not left.
    m_platform.GetWorkArea(r, &w);
    // An edge counts when the window is within 3 pixels of it or past it. With work
    // {0,0,1024,728}, {0,0,614,728} touches three edges, while {100,100,714,828} touches only the
    // bottom (728-828 = -100), so the layout is left.
    int touching = 0;
    touching += r.top - w.top < 3;
    touching += w.right - r.right < 3;
    touching += r.left - w.left < 3;
    touching += w.bottom - r.bottom < 3;
    // A window of a maximised pair touches three edges of the work area.
    if (touching < 3)
        m_leftMaximizedLayout = true;
}

LRESULT CALLBACK ClientConnectHook(int code, WPARAM wParam, LPARAM lParam)
{
    // Nothing may leave a hook procedure: it runs inside another program.
    try {
        // Reacts only to Connect; msg.lParam carries the owner window and msg.hwnd the window to
        // serve.
        if (code >= 0 && code != HC_NOREMOVE && lParam) {
            const MSG msg = RecordOf(*reinterpret_cast<const CWPRETSTRUCT*>(lParam));
            if (GetSystemMessageCode(msg) == SystemMessageCode::Connect && msg.lParam)
                LayoutClient::Instance().OnConnectRequest(reinterpret_cast<HWND>(msg.lParam), msg.hwnd);
        }
    } catch (...) {
    }
    // Reached on every path, whether or not an exception was caught.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ClientCallWndProcRetHook(int code, WPARAM wParam, LPARAM lParam)
{
    try {
        if (code >= 0 && code != HC_NOREMOVE && lParam) {
            const MSG msg = RecordOf(*reinterpret_cast<const CWPRETSTRUCT*>(lParam));
            LayoutClient& client = LayoutClient::Instance();
            // System messages come first, then monitor queries; anything else is treated as a
            // report about a window.
            if (IsSystemMessage(msg.message))
                client.OnSystemMessage(msg);
            else if (IsLayoutMonitorMessage(msg.message))
                client.ReplyMonitorInfo(msg);
            else
                client.OnWindowMessage(msg);
        }
    } catch (...) {
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ClientMouseHook(int code, WPARAM wParam, LPARAM lParam)
{
    try {
        // The mouse record is not read: any mouse event just refreshes the button state while
        // reports are on.
        if (code >= 0 && code != HC_NOREMOVE && !IsNotifySuspended()) {
            LayoutClient& client = LayoutClient::Instance();
            client.UpdateMouseState(client.GetOwnWindow());
        }
    } catch (...) {
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
