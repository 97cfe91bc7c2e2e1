// A layout host of its own for the real-window tests, to be killed or frozen:
// layout_host_peer.exe MODULE FIRST SECOND EVENT pump|freeze
// Glues the two windows (hex handles) with a hidden owner window, sets the
// named event once "Start" answered 0, then serves its messages (pump) or stops
// serving them for good (freeze), until it is ended from outside.
#include "ScopedHandle.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: layout_host_peer MODULE FIRST SECOND EVENT pump|freeze\n");
        return 2;
    }
    HMODULE module = LoadLibraryW(argv[1]);
    using StartFn = int (*)(uint32_t, uint32_t, uint32_t);
    auto start = module ? reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(module, "TestApiStart"))) : nullptr;
    if (!start) {
        std::fprintf(stderr, "cannot load the layout module\n");
        return 1;
    }
    const HWND owner = CreateWindowExW(0, L"STATIC", L"layout host peer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    const auto first = static_cast<uint32_t>(std::wcstoul(argv[2], nullptr, 16));
    const auto second = static_cast<uint32_t>(std::wcstoul(argv[3], nullptr, 16));
    const int result = start(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner)), first, second);
    std::printf("start %d\n", result);
    std::fflush(stdout);
    if (result != 0)
        return 1;
    const ScopedHandle started(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]));
    if (started)
        SetEvent(started.get());
    if (std::wstring(argv[5]) == L"freeze") {
        for (;;)
            Sleep(1000);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
