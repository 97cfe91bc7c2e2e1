/*
 * Routes the messages of hidden KPCWnd windows to each window's IKPCWndMsgCallback. Create
 * registers one window class per module copy, makes the window and records it in a process-wide
 * map from handle to KPCWnd. Destroy takes it out of that map before destroying the window.
 * WndProc passes each message to DispatchWindowMessage, which finds the window under the map's
 * lock and sends the two private numeric ranges to OnUserMsg or OnUserMsg_CommandInternal and the
 * registered messages through a lookup table. Any other message, or any window not in the map,
 * falls back to DefWindowProcW.
 */
#include "KPCWnd.h"

#include <cstdio>
#include <map>
#include <mutex>

// Processes that register the same string get the same number, so windows in different processes
// can exchange these messages.
const UINT g_uMsgFindTargetApp = RegisterWindowMessageW(L"Tolvarn_Custom_Message_FindTargetApp");
const UINT g_uMsgFindTargetAppReply = RegisterWindowMessageW(L"Tolvarn_Custom_Message_FindTargetApp_Reply");
const UINT g_uMsgConnect = RegisterWindowMessageW(L"Tolvarn_Custom_Message_Connect");
const UINT g_uMsgDisconnect = RegisterWindowMessageW(L"Tolvarn_Custom_Message_Disconnect");
const UINT g_uMsgCommand = RegisterWindowMessageW(L"Tolvarn_Custom_Message_Command");
const UINT g_uMsgCommandAsync = RegisterWindowMessageW(L"Tolvarn_Custom_Message_Command_Async");
const UINT g_uMsgCommandAsyncLcfs = RegisterWindowMessageW(L"Tolvarn_Custom_Message_Command_AsyncLcfs");
const UINT g_uMsgNotifyAsyncResult = RegisterWindowMessageW(L"Tolvarn_Custom_Message_Notify_Async_Result");

namespace {

// Its address makes the class name unique to this copy of the module.
int s_classNameSeed = 0;
// Set only by a successful registration; while it stays 0, every Create tries to register again.
ATOM s_classAtom = 0;

// Handle -> window of every live KPCWnd of the process; windows of several threads share it.
struct WndRegistry
{
    WndRegistry() { InitializeCriticalSection(&lock); }
    ~WndRegistry() { DeleteCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::map<uint64_t, KPCWnd*> windows;
};

WndRegistry& Registry()
{
    // A function-local static is built on the first call, so the map and its critical section
    // exist before any window is added.
    static WndRegistry registry;
    return registry;
}

struct RegistryLock
{
    RegistryLock() { EnterCriticalSection(&Registry().lock); }
    ~RegistryLock() { LeaveCriticalSection(&Registry().lock); }
};

uint64_t Key(HWND hWnd)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hWnd));
}

typedef LRESULT (*EntryFn)(KPCWnd* wnd, WPARAM wParam, LPARAM lParam);

// wParam carries the broadcasting window's handle, which is compared with this window's own.
LRESULT OnFindTargetApp(KPCWnd* wnd, WPARAM wParam, LPARAM lParam)
{
    // A window ignores its own discovery broadcast.
    if (reinterpret_cast<HWND>(wParam) != wnd->m_hWnd)
        wnd->m_pCallback->OnReceiveWndMsg_FindTargetApp(wParam, lParam);
    return 0;
}
LRESULT OnFindTargetAppReply(KPCWnd* wnd, WPARAM wParam, LPARAM lParam)
{
    return wnd->m_pCallback->OnReceiveWndMsg_FindTargetAppReply(wParam, lParam) ? 1 : 0;
}
LRESULT OnConnect(KPCWnd* wnd, WPARAM wParam, LPARAM lParam)
{
    return wnd->m_pCallback->OnReceiveWndMsg_Connect(wParam, lParam) ? 1 : 0;
}
LRESULT OnDisconnect(KPCWnd* wnd, WPARAM wParam, LPARAM lParam)
{
    return wnd->m_pCallback->OnReceiveWndMsg_Disconnect(wParam, lParam) ? 1 : 0;
}
LRESULT OnCommand(KPCWnd* wnd, WPARAM wParam, LPARAM lParam)
{
    return wnd->m_pCallback->OnReceiveWndMsg_Command(wParam, lParam);
}
LRESULT OnCommandAsync(KPCWnd* wnd, WPARAM wParam, LPARAM lParam)
{
    return wnd->m_pCallback->OnReceiveWndMsg_CommandAsync(wParam, lParam) ? 1 : 0;
}
LRESULT OnCommandAsyncLcfs(KPCWnd* wnd, WPARAM wParam, LPARAM lParam)
{
    return wnd->m_pCallback->OnReceiveWndMsg_CommandAsyncLcfs(wParam, lParam) ? 1 : 0;
}
LRESULT OnNotifyAsyncResult(KPCWnd* wnd, WPARAM wParam, LPARAM lParam)
{
    wnd->m_pCallback->OnReceiveWndMsg_NotifyAsyncResult(wParam, lParam);
    return 0;
}

