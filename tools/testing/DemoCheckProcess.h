#pragma once
// Starting and ending the demonstration programs for the *_check tests: each
// program sits next to the check and shares its standard handles, so all
// outputs show in the test log.
#include "EffectWait.h"
#include "ScopedHandle.h"
#include "StartProcess.h"

#include <windows.h>

#include <cstdio>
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
    if (!StartTestProcess(path.c_str(), cmd, true, si, pi))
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

namespace detail {
inline BOOL CALLBACK FindWindowOfProcess(HWND hwnd, LPARAM context)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    auto* wanted = reinterpret_cast<std::pair<DWORD, HWND>*>(context);
    if (pid != wanted->first)
        return TRUE;
    wanted->second = hwnd;
    return FALSE;
}
} // namespace detail

// Waits until the started peer program is up: it has its link window, which a
// console's discovery reaches, its thread serves messages, and, given pipePath,
// its listener offers an instance (only waited for, not taken). A console started
// after this finds it at once however slowly a loaded machine started it, instead
// of spending its retries on the start. Says how long it took, so a failed
// session tells whether the peer was up at all.
inline bool WaitUntilUp(const ScopedHandle& owner, const char* name, const std::wstring& pipePath = {})
{
    const DWORD start = GetTickCount();
    const auto left = [&] {
        const DWORD waited = GetTickCount() - start;
        return waited < kEffectWaitMs ? kEffectWaitMs - waited : 0;
    };
    bool up = false;
    while (owner && !up && left() > 0) {
        std::pair<DWORD, HWND> wanted(GetProcessId(owner.get()), nullptr);
        EnumWindows(&detail::FindWindowOfProcess, reinterpret_cast<LPARAM>(&wanted));
        up = wanted.second && WaitThreadAnswers(wanted.second, left()) &&
             (pipePath.empty() || WaitNamedPipeW(pipePath.c_str(), 100));
        if (!up && WaitForSingleObject(owner.get(), 50) == WAIT_OBJECT_0)
            break;   // ended before it was up
    }
    std::printf("%s %s after %lu ms\n", name, up ? "up" : "not up", GetTickCount() - start);
    std::fflush(stdout);
    return up;
}

} // namespace democheck
