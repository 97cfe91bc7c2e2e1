#include "qk_state.h"

#include "KPCCommandProcessor.h"
#include "qk_connection_.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace qk {
namespace {

// Other threads may look a state up (to be refused), so the set has a lock;
// everything else about a state is touched only by its own thread.
std::mutex g_liveLock;
std::set<qk_state*>& LiveStates()
{
    static std::set<qk_state*> states;
    return states;
}

bool IsLive(qk_state* state)
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    return LiveStates().count(state) != 0;
}

// The owner is read under the lock too: once out of the set the state may be
// freed by its own thread at any moment.
bool IsLiveOnThisThread(qk_state* state)
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    return LiveStates().count(state) != 0 && state->ownerThread == GetCurrentThreadId();
}

// A deleted state is freed once nothing holds it: no entry on the stack, no pin.
bool Unheld(const qk_state* state)
{
    return state->dead && state->depth == 0 && state->pins == 0;
}

// States whose delete was asked for inside a callback with no export below it:
// their processor is on the stack, so they are freed from the thread's next
// message retrieval instead, through a message-only window of this thread.
constexpr UINT kReapMessage = WM_APP + 0x51;

// The class is registered by the module that holds this code: a program that
// links the bridge and also loads the DLL must not share one class between them.
HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}
thread_local HWND t_reaper = nullptr;
thread_local std::vector<qk_state*>* t_pending = nullptr;

LRESULT CALLBACK ReaperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != kReapMessage)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    std::vector<qk_state*> pending;
    if (t_pending)
        pending.swap(*t_pending);
    for (qk_state* state : pending) {
        // Still on the stack or pinned: whatever leaves last takes care of it.
        if (IsLive(state) && Unheld(state))
            DestroyState(state);
    }
    if (t_pending && t_pending->empty() && t_reaper) {
        DestroyWindow(t_reaper);
        t_reaper = nullptr;
    }
    return 0;
}

void ScheduleDestroy(qk_state* state)
{
    static const wchar_t* kClass = L"qorviWrapperReaper";
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = ReaperProc;
        wc.hInstance = ThisModule();
        wc.lpszClassName = kClass;
        RegisterClassExW(&wc);
    });
    if (!t_pending)
        t_pending = new std::vector<qk_state*>;
    if (!t_reaper)
        t_reaper = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(),
                                   nullptr);
    t_pending->push_back(state);
    if (t_reaper)
        PostMessageW(t_reaper, kReapMessage, 0, 0);
}

} // namespace

bool IsLiveState(qk_state* state)
{
    return IsLive(state);
}

bool LinkedPeer(qk_state* state, HWND& window, PeerProcessRef& process)
{
    StateEntry entry(state, StateEntry::Export);
    if (!entry.Usable())
        return false;
    auto* processor = dynamic_cast<KPCCommandProcessor*>(state->connection->GetCommandProcessor());
    const HWND peer = processor ? processor->GetPeerWnd() : nullptr;
    if (!peer || !IsWindow(peer))
        return false;
    window = peer;
    process = processor->GetPeerProcess();
    return true;
}

void RegisterState(qk_state* state)
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    LiveStates().insert(state);
}

void DestroyState(qk_state* state)
{
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        if (LiveStates().erase(state) == 0)
            return;
    }
    // Out of the live set first: whatever the teardown still delivers finds no state.
    state->dead = true;
    delete state->connection;
    delete state;
}

StateEntry::StateEntry(qk_state* state, Kind kind) : m_state(nullptr), m_kind(kind)
{
    if (!state || !IsLiveOnThisThread(state))
        return;
    m_state = state;
    ++m_state->depth;
    if (m_kind == Callback)
        ++m_state->callbackDepth;
}

StateEntry::~StateEntry()
{
    if (!m_state)
        return;
    --m_state->depth;
    if (m_kind == Callback)
        --m_state->callbackDepth;
    if (!Unheld(m_state))
        return;
    // An export that leaves last has nothing of the state below it; a callback
    // still has its processor below, so the free waits for the message loop.
    if (m_kind == Export)
        DestroyState(m_state);
    else
        ScheduleDestroy(m_state);
}

bool StatePin::Hold(qk_state* state)
{
    Release();
    if (!state || !IsLiveOnThisThread(state))
        return false;
    m_state = state;
    ++m_state->pins;
    return true;
}

void StatePin::Release()
{
    qk_state* state = std::exchange(m_state, nullptr);
    if (!state)
        return;
    --state->pins;
    // With no entry left, no processor of the state is on the stack either.
    if (Unheld(state))
        DestroyState(state);
}

} // namespace qk