// The table is built on the first dispatch. Registered numbers lie from 0xC000 upward, so they
// never collide with the private ranges that are tested first.
const std::map<UINT, EntryFn>& DispatchTable()
{
    static const std::map<UINT, EntryFn> table = [] {
        const std::pair<UINT, EntryFn> rows[] = {
            {g_uMsgFindTargetApp, OnFindTargetApp},
            {g_uMsgFindTargetAppReply, OnFindTargetAppReply},
            {g_uMsgConnect, OnConnect},
            {g_uMsgDisconnect, OnDisconnect},
            {g_uMsgCommand, OnCommand},
            {g_uMsgCommandAsync, OnCommandAsync},
            {g_uMsgCommandAsyncLcfs, OnCommandAsyncLcfs},
            {g_uMsgNotifyAsyncResult, OnNotifyAsyncResult},
        };
        std::map<UINT, EntryFn> m;
        for (const auto& row : rows) {
            // A failed registration gives 0 (WM_NULL): never route that.
            if (row.first != 0)
                m.emplace(row.first, row.second);
        }
        return m;
    }();
    return table;
}

} // namespace

KPCWnd::KPCWnd() : m_pCallback(nullptr), m_hWnd(nullptr) {}

KPCWnd::~KPCWnd()
{
    Destroy();
}

bool KPCWnd::Create(IKPCWndMsgCallback* callback)
{
    m_pCallback = callback;
    wchar_t className[64];
    // The suffix is the seed's address in 16 hex digits. For example, a seed at 0x7FF6A0001000
    // gives ..._KPCWnd_00007FF6A0001000, which is 51 characters and fits the 64-character buffer.
    swprintf(className, 64, L"Tolvarn_Custom_Window_Class_KPCWnd_%016llX",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&s_classNameSeed)));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (s_classAtom == 0) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = 0;
        wc.lpfnWndProc = &KPCWnd::WndProc;
        wc.hInstance = instance;
        wc.lpszClassName = className;
        // When registration fails, the atom stays 0, and CreateWindowExW below fails unless a
        // class of that name already exists.
        ATOM atom = RegisterClassExW(&wc);
        if (atom != 0)
            s_classAtom = atom;
    }
    m_hWnd = CreateWindowExW(0, className, L"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr, nullptr,
                             instance, nullptr);
    if (!m_hWnd)
        return false;
    RegistryLock lock;
    // The window is added only after CreateWindowExW returns, so the messages sent during creation
    // find no entry and go to DefWindowProcW.
    Registry().windows[Key(m_hWnd)] = this;
    return true;
}

void KPCWnd::Destroy()
{
    if (!m_hWnd)
        return;
    {
        // Out of the registry first: destruction messages go to DefWindowProcW.
        RegistryLock lock;
        Registry().windows.erase(Key(m_hWnd));
    }
    DestroyWindow(m_hWnd);
    // Clearing the handle makes a second call, such as the one from the destructor, return at
    // once.
    m_hWnd = nullptr;
}

LRESULT CALLBACK KPCWnd::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    try {
        if (DispatchWindowMessage(hWnd, msg, wParam, lParam, &result))
            return result;
    } catch (...) {
        // Nothing may unwind through the system's message dispatch.
        return 0;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

bool DispatchWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const std::map<UINT, EntryFn>& table = DispatchTable();
    // The lock covers only the lookup, so a running callback does not hold up dispatch on other
    // threads' windows.
    KPCWnd* wnd = nullptr;
    {
        RegistryLock lock;
        auto it = Registry().windows.find(Key(hWnd));
        if (it == Registry().windows.end())
            return false;
        wnd = it->second;
    }
    if (!wnd->m_pCallback)
        return false;
    // For example, message 1300 goes to OnUserMsg and its value is returned, while 6000 goes to
    // OnUserMsg_CommandInternal and always yields 0.
    if (msg >= KPC_USER_MSG_FIRST && msg <= KPC_USER_MSG_LAST) {
        *result = wnd->m_pCallback->OnUserMsg(msg, wParam, lParam);
        return true;
    }
    if (msg >= KPC_COMMAND_MSG_FIRST && msg <= KPC_COMMAND_MSG_LAST) {
        wnd->m_pCallback->OnUserMsg_CommandInternal(msg, wParam, lParam);
        *result = 0;
        return true;
    }
    auto entry = table.find(msg);
    if (entry == table.end())
        return false;
    *result = entry->second(wnd, wParam, lParam);
    return true;
}
