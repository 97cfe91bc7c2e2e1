/*
 * Starts a named program from the test binary's own folder and, on destruction, ends it with exit
 * code 99 if it is still running; Exited reports its exit code once it has finished.
 */
#pragma once
// A peer program started from beside the test binary; ended at the latest with the test.
#include "ScopedHandle.h"

#include <windows.h>

#include <string>

class PeerProcess
{
public:
    explicit PeerProcess(const wchar_t* exeName)
    {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring path = self;
        // Keeps everything up to and including the last separator. With no separator, find_last_of
        // gives npos, npos + 1 wraps to 0, and the path is the bare exeName.
        path = path.substr(0, path.find_last_of(L"\\/") + 1) + exeName;
        // The quoted path is the command line, and CreateProcessW needs it in a writable buffer,
        // hence &cmd[0].
        std::wstring cmd = L"\"" + path + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        // The thread handle is released at once through a temporary ScopedHandle; only the process
        // handle is used later.
        if (CreateProcessW(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            ScopedHandle(pi.hThread).reset();
    }
    ~PeerProcess()
    {
        const ScopedHandle process(pi.hProcess);
        // A zero timeout only polls the process. A failed start leaves hProcess null, so nothing
        // is waited on or terminated.
        if (process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(process.get(), 99);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Exited(DWORD* code)
    {
        // True only if the process has already ended and its exit code could be read; otherwise
        // *code is left untouched.
        return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, code);
    }
    PROCESS_INFORMATION pi = {};
};
