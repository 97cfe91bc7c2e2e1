#pragma once
// Made-up windows, monitors and a recording host for the layout rules. Each
// window belongs to a process of its own; the z-order is a list from the top.
#include "LayoutHost.h"
#include "WindowGeometry.h"
#include "WindowSystem.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace layouttest {

inline HWND H(uintptr_t n)
{
    return reinterpret_cast<HWND>(n);
}

// Arbitrary distinct values; only kA and kB have names in the logs, every other handle logs as
// "?".
const HWND kA = H(0x100);
const HWND kB = H(0x200);
const HWND kOther = H(0x300);
const HWND kOwner = H(0x900);

inline std::string Str(const RECT& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
    return text;
}

struct FakeWindow
{
    RECT rect{};
    // Invisible borders: frame = rect shrunk by these on left, right and bottom.
    long border = 0;
    UINT show = SW_SHOWNORMAL;
    // Snapped: the placement keeps this normal position instead of the current rectangle.
    bool snapped = false;
    RECT normal{};
    bool tool = false;
};

class FakeWindows : public WindowSystem
{
public:
    struct Monitor
    {
        RECT monitor;
        RECT work;
    };

    // One 1024x768 monitor whose work area leaves 40 pixels at the bottom.
    FakeWindows() { monitors.push_back(Monitor{RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 728}}); }

    void Add(HWND h, RECT rect, long border = 0)
    {
        FakeWindow w;
        w.rect = rect;
        w.border = border;
        // New windows go to the bottom of the z-order; adding a handle already present replaces
        // its window and lists it a second time.
        windows[h] = w;
        zOrder.push_back(h);
    }
    RECT Frame(HWND h)
    {
        RECT r{};
        GetFrameRect(h, &r);
        return r;
    }

    bool IsWindow(HWND h) override { return windows.count(h) != 0; }
    bool GetWindowRect(HWND h, RECT* out) override
    {
        if (!IsWindow(h))
            return false;
        *out = windows[h].rect;
        return true;
    }
    bool GetFrameRect(HWND h, RECT* out) override
    {
        if (!IsWindow(h))
            return false;
        // Example: rect 100,0,500,300 with border 7 gives frame 107,0,493,293; the top is never
        // shrunk.
        const FakeWindow& w = windows[h];
        *out = RECT{w.rect.left + w.border, w.rect.top, w.rect.right - w.border, w.rect.bottom - w.border};
        return true;
    }
    bool MoveWindow(HWND h, const RECT& r) override
    {
        if (!IsWindow(h))
            return false;
        windows[h].rect = r;
        log.push_back("move " + Name(h) + " " + Str(r));
        ++moves;
        return true;
    }
    bool GetPlacement(HWND h, WINDOWPLACEMENT* out) override
    {
        if (!IsWindow(h))
            return false;
        const FakeWindow& w = windows[h];
        out->showCmd = w.show;
        // A snapped window reports its remembered normal position, not its current rectangle.
        RECT normal = w.snapped ? w.normal : w.rect;
        if (!w.tool)  // workspace coordinates
            OffsetRect(&normal, -(Mon(w.rect).work.left - Mon(w.rect).monitor.left),
                       -(Mon(w.rect).work.top - Mon(w.rect).monitor.top));
        // Non-tool windows are shifted by the work area's offset from the monitor, e.g. a work
        // area starting 40 pixels right of the monitor's left moves the position 40 left.
        out->rcNormalPosition = normal;
        return true;
    }
    bool SetPlacement(HWND h, const WINDOWPLACEMENT& wp) override
    {
        // With placementWorks false every call fails, and nothing is logged.
        if (!IsWindow(h) || !placementWorks)
            return false;
        FakeWindow& w = windows[h];
        // SW_MINIMIZE is stored as SW_SHOWMINIMIZED, the state a minimised window reports.
        w.show = wp.showCmd == SW_MINIMIZE ? SW_SHOWMINIMIZED : wp.showCmd;
        log.push_back("show " + Name(h) + " " + std::to_string(w.show));
        return true;
    }
    bool IsToolWindow(HWND h) override { return IsWindow(h) && windows[h].tool; }
    HMONITOR MonitorFromPoint(POINT pt) override
    {
        // Handles are index plus one, so none is null; a point on no monitor falls back to the
        // first.
        for (size_t i = 0; i < monitors.size(); ++i)
            if (PtInRect(&monitors[i].monitor, pt))
                return reinterpret_cast<HMONITOR>(i + 1);
        return reinterpret_cast<HMONITOR>(1);
    }
    HMONITOR MonitorFromRect(const RECT& r) override { return MonitorFromPoint(RectCenter(r)); }
    bool ReadMonitorInfo(HMONITOR m, MONITORINFO* out) override
    {
        const size_t i = reinterpret_cast<uintptr_t>(m);
        // Handle 0 or one beyond the list is rejected.
        if (i < 1 || i > monitors.size())
            return false;
        out->rcMonitor = monitors[i - 1].monitor;
        out->rcWork = monitors[i - 1].work;
        return true;
    }
    bool GetZOrderDistance(HWND first, HWND second, int* out) override
    {
        const auto a = std::find(zOrder.begin(), zOrder.end(), first);
        const auto b = std::find(zOrder.begin(), zOrder.end(), second);
        // The distance counts positions from first to second, positive when second lies below;
        // with zOrder A,B it is 1 for (A,B) and -1 for (B,A).
        if (a == zOrder.end() || b == zOrder.end())
            return false;
        *out = static_cast<int>(b - a);
        return true;
    }
    // The overlaps field answers for every pair.
    bool PartnerOverlaps(HWND, HWND) override { return overlaps; }
    void SetZOrderBehind(HWND h, HWND after, bool) override
    {
        // Removed first so the window is listed once; a null `after`, or one not in the list, puts
        // it on top.
        zOrder.erase(std::remove(zOrder.begin(), zOrder.end(), h), zOrder.end());
        auto at = after ? std::find(zOrder.begin(), zOrder.end(), after) : zOrder.end();
        zOrder.insert(after && at != zOrder.end() ? at + 1 : zOrder.begin(), h);
        log.push_back("z " + Name(h) + (after ? " behind " + Name(after) : " top"));
        ++zChanges;
    }
    void CancelWaitingRestack() override { log.push_back("z waiting dropped"); }

    std::string Name(HWND h) const { return h == kA ? "A" : h == kB ? "B" : "?"; }
    const Monitor& Mon(const RECT& r)
    {
        return monitors[reinterpret_cast<uintptr_t>(MonitorFromRect(r)) - 1];
    }

    std::map<HWND, FakeWindow> windows;
    std::vector<Monitor> monitors;
    std::vector<HWND> zOrder;
    bool overlaps = false;
    bool placementWorks = true;
    // Counts MoveWindow calls only; rectangles written by FakeHost's SendMoveSize are not counted.
    int moves = 0;
    int zChanges = 0;
    std::vector<std::string> log;
};

