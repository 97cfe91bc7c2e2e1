/*
 * Runs the host side of a glued pair. Start installs hooks on the host thread and on the thread of
 * each client window. The host-thread hooks pass handled system messages and retrieved function
 * messages to the LayoutReports the server was given, and keep monitor replies here. Monitor
 * rectangles are asked of a client one at a time: a request marks the monitor as pending, the
 * reply hook fills in its position and size, and the asking call reads them and clears them. Stop
 * removes the client hooks before the host's own and clears the owner only when all of them came
 * off.
 */
#include "LayoutServer.h"

#include "LayoutClient.h"
#include "LayoutMessages.h"
#include "Win32Windows.h"
#include "WindowGeometry.h"

bool LayoutServer::MonitorToRectMap::Lookup(uint32_t monitor, RECT* out) const
{
    // Both halves are needed: a monitor with only its position or only its size reported counts as
    // not found. Example: position (-1920, 0) with size (1920, 1080) gives the rectangle -1920, 0,
    // 0, 1080.
    const auto pos = m_positions.find(monitor);
    const auto size = m_sizes.find(monitor);
    if (pos == m_positions.end() || size == m_sizes.end())
        return false;
    *out = RECT{pos->second.first, pos->second.second, pos->second.first + size->second.first,
                pos->second.second + size->second.second};
    return true;
}

void LayoutServer::MonitorToRectMap::Erase(uint32_t monitor)
{
    m_positions.erase(monitor);
    m_sizes.erase(monitor);
}

void LayoutServer::MonitorToRectMap::Clear()
{
    m_positions.clear();
    m_sizes.clear();
}

// Waits only for sent messages. MsgWaitForMultipleObjectsEx wakes on QS_SENDMESSAGE, and
// PeekMessageW with PM_QS_SENDMESSAGE dispatches messages sent from other threads while leaving
// posted ones queued. done is checked before each wait, so a condition that is already true
// returns at once.
void ServeSentMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction keeps elapsed right across a GetTickCount wraparound. Since elapsed
        // is below timeoutMs past the check, the remaining wait cannot underflow.
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return;
        MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs - elapsed, QS_SENDMESSAGE, 0);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

bool SyncWithWindowThread(HWND window)
{
    DWORD_PTR result = 0;
    // Sends the do-nothing WM_NULL under the same bound. The result is false for a null window, a
    // hung thread or a timeout.
    return window && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, LayoutSendTimeoutMs(),
                                         &result) != 0;
}

bool LayoutServer::Start(HWND owner, HWND windowA, HWND windowB)
{
    m_lastError.clear();
    // Starting twice is refused without touching the hooks already in place.
    if (IsRunning()) {
        m_lastError = L"Already running\n";
        return false;
    }
    if (!owner || !windowA || !windowB) {
        m_lastError = L"Wrong args\n";
        return false;
    }
    // Monitor replies left from an earlier run are cleared before the owner is set.
    m_monitors.Clear();
    m_owner = owner;
    m_localHookServer.SetCallWndProcRetProc(ServerCallWndProcRetHook);
    m_localHookServer.SetGetMessageProc(ServerGetMessageHook);
    // The host-thread hooks go in first. Each later failure stops the hooks already started before
    // returning false.
    if (!m_localHookServer.Start()) {
        m_lastError += L"Cannot start LocalHookServer: " + m_localHookServer.GetLastErrorText();
        return false;
    }
    m_remoteThreadHookClient1.SetCallWndProcRetProc(ClientConnectHook);
    // Each client hook goes on the thread that owns that window, as GetWindowThreadProcessId
    // reports it.
    if (!m_remoteThreadHookClient1.Start(GetWindowThreadProcessId(windowA, nullptr))) {
        m_lastError += L"Cannot start RemoteThreadHookClient1: " + m_remoteThreadHookClient1.GetLastErrorText();
        m_localHookServer.Stop();
        return false;
    }
    m_remoteThreadHookClient2.SetCallWndProcRetProc(ClientConnectHook);
    if (!m_remoteThreadHookClient2.Start(GetWindowThreadProcessId(windowB, nullptr))) {
        m_lastError += L"Cannot start RemoteThreadHookClient2: " + m_remoteThreadHookClient2.GetLastErrorText();
        m_remoteThreadHookClient1.Stop();
        m_localHookServer.Stop();
        return false;
    }
    return true;
}

