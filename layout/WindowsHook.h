#pragma once
// One set of up to three Windows hooks (message-handling return, mouse,
// message retrieval) on one target, installed and removed as a whole.
#include <windows.h>

#include <string>

class WindowsHook
{
public:
    WindowsHook() = default;
    virtual ~WindowsHook();
    WindowsHook(const WindowsHook&) = delete;
    WindowsHook& operator=(const WindowsHook&) = delete;

    void SetCallWndProcRetProc(HOOKPROC proc) { m_procs[kCallWndProcRet] = proc; }
    void SetMouseProc(HOOKPROC proc) { m_procs[kMouse] = proc; }
    void SetGetMessageProc(HOOKPROC proc) { m_procs[kGetMessage] = proc; }

    bool IsRunning() const;
    bool Start();
    bool Stop();
    std::wstring GetLastErrorText() const { return m_lastError; }

protected:
    virtual HHOOK SetHook(int idHook, HOOKPROC proc) = 0;

private:
    enum Kind { kCallWndProcRet, kMouse, kGetMessage, kKinds };
    static constexpr int kHookIds[kKinds] = {WH_CALLWNDPROCRET, WH_MOUSE, WH_GETMESSAGE};

    std::wstring m_lastError;
    HHOOK m_hooks[kKinds] = {};
    HOOKPROC m_procs[kKinds] = {};
};

// On the calling thread; the procedures may live in any module.
class LocalHook : public WindowsHook
{
protected:
    HHOOK SetHook(int idHook, HOOKPROC proc) override;
};

// On one thread of any process: Windows loads the hook module into that process.
class RemoteThreadHook : public WindowsHook
{
public:
    using WindowsHook::Start;
    bool Start(DWORD threadId);

protected:
    HHOOK SetHook(int idHook, HOOKPROC proc) override;

private:
    DWORD m_threadId = 0;
};

// On every thread of the desktop.
class GlobalHook : public WindowsHook
{
protected:
    HHOOK SetHook(int idHook, HOOKPROC proc) override;
};

// The module that remote and global hooks load: this addon's own module.
void SetHookModule(HINSTANCE module);
HINSTANCE GetHookModule();

// "ErrorCode(0x%08X)" and, when the system knows the code, "\n\n" and its text.
std::wstring FormatHookErrorText(DWORD error);