// Records every send; moves sent as system messages 8 and 9 land unscaled.
class FakeHost : public LayoutHost
{
public:
    explicit FakeHost(FakeWindows& windows) : m_windows(windows) {}

    bool IsRunning() override { return running; }
    // kOwner only while running, null after Stop.
    HWND OwnerWindow() override { return running ? kOwner : nullptr; }
    bool Stop() override
    {
        log.push_back("stop");
        // Returns whether it was running, so a second Stop returns false; each call is logged.
        const bool was = running;
        running = false;
        return was;
    }
    bool SendSuspend(HWND h) override
    {
        Note("4 " + m_windows.Name(h));
        // The hung client's sends report failure, though they are still logged.
        return h != hung;
    }
    bool SendResume(HWND h) override
    {
        Note("5 " + m_windows.Name(h));
        if (onResume)
            onResume(h);
        return h != hung;
    }
    bool SendMoveSize(HWND h, const RECT& r) override
    {
        Note("8/9 " + m_windows.Name(h) + " " + Str(r));
        // The rectangle lands as sent, unscaled and without adding to moves.
        m_windows.windows[h].rect = r;
        return true;
    }
    // Code 6 for maximised, 7 otherwise.
    void SendPairState(HWND h, bool maximized) override { Note((maximized ? "6 " : "7 ") + m_windows.Name(h)); }
    bool SendDisconnect(HWND h) override
    {
        Note("2 " + m_windows.Name(h));
        return true;
    }
    void PostReport(HWND h, int code) override
    {
        Note("post " + std::to_string(code) + " " + m_windows.Name(h));
        reports.push_back(std::make_pair(h, code));
    }
    bool GetClientMonitorRect(HWND, HMONITOR m, RECT* out) override
    {
        // Keyed by the HMONITOR value, i.e. monitor index plus one; a monitor with no entry fails.
        auto it = clientMonitors.find(reinterpret_cast<uintptr_t>(m));
        if (it == clientMonitors.end())
            return false;
        *out = it->second;
        return true;
    }
    void Note(const std::string& what)
    {
        log.push_back(what);
        // Written to both logs so the windows' log shows sends interleaved with moves and
        // restacks.
        m_windows.log.push_back(what);
    }

    bool running = true;
    HWND hung = nullptr;  // a client that answers nothing
    // Runs as a client handles system message 5: what happens to its window
    // while it is still silent.
    std::function<void(HWND)> onResume;
    std::vector<std::pair<HWND, int>> reports;  // posted as a client would
    std::map<uintptr_t, RECT> clientMonitors;
    std::vector<std::string> log;

private:
    // Held by reference: the FakeWindows must outlive the host.
    FakeWindows& m_windows;
};

}  // namespace layouttest