bool LayoutServer::Stop()
{
    m_lastError.clear();
    if (!IsRunning()) {
        m_lastError = L"Not running\n";
        return false;
    }
    // A failure to remove one client hook does not keep the others from being removed; the errors
    // pile up in m_lastError.
    bool ok = true;
    m_remoteThreadHookClient1.SetCallWndProcRetProc(nullptr);
    if (!m_remoteThreadHookClient1.Stop()) {
        m_lastError += L"Cannot end RemoteThreadHookClient1: " + m_remoteThreadHookClient1.GetLastErrorText();
        ok = false;
    }
    m_remoteThreadHookClient2.SetCallWndProcRetProc(nullptr);
    if (!m_remoteThreadHookClient2.Stop()) {
        m_lastError += L"Cannot end RemoteThreadHookClient2: " + m_remoteThreadHookClient2.GetLastErrorText();
        ok = false;
    }
    m_localHookServer.SetCallWndProcRetProc(nullptr);
    m_localHookServer.SetGetMessageProc(nullptr);
    if (!m_localHookServer.Stop()) {
        m_lastError += L"Cannot end LocalHookServer: " + m_localHookServer.GetLastErrorText();
        return false;
    }
    if (!ok)
        return false;
    // The owner and monitor replies are cleared only when every hook came off, so a partly failed
    // Stop keeps the server's state.
    Reset();
    return true;
}

bool LayoutServer::SendConnect(HWND window)
{
    // Without an owner window nothing is sent and the call counts as done; SendDisconnect does the
    // same.
    if (!m_owner)
        return true;
    // The client reports its DPI awareness from its return hook: make sure
    // that report has been served before the caller looks for it.
    return ::SendConnect(window, m_owner) && SyncWithWindowThread(window);
}

bool LayoutServer::SendDisconnect(HWND window)
{
    if (!m_owner)
        return true;
    return ::SendDisconnect(window);
}

void LayoutServer::PostReport(HWND window, int code)
{
    if (m_owner)
        PostFunctionMessage(m_owner, reinterpret_cast<LPARAM>(window), code, 0);
}

bool LayoutServer::SendMoveSize(HWND window, const RECT& rect)
{
    LPARAM packed = 0;
    // The point and the size are packed here only to check that both fit. This way a client never
    // gets a move whose resize would then be refused.
    if (!m_owner || !PackPoint(POINT{rect.left, rect.top}, &packed) || !PackSize(RectSize(rect), &packed))
        return false;
    // The client moves its window in its return hook.
    return SendMoveTo(window, POINT{rect.left, rect.top}) && SendResizeTo(window, RectSize(rect)) &&
           SyncWithWindowThread(window);
}

void LayoutServer::SendPairState(HWND window, bool maximized)
{
    if (!m_owner)
        return;
    // The pair state sends give no result back, so a send that times out is simply dropped.
    if (maximized)
        SendPairMaximized(window);
    else
        SendPairNormal(window);
}

bool LayoutServer::SendSuspend(HWND window)
{
    return SendSuspendNotify(window);
}

bool LayoutServer::SendResume(HWND window)
{
    return SendResumeNotify(window);
}

