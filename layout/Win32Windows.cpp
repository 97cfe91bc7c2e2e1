#include "Win32Windows.h"

#include "afxwin.h"

#include <dwmapi.h>

namespace {

DWORD ProcessOf(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

bool IsUnowned(HWND window)
{
    // GWL_HWNDPARENT is not available on x64; the owner is what it meant.
    return GetWindow(window, GW_OWNER) == nullptr;
}

bool KeyDown(int key)
{
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}

std::vector<TopLevelEntry> TopLevelWindows()
{
    std::vector<TopLevelEntry> list;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        list.push_back(TopLevelEntry{w, ProcessOf(w), IsWindowVisible(w) != 0, !IsUnowned(w)});
    return list;
}

class Win32WindowSystem final : public WindowSystem
{
public:
    bool IsWindow(HWND window) override { return window && ::IsWindow(window); }
    bool GetWindowRect(HWND window, RECT* out) override { return window && ::GetWindowRect(window, out); }
    bool GetFrameRect(HWND window, RECT* out) override
    {
        RECT frame{};
        if (window && SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame))) {
            *out = frame;
            return true;
        }
        return GetWindowRect(window, out);
    }
    bool MoveWindow(HWND window, const RECT& r) override
    {
        return ::MoveWindow(window, r.left, r.top, RectWidth(r), RectHeight(r), TRUE) != 0;
    }
    bool GetPlacement(HWND window, WINDOWPLACEMENT* out) override
    {
        out->length = sizeof *out;
        return window && GetWindowPlacement(window, out);
    }
    bool SetPlacement(HWND window, const WINDOWPLACEMENT& placement) override
    {
        return window && SetWindowPlacement(window, &placement);
    }
    bool IsToolWindow(HWND window) override
    {
        return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    }
    HMONITOR MonitorFromPoint(POINT pt) override { return ::MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST); }
    HMONITOR MonitorFromRect(const RECT& rect) override { return ::MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST); }
    bool ReadMonitorInfo(HMONITOR monitor, MONITORINFO* out) override
    {
        out->cbSize = sizeof *out;
        return monitor && GetMonitorInfoW(monitor, out);
    }
    bool GetZOrderDistance(HWND first, HWND second, int* out) override { return ZOrderDistance(first, second, out); }
    bool PartnerOverlaps(HWND window, HWND partner) override
    {
        const DWORD pid = ProcessOf(partner);
        RECT frame{};
        if (!pid || !GetFrameRect(window, &frame))
            return false;
        std::vector<RECT> frames;
        RECT r{};
        for (const TopLevelEntry& e : TopLevelWindows()) {
            if (!e.visible || e.processId != pid)
                continue;
            if (GetFrameRect(e.window, &r))
                frames.push_back(r);
            for (HWND child = GetWindow(e.window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                if (IsWindowVisible(child) && GetFrameRect(child, &r))
                    frames.push_back(r);
        }
        return AnyFrameOverlaps(frame, frames);
    }
    void SetZOrderBehind(HWND window, HWND insertAfter, bool activate) override
    {
        ::SetZOrderBehind(window, insertAfter, activate);
    }
    void CancelWaitingRestack() override { ::CancelWaitingRestack(); }
};

// A restack of a window that the user drags waits for the drag to end: one per
// thread, a later request taking its place. The timer belongs to the thread
// that asked, which retrieves its messages as a layout's host does: dispatched,
// a tick calls its procedure; retrieved only, the host's retrieval hook hands
// the tick to ServeWaitingRestack.
struct WaitingRestack
{
    HWND window = nullptr;
    HWND insertAfter = nullptr;
    bool activate = false;
    UINT_PTR timer = 0;
};
thread_local WaitingRestack t_waitingRestack;

// How often a waiting restack looks whether the drag has ended: soon enough
// after the drop that the user sees no delay, rarely enough to cost nothing.
constexpr UINT kDragEndPollMs = 50;

void CALLBACK RestackOnceDragEnds(HWND, UINT, UINT_PTR timer, DWORD)
{
    const WaitingRestack waiting = t_waitingRestack;
    if (timer != waiting.timer)
        return;  // posted before its timer was killed
    if (IsWindow(waiting.window) && InMoveSizeLoop(GetWindowThreadProcessId(waiting.window, nullptr)))
        return;
    ::CancelWaitingRestack();
    if (IsWindow(waiting.window))
        ::SetZOrderBehind(waiting.window, waiting.insertAfter, waiting.activate);
}

}  // namespace

WindowSystem& Win32Windows()
{
    static Win32WindowSystem windows;
    return windows;
}

