#pragma once
// Starting a test program. Now and then, under load, Wine refuses a process
// start outright with ERROR_INTERNAL_ERROR: no outcome of the program's, so
// that start is tried again a few times. Every refusal is said, so a run shows
// it.
#include <windows.h>

#include <cstdio>
#include <string>

// CreateProcessW with no security attributes, flags, environment or folder of
// its own. On failure GetLastError() holds the last attempt's error.
inline bool StartTestProcess(const wchar_t* application, const std::wstring& commandLine, bool inheritHandles,
                             STARTUPINFOW& startup, PROCESS_INFORMATION& started)
{
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        std::wstring line = commandLine;  // CreateProcessW may write into it
        if (CreateProcessW(application, &line[0], nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0, nullptr, nullptr,
                           &startup, &started))
            return true;
        const DWORD error = GetLastError();
        const bool again = error == ERROR_INTERNAL_ERROR && attempt < kAttempts;
        std::fprintf(stderr, "test program start failed (error %lu, attempt %d of %d)%s\n", error, attempt, kAttempts,
                     again ? ", trying again" : "");
        std::fflush(stderr);
        if (!again) {
            SetLastError(error);
            return false;
        }
        Sleep(200);
    }
}