bool LayoutServer::GetClientMonitorRect(HWND window, HMONITOR monitor, RECT* out)
{
    if (!m_owner)
        return false;
    // The handle is cut to 32 bits to ride in wParam, and the same value is matched when replies
    // arrive.
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(monitor));
    // Any stale entry for this monitor is erased first, so only an answer to this request can be
    // found.
    m_monitors.Erase(value);
    m_pendingMonitor = value;
    m_monitorPending = true;
    RECT found{};
    // The wait for late replies happens only when all three sends were answered and the rectangle
    // is still incomplete. Any failed send skips the wait.
    if (SendMonitorPosRequest(window, value) && SendMonitorSizeRequest(window, value) &&
        SyncWithWindowThread(window) && !m_monitors.Lookup(value, &found)) {
        // A reply may still be on its way from the client's return hook.
        ServeSentMessagesUntil([&] { return m_monitors.Lookup(value, &found); }, kLateReplyMs);
    }
    // From here on StoreMonitorReply ignores replies. The entry is erased after reading, so the
    // next request starts empty.
    m_monitorPending = false;
    const bool answered = m_monitors.Lookup(value, out);
    m_monitors.Erase(value);
    return answered;
}

void LayoutServer::StoreMonitorReply(const MSG& msg)
{
    const uint32_t value = static_cast<uint32_t>(msg.wParam);
    // A reply counts only if it was sent to the owner window for the monitor being asked about.
    // Anything else, including a reply after the request ended, is dropped.
    if (!m_monitorPending || value != m_pendingMonitor || msg.hwnd != m_owner)
        return;
    const POINT pair = UnpackPoint(msg.lParam);
    const int kind = MonitorMessageKind(msg);
    // Both reply kinds carry a packed pair: x and y for a position, width and height for a size.
    if (kind == kMonitorPosReply)
        m_monitors.SetPosition(value, pair.x, pair.y);
    else if (kind == kMonitorSizeReply)
        m_monitors.SetSize(value, pair.x, pair.y);
}

void LayoutServer::OnHandledMessage(const MSG& msg)
{
    if (IsSystemMessage(msg.message))
        m_reports.OnSystemMessage(msg);
    else if (IsLayoutMonitorMessage(msg.message))
        StoreMonitorReply(msg);
}

void LayoutServer::OnRetrievedMessage(const MSG& msg)
{
    if (IsFunctionMessage(msg.message))
        m_reports.OnFunctionMessage(msg);
    else
        ServeWaitingRestack(msg);  // the host may retrieve without dispatching
}

// Posted rather than sent, so a busy or hung window cannot block the caller.
void LayoutServer::PostClose(HWND window)
{
    PostMessageW(window, WM_CLOSE, 0, 0);
}

void LayoutServer::Reset()
{
    m_owner = nullptr;
    m_monitors.Clear();
}

LRESULT CALLBACK ServerCallWndProcRetHook(int code, WPARAM wParam, LPARAM lParam)
{
    // Nothing may leave a hook procedure: it would end the process.
    try {
        // The hook's CWPRETSTRUCT is copied into a MSG, so the server takes handled and retrieved
        // messages in the same form.
        if (code >= 0 && code != HC_NOREMOVE && lParam) {
            const CWPRETSTRUCT* ret = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
            MSG msg{};
            msg.hwnd = ret->hwnd;
            msg.message = ret->message;
            msg.wParam = ret->wParam;
            msg.lParam = ret->lParam;
            LayoutServer::Instance().OnHandledMessage(msg);
        }
    } catch (...) {
    }
    // CallNextHookEx is reached whether or not the server threw, so later hooks in the chain still
    // run.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ServerGetMessageHook(int code, WPARAM wParam, LPARAM lParam)
{
    try {
        // Only a removed message: a peeked one is shown again when it is removed.
        if (code >= 0 && code != HC_NOREMOVE && wParam == PM_REMOVE && lParam)
            LayoutServer::Instance().OnRetrievedMessage(*reinterpret_cast<const MSG*>(lParam));
    } catch (...) {
    }
    // As in the return hook, the chain goes on after any exception has been swallowed.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
