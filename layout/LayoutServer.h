#pragma once
// The host side of the hooks: one local hook set on the host thread that
// receives the clients' reports, and one remote set per glued window's thread
// that brings the layout client to life there.
#include "LayoutHost.h"
#include "WindowsHook.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

class LayoutServer final : public LayoutHost
{
public:
    class MonitorToRectMap
    {
    public:
        virtual ~MonitorToRectMap() = default;
        void SetPosition(uint32_t monitor, int32_t x, int32_t y) { m_positions[monitor] = {x, y}; }
        void SetSize(uint32_t monitor, int32_t cx, int32_t cy) { m_sizes[monitor] = {cx, cy}; }
        bool Lookup(uint32_t monitor, RECT* out) const;
        void Erase(uint32_t monitor);
        void Clear();

    private:
        std::map<uint32_t, std::pair<int32_t, int32_t>> m_positions;
        std::map<uint32_t, std::pair<int32_t, int32_t>> m_sizes;
    };

    // The hooks hand the clients' reports to the given receiver.
    explicit LayoutServer(LayoutReports& reports) : m_reports(reports) {}
    ~LayoutServer() override = default;
    LayoutServer(const LayoutServer&) = delete;
    LayoutServer& operator=(const LayoutServer&) = delete;

    // The process's object, handed the process's pair layout (LayoutInstances.cpp).
    static LayoutServer& Instance();

    bool Start(HWND owner, HWND windowA, HWND windowB);
    bool Stop() override;
    bool IsRunning() override { return m_localHookServer.IsRunning(); }
    HWND OwnerWindow() override { return m_owner; }
    std::wstring GetLastErrorText() const { return m_lastError; }

    bool SendConnect(HWND window);
    bool SendDisconnect(HWND window) override;
    void PostReport(HWND window, int code) override;
    bool SendMoveSize(HWND window, const RECT& rect) override;
    void SendPairState(HWND window, bool maximized) override;
    bool SendSuspend(HWND window) override;
    bool SendResume(HWND window) override;
    bool GetClientMonitorRect(HWND window, HMONITOR monitor, RECT* out) override;
    void StoreMonitorReply(const MSG& msg);
    void PostClose(HWND window);
    void Reset();

    // The host thread's hook procedures unpack each message and hand it here: a
    // message a window of the thread has handled, and a retrieved one.
    void OnHandledMessage(const MSG& msg);
    void OnRetrievedMessage(const MSG& msg);

private:
    LayoutReports& m_reports;
    HWND m_owner = nullptr;
    MonitorToRectMap m_monitors;
    std::wstring m_lastError;
    // Destroyed in reverse: the remote sets first, the host's own set last.
    LocalHook m_localHookServer;
    RemoteThreadHook m_remoteThreadHookClient1;
    RemoteThreadHook m_remoteThreadHookClient2;
    // The monitor a request waits for; replies for any other are dropped.
    bool m_monitorPending = false;
    uint32_t m_pendingMonitor = 0;
};

LRESULT CALLBACK ServerCallWndProcRetHook(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ServerGetMessageHook(int code, WPARAM wParam, LPARAM lParam);

// Waits until the window's thread has handled everything sent to it before,
// hooks included, serving what it sends back meanwhile. Some window managers
// return a send before the receiver's return hooks have run.
bool SyncWithWindowThread(HWND window);

// Serves only messages sent to this thread until done or the time is up.
void ServeSentMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs);
// How long a reply expected from a client's return hook is waited for.
constexpr DWORD kLateReplyMs = 100;
