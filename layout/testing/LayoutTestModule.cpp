// The native entry points of the layout, exported for the real-window tests
// and the test host program, which load this module as the hook module.
#include "LayoutApi.h"
#include "LayoutServer.h"
#include "LayoutState.h"

#define TEST_EXPORT extern "C" __declspec(dllexport)

TEST_EXPORT int TestApiStart(uint32_t owner, uint32_t first, uint32_t second)
{
    return ApiTable::Get().Start(owner, first, second);
}

TEST_EXPORT int TestApiEnd()
{
    return ApiTable::Get().End();
}

TEST_EXPORT int TestApiIsRunning()
{
    int running = 0;
    return ApiTable::Get().IsRunning(&running) == 0 ? running : -1;
}

// Bit 0 attached, bit 1 first window DPI aware, bit 2 second, bit 3 pair maximised.
TEST_EXPORT int TestLayoutFlags()
{
    LayoutState& state = LayoutState::Instance();
    return (state.IsAttached() ? 1 : 0) | (state.IsDpiAware(1) ? 2 : 0) | (state.IsDpiAware(2) ? 4 : 0) |
           (state.IsPairMaximized() ? 8 : 0);
}

TEST_EXPORT int TestClientMonitorRect(HWND window, HMONITOR monitor, RECT* out)
{
    return LayoutServer::Instance().GetClientMonitorRect(window, monitor, out) ? 1 : 0;
}

TEST_EXPORT int TestMapToClientRect(int side, const RECT* windowRect, RECT* out)
{
    LayoutState::Instance().MapToClientRect(side, *windowRect, out);
    return 1;
}
