/*
 * Installs and removes a set of Windows hooks as one unit, with the target chosen by each derived
 * class's SetHook: the calling thread, one given thread, or every thread of the desktop. Start
 * asks SetHook for each kind that has a procedure, gathers the error text of any failures in
 * m_lastError, and undoes a partial install through Stop. Remote and global hooks name whatever
 * module SetHookModule stored at the moment SetHook runs.
 */
#include "WindowsHook.h"

#include <atomic>
#include <cwchar>

namespace {

// Atomic, so a set and a get on different threads do not race; null until SetHookModule is called.
std::atomic<HINSTANCE> g_hookModule{nullptr};

}  // namespace

void SetHookModule(HINSTANCE module)
{
    g_hookModule.store(module);
}

HINSTANCE GetHookModule()
{
    return g_hookModule.load();
}

std::wstring FormatHookErrorText(DWORD error)
{
    wchar_t code[32];
    // Always written first: 32 wide characters hold the 21-character prefix, e.g. error 5 gives
    // ErrorCode(0x00000005).
    std::swprintf(code, sizeof code / sizeof code[0], L"ErrorCode(0x%08X)", static_cast<unsigned>(error));
    std::wstring text = code;
    LPWSTR buffer = nullptr;
    // Ignore inserts: a system text with %1 would otherwise read arguments we do not pass.
    const DWORD count = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // FormatMessageW returns 0 for a code the system has no text for, so 0xDEADBEEF yields only
    // ErrorCode(0xDEADBEEF).
    if (count != 0 && buffer) {
        text += L"\n\n";
        text += buffer;
    }
    // ALLOCATE_BUFFER makes the system allocate the text, so it is released with LocalFree.
    if (buffer)
        LocalFree(buffer);
    return text;
}

// Out-of-class definition of the static constexpr array, required when it is odr-used before
// C++17.
constexpr int WindowsHook::kHookIds[WindowsHook::kKinds];

WindowsHook::~WindowsHook()
{
    // Same as Stop, but a derived SetHook is gone by now and is not needed.
    for (HHOOK& hook : m_hooks) {
        if (hook)
            UnhookWindowsHookEx(hook);
        hook = nullptr;
    }
}

bool WindowsHook::IsRunning() const
{
    // Running means at least one handle is held, so a set whose kinds all failed or had no
    // procedure is not running.
    for (HHOOK hook : m_hooks)
        if (hook)
            return true;
    return false;
}

bool WindowsHook::Start()
{
    m_lastError.clear();
    // Refused so that handles already held are not overwritten.
    if (IsRunning()) {
        m_lastError = L"Already running\n";
        return false;
    }
    bool failed = false;
    for (int kind = 0; kind < kKinds; ++kind) {
        // A kind without a procedure is skipped; with no procedures at all Start installs nothing
        // and returns false with empty text.
        if (!m_procs[kind])
            continue;
        m_hooks[kind] = SetHook(kHookIds[kind], m_procs[kind]);
        if (!m_hooks[kind]) {
            // Later kinds are still tried after a failure, so the text may hold one line per
            // failed kind.
            m_lastError += FormatHookErrorText(GetLastError()) + L"\n";
            failed = true;
        }
    }
    if (!failed)
        return IsRunning();
    // All or nothing: remove what did install, keep the failure's text.
    const std::wstring text = m_lastError;
    Stop();
    // Stop clears m_lastError, or sets it to "Not running" when nothing installed, so the saved
    // text is put back.
    m_lastError = text;
    return false;
}

bool WindowsHook::Stop()
{
    m_lastError.clear();
    if (!IsRunning()) {
        m_lastError = L"Not running\n";
        return false;
    }
    for (HHOOK& hook : m_hooks) {
        if (!hook)
            continue;
        // A failed unhook is noted but the handle is still dropped, so the set counts as stopped
        // and Stop returns true.
        if (!UnhookWindowsHookEx(hook))
            m_lastError += FormatHookErrorText(GetLastError()) + L"\n";
        hook = nullptr;
    }
    return true;
}

HHOOK LocalHook::SetHook(int idHook, HOOKPROC proc)
{
    // No module with the current thread's id: the procedure may live in any module loaded here.
    return SetWindowsHookExW(idHook, proc, nullptr, GetCurrentThreadId());
}

bool RemoteThreadHook::Start(DWORD threadId)
{
    // Zero would ask SetWindowsHookExW for every thread; refused without touching m_lastError.
    if (threadId == 0)
        return false;
    m_threadId = threadId;
    return WindowsHook::Start();
}

HHOOK RemoteThreadHook::SetHook(int idHook, HOOKPROC proc)
{
    return SetWindowsHookExW(idHook, proc, GetHookModule(), m_threadId);
}

HHOOK GlobalHook::SetHook(int idHook, HOOKPROC proc)
{
    return SetWindowsHookExW(idHook, proc, GetHookModule(), 0);
}
