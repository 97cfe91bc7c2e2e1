#pragma once
// Shared by the cross-process vocabulary test and its viewer peer program.
#include "KPCConnection.h"

#include <windows.h>

#include <chrono>
#include <functional>

namespace vlink {

// Ids of their own, so other link tests on the desktop never answer.
constexpr const wchar_t* kViewerId = L"ZelkViewer_ProtocolTest";
constexpr const wchar_t* kConsoleId = L"ZelkConsole_ProtocolTest";
constexpr int32_t kVersion = 100;

// A link whose handler and proxy are made by the caller.
class Connection : public KPCConnection
{
public:
    Connection(KPCCommandHandler* handler, KPCCommandProxy* proxy) : KPCConnection(handler, proxy) {}
    KPCCommandHandler* CreateCommandHandler() override { return nullptr; }
    KPCCommandProxy* CreateCommandProxy() override { return nullptr; }
    int32_t GetMethodVersion() override { return kVersion; }
};

// Serves this thread's messages until done() holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
                return done();
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= static_cast<long long>(timeoutMs))
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

} // namespace vlink
