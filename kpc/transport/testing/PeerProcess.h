#pragma once
// A peer program started from beside the test binary, with its command-line
// arguments; ended at the latest with the test.
#include "MessagePump.h"
#include "ScopedHandle.h"

#include <windows.h>

#include <string>

class PeerProcess
{
public:
    explicit PeerProcess(const wchar_t* program, const std::wstring& args = L"")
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
        if (CreateProcessW(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            ScopedHandle(pi.hThread).reset();
            m_process.reset(pi.hProcess);
            m_pid = pi.dwProcessId;
        }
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

private:
    ScopedHandle m_process;
    DWORD m_pid = 0;
};
