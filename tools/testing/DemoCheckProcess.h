#pragma once
// Starting and ending the demonstration programs for the *_check tests: each
// program sits next to the check and shares its standard handles, so all
// outputs show in the test log.
#include "ScopedHandle.h"

#include <windows.h>

#include <string>

namespace democheck {

// Folder of the running executable, with a trailing backslash.
inline std::wstring OwnFolder()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The process, or an empty owner when it could not be started. output (an
// inheritable handle) takes the program's standard output instead of ours.
inline ScopedHandle Start(const std::wstring& exe, const std::wstring& args, HANDLE output = nullptr)
{
    const std::wstring path = OwnFolder() + exe;
    std::wstring cmd = L"\"" + path + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = output ? output : GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(path.c_str(), &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return ScopedHandle();
    ScopedHandle thread(pi.hThread);
    return ScopedHandle(pi.hProcess);
}

// The exit code, or -1 when the process was not started or had to be stopped.
inline int Finish(const ScopedHandle& owner, DWORD waitMs)
{
    if (!owner)
        return -1;
    const HANDLE process = owner.get();
    DWORD code = 0;
    if (WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
        code = static_cast<DWORD>(-1);
    }
    return static_cast<int>(code);
}

} // namespace democheck
