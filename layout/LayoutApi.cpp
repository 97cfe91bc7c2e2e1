/*
 * Glues two windows from two other processes to an owner window on the calling thread. ApiStart
 * and LayoutStart first check the handles and end any layout this thread already runs. They then
 * test the pair with CheckGluePair, start the server's hooks, store both windows in LayoutState
 * and send each client a connect request. g_hostThread records which thread started the server,
 * and OtherThreadRuns makes Start and End refuse while another thread's server runs. ApiTable
 * bundles the three integer-returning entry points. Only ApiStart searches for an owner when none
 * is given and lays the pair out afterwards.
 */
#include "LayoutApi.h"

#include "LayoutServer.h"
#include "LayoutState.h"
#include "Win32Windows.h"

#include "ScopedHandle.h"

#include <atomic>

namespace {

// The thread whose layout runs: the hooks and the owner window are its own.
std::atomic<DWORD> g_hostThread{0};

// The 32-bit value is widened through uintptr_t, so 0 stays a null handle.
HWND ToWindow(uint32_t value)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

DWORD ProcessOf(HWND window)
{
    // pid starts at 0; CheckGluePair refuses a pair whose first window's process reads as 0.
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// A 64-bit hook module cannot load into a 32-bit process.
bool Is32BitProcess(DWORD pid)
{
    const ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    BOOL wow64 = FALSE;
    // IsWow64Process reports true for a 32-bit process on 64-bit Windows; a process that cannot be
    // opened is not counted as 32-bit here.
    return process && IsWow64Process(process.get(), &wow64) && wow64;
}

bool OtherThreadRuns()
{
    // True only while the server runs for a different thread; a stopped server, or one run by this
    // thread, lets the caller go on.
    return LayoutServer::Instance().IsRunning() && g_hostThread.load() != GetCurrentThreadId();
}

// Hooks on, windows stored, clients connected; false leaves nothing running.
bool StartServerAndClients(HWND owner, HWND first, HWND second)
{
    LayoutServer& server = LayoutServer::Instance();
    LayoutState& state = LayoutState::Instance();
    // Nothing is stored before the server has started, so a failed start changes no state.
    if (!server.Start(owner, first, second))
        return false;
    // Recorded right after the start, so OtherThreadRuns refuses every other thread from here on.
    g_hostThread.store(GetCurrentThreadId());
    state.SetWindow(1, first);
    state.SetWindow(2, second);
    // A client that does not answer would never follow: give up on the layout.
    if (!server.SendConnect(first) || !server.SendConnect(second)) {
        state.End();
        return false;
    }
    return true;
}

}  // namespace

int CheckGluePair(HWND owner, HWND first, HWND second)
{
    // Refused when any window is gone or the same window is given twice.
    if (!IsWindow(owner) || !IsWindow(first) || !IsWindow(second) || first == second)
        return kStartRefused;
    // The owner must be this thread's: the server's hooks only see this thread.
    if (GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId() || !IsProcessDPIAware())
        return kStartRefused;
    const DWORD a = ProcessOf(first);
    // With a == b both windows share one process, which can hold only one client; a == 0 means the
    // first window's process could not be read.
    const DWORD b = ProcessOf(second);
    // One layout client per process.
    if (!a || a == b || Is32BitProcess(a) || Is32BitProcess(b))
        return kStartRefused;
    return kStartOk;
}

int ApiIsRunning(int* running)
{
    // A null out-pointer returns 1 without writing; success returns 0.
    if (!running)
        return 1;
    *running = LayoutServer::Instance().IsRunning() ? 1 : 0;
    return 0;
}

int ApiStart(uint32_t ownerValue, uint32_t firstValue, uint32_t secondValue)
{
    HWND owner = ToWindow(ownerValue);
    const HWND first = ToWindow(firstValue);
    const HWND second = ToWindow(secondValue);
    // Checked before the owner search, so a missing window reports kStartNoWindow rather than
    // kStartNoOwner.
    if (!first || !second)
        return kStartNoWindow;
    if (!owner) {
        // A zero owner value asks for a top-level window of this process.
        owner = FindOwnTopLevelWindow();
        if (!owner)
            return kStartNoOwner;
    }
    // Another thread's layout is never ended here: the refusal comes before the End below.
    if (OtherThreadRuns())
        return kStartRefused;
    LayoutState& state = LayoutState::Instance();
    // A layout this thread already runs is ended first, so Start with a new pair replaces it, and
    // a refused pair then leaves nothing running.
    if (LayoutServer::Instance().IsRunning())
        state.End();
    if (CheckGluePair(owner, first, second) != kStartOk)
        return kStartRefused;
    if (!StartServerAndClients(owner, first, second))
        return kStartRefused;
    // Only ApiStart lays the pair out after starting; LayoutStart leaves the pair as the clients
    // connected it.
    state.Layout(true, LayoutSideBySide);
    return kStartOk;
}

int ApiEnd()
{
    if (OtherThreadRuns())
        return 1;
    // 1 when another thread runs the layout or End reports failure.
    return LayoutState::Instance().End() ? 0 : 1;
}

const ApiTable& ApiTable::Get()
{
    // Built once on first use; C++11 makes this static's initialisation thread-safe.
    static const ApiTable table{ApiIsRunning, ApiStart, ApiEnd};
    return table;
}

bool LayoutIsRunning()
{
    return LayoutServer::Instance().IsRunning();
}

bool LayoutStart(HWND owner, HWND first, HWND second)
{
    // Unlike ApiStart, a null owner is refused rather than searched for.
    if (!first || !second || !owner || OtherThreadRuns())
        return false;
    if (LayoutServer::Instance().IsRunning())
        LayoutState::Instance().End();
    return CheckGluePair(owner, first, second) == kStartOk && StartServerAndClients(owner, first, second);
}

bool LayoutEnd()
{
    return !OtherThreadRuns() && LayoutState::Instance().End();
}

bool LayoutIsAttached()
{
    // IsAttached is consulted only while the server runs.
    return LayoutIsRunning() && LayoutState::Instance().IsAttached();
}

void LayoutSetAttached(bool attached)
{
    // Neither the owning thread nor a running server is checked here.
    LayoutState::Instance().Layout(attached, LayoutSideBySide);
}
