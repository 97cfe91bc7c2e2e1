// The host process's layout server and pair layout, made together on first use
// of either and handed to each other, so neither class reaches the other's
// singleton. Members are destroyed in reverse: the pair layout ends a running
// layout while the server it sends through still lives.
#include "LayoutServer.h"
#include "LayoutState.h"
#include "Win32Windows.h"

namespace {

// The server's hooks report here, and this hands each report to the state.
struct HostLayout final : LayoutReports
{
    HostLayout() : server(*this), state(server, Win32Windows()) {}

    void OnSystemMessage(const MSG& msg) override { state.OnSystemMessage(msg); }
    void OnFunctionMessage(const MSG& msg) override { state.OnFunctionMessage(msg); }

    LayoutServer server;
    LayoutState state;
};

HostLayout& TheHostLayout()
{
    static HostLayout host;
    return host;
}

}  // namespace

LayoutServer& LayoutServer::Instance()
{
    return TheHostLayout().server;
}

LayoutState& LayoutState::Instance()
{
    return TheHostLayout().state;
}
