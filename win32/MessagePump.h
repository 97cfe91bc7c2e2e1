#pragma once
// The window link has no threads of its own: a program serves its links by
// retrieving its thread's messages. Serves them until done() holds (a null done
// waits the whole time) or the time is up; a WM_QUIT is put back for the caller's
// own loop and ends the wait.
#include <windows.h>

#include <chrono>
#include <functional>

inline bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return done ? done() : true;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done && done())
            return true;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= static_cast<long long>(timeoutMs))
            return done ? done() : true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}
