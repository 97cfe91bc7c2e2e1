#pragma once
// How long a test waits for an effect that another thread or process brings
// about. Far longer than the effect takes on a loaded machine, so that only a
// real fault runs out of it; a test waits for the effect itself and goes on as
// soon as it shows.
#include <windows.h>

constexpr DWORD kEffectWaitMs = 30000;

// Whether the thread of `window` serves messages within `ms`: once it answers it
// has done what it does before its message loop.
inline bool WaitThreadAnswers(HWND window, DWORD ms = kEffectWaitMs)
{
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, ms, nullptr) != 0;
}