bool GetFrameRect(HWND window, RECT* out) { return GetFrameRect(Win32Windows(), window, out); }
bool WindowRectForFrame(HWND window, const RECT& frame, RECT* out)
{
    return WindowRectForFrame(Win32Windows(), window, frame, out);
}
void MoveWindowFrame(HWND window, const RECT& target) { MoveWindowFrame(Win32Windows(), window, target); }
void MoveWindowFrame(HWND window, long left, long top, long width, long height)
{
    MoveWindowFrame(Win32Windows(), window, MakeRect(left, top, width, height));
}
bool FrameNearlyEquals(HWND window, const RECT& rect) { return FrameNearlyEquals(Win32Windows(), window, rect); }
bool IsSnapped(HWND window) { return IsSnapped(Win32Windows(), window); }
bool IsWindowNormalInPlace(HWND window) { return IsWindowNormalInPlace(Win32Windows(), window); }
bool IsWindowMinimized(HWND window) { return IsWindowMinimized(Win32Windows(), window); }
bool IsWindowMaximized(HWND window) { return IsWindowMaximized(Win32Windows(), window); }
bool ClampRectToWorkArea(RECT* rect, HMONITOR monitor) { return ClampRectToWorkArea(Win32Windows(), rect, monitor); }

bool ZOrderDistance(HWND first, HWND second, int* out)
{
    *out = 0;
    const DWORD a = ProcessOf(first);
    const DWORD b = ProcessOf(second);
    if (!a || !b)
        return false;
    return ZOrderDistanceOf(TopLevelWindows(), a, b, out);
}

HWND FindTopLevelWindowOfProcess(DWORD processId)
{
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (IsUnowned(w) && IsWindowVisible(w) && ProcessOf(w) == processId)
            return w;
    return nullptr;
}

HWND FindOwnTopLevelWindow()
{
    return FindTopLevelWindowOfProcess(GetCurrentProcessId());
}

bool InMoveSizeLoop(DWORD threadId)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return threadId && GetGUIThreadInfo(threadId, &info) && (info.flags & GUI_INMOVESIZE) != 0;
}

bool RestackWaiting()
{
    return t_waitingRestack.timer != 0;
}

void CancelWaitingRestack()
{
    if (t_waitingRestack.timer)
        KillTimer(nullptr, t_waitingRestack.timer);
    t_waitingRestack = WaitingRestack{};
}

void ServeWaitingRestack(const MSG& retrieved)
{
    if (retrieved.message == WM_TIMER && !retrieved.hwnd && t_waitingRestack.timer &&
        retrieved.wParam == t_waitingRestack.timer)
        RestackOnceDragEnds(nullptr, WM_TIMER, retrieved.wParam, 0);
}

void SetZOrderBehind(HWND window, HWND insertAfter, bool activate)
{
    CancelWaitingRestack();
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    // The user drags this window. Its thread keeps the drag's mouse capture in its
    // input state, which attaching and detaching would replace with a fresh one:
    // the window would stop following the mouse. And the drag's own steps may
    // bring the window to the top again. So the restack waits for the drop.
    const bool dragged = InMoveSizeLoop(windowThread);
    if (dragged) {
        if (const UINT_PTR timer = SetTimer(nullptr, 0, kDragEndPollMs, RestackOnceDragEnds)) {
            t_waitingRestack = WaitingRestack{window, insertAfter, activate, timer};
            return;
        }
    }
    const HWND foreground = GetForegroundWindow();
    const DWORD foregroundThread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    const bool attach = !dragged && windowThread && foregroundThread && windowThread != foregroundThread &&
                        AttachThreadInput(windowThread, foregroundThread, TRUE);
    UINT flags = SWP_NOSIZE | SWP_NOMOVE;
    if (!activate)
        flags |= SWP_NOACTIVATE;
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    SetWindowPos(window, insertAfter ? insertAfter : HWND_TOP, 0, 0, 0, 0, flags);
    if (attach)
        AttachThreadInput(windowThread, foregroundThread, FALSE);
}

void BringWindowToFront(HWND window)
{
    SetForegroundWindow(window);
    SetZOrderBehind(window, nullptr, true);
}

bool IsAnyMouseButtonDown()
{
    return KeyDown(VK_LBUTTON) || KeyDown(VK_RBUTTON) || KeyDown(VK_MBUTTON);
}

bool IsLeftButtonDown()
{
    return KeyDown(LeftButtonKey(GetSystemMetrics(SM_SWAPBUTTON) != 0));
}

CWnd* WindowObjectFromPoint(POINT pt)
{
    return CWnd::FromHandle(WindowFromPoint(pt));
}

static bool CursorOnWindow(HWND window)
{
    POINT pt{};
    if (!window || !GetCursorPos(&pt))
        return false;
    // Exactly this window: a press on one of its child windows does not count.
    CWnd* under = WindowObjectFromPoint(pt);
    return under && under->GetSafeHwnd() == window;
}

bool IsLeftButtonDownOnWindow(HWND window)
{
    return IsLeftButtonDown() && CursorOnWindow(window);
}

bool IsMouseDownOnWindow(HWND window)
{
    return IsAnyMouseButtonDown() && CursorOnWindow(window);
}
