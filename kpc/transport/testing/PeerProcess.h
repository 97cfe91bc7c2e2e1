#pragma once
// A peer program started from beside the test binary, with its command-line
// arguments; ended at the latest with the test.
#include "EffectWait.h"
#include "MessagePump.h"
#include "ScopedHandle.h"
#include "StartProcess.h"

#include <windows.h>

#include <string>

class PeerProcess
{
public:
    // Asks the peer to say when it can be linked (see WaitReady).
    struct SignalsReady
    {
    };

    explicit PeerProcess(const wchar_t* program, const std::wstring& args = L"") { Start(program, args); }
    // The peer is given "ready=NAME", the name of an event it sets once its
    // link is open (peerlink::SignalReady).
    PeerProcess(const wchar_t* program, const std::wstring& args, SignalsReady)
    {
        static int serial = 0;
        const std::wstring name =
            L"PeerReady-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        m_ready.reset(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
        Start(program, L"ready=" + name + (args.empty() ? L"" : L" " + args));
    }
    ~PeerProcess()
    {
        if (m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(m_process.get(), 99);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return static_cast<bool>(m_process); }
    HANDLE Process() const { return m_process.get(); }
    DWORD Pid() const { return m_pid; }
    // True once the peer has signalled that it can be linked; false at once
    // when it ends first. The event is closed then: tests count this
    // process's handles, and a started peer adds only its process handle.
    bool WaitReady(DWORD timeoutMs)
    {
        if (!m_ready || !m_process)
            return false;
        const HANDLE both[] = {m_ready.get(), m_process.get()};
        const bool ready = WaitForMultipleObjects(2, both, FALSE, timeoutMs) == WAIT_OBJECT_0;
        m_ready.reset();
        return ready;
    }
    // True once the peer has exited, with its exit code.
    bool Exited(DWORD* code) const
    {
        return WaitForSingleObject(m_process.get(), 0) == WAIT_OBJECT_0 && GetExitCodeProcess(m_process.get(), code);
    }
    // Waits for the exit while serving this thread's messages.
    bool WaitExit(DWORD timeoutMs)
    {
        return PumpMessagesUntil([this] { return WaitForSingleObject(m_process.get(), 0) == WAIT_OBJECT_0; }, timeoutMs);
    }
    // The exit code once the peer has ended within timeoutMs (serving this
    // thread's messages meanwhile); STILL_ACTIVE when it has not.
    DWORD ExitCodeWithin(DWORD timeoutMs)
    {
        DWORD code = STILL_ACTIVE;
        return PumpMessagesUntil([&] { return Exited(&code); }, timeoutMs) ? code : STILL_ACTIVE;
    }
    // For a failure message: not started, ended (with its code), or running,
    // and whether it has said that it can be linked.
    std::string State() const
    {
        DWORD code = 0;
        std::string state = !m_process      ? "the peer did not start"
                            : Exited(&code) ? "the peer ended with code " + std::to_string(code)
                                            : "the peer runs";
        if (m_ready)
            state += WaitForSingleObject(m_ready.get(), 0) == WAIT_OBJECT_0 ? ", its link open" : ", its link not open";
        return state;
    }

private:
    void Start(const wchar_t* program, const std::wstring& args)
    {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring path = self;
        path = path.substr(0, path.find_last_of(L"\\/") + 1) + program;
        std::wstring cmd = L"\"" + path + L"\"";
        if (!args.empty())
            cmd += L" " + args;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (StartTestProcess(path.c_str(), cmd, false, si, pi)) {
            ScopedHandle(pi.hThread).reset();
            m_process.reset(pi.hProcess);
            m_pid = pi.dwProcessId;
        }
    }

    ScopedHandle m_ready;
    ScopedHandle m_process;
    DWORD m_pid = 0;
};
