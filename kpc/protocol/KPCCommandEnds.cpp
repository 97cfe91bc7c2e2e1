// The transport's view of a link's handler and proxy (declared in the transport).
#include "KPCCommandEnds.h"

#include "KPCCommandHandler.h"
#include "KPCCommandProxy.h"

namespace kpc {

// The call is virtual, so the most derived handler's HandleCommand runs and unknown names pass
// down its chain.
int32_t HandleCommand(KPCCommandHandler& handler, const DataPack& request, DataPack& reply)
{
    return handler.HandleCommand(request, reply);
}

bool CanAcceptConnect(KPCCommandHandler& handler)
{
    return handler.CanAcceptConnect();
}

std::wstring GetAppId(KPCCommandHandler& handler)
{
    return handler.GetAppId();
}

std::wstring GetAppId(KPCCommandProxy& proxy)
{
    return proxy.GetAppId();
}

void SetCommandProcessor(KPCCommandProxy& proxy, IKPCCommandProcessor* processor)
{
    proxy.SetCommandProcessor(processor);
}

// Deletes through the handler's virtual destructor, since the interface's destructor is protected
// and cannot be used.
void CommandEndDelete::operator()(KPCCommandHandler* handler) const
{
    delete handler;
}

// The proxy's destructor frees its pending asynchronous contexts.
void CommandEndDelete::operator()(KPCCommandProxy* proxy) const
{
    delete proxy;
}

} // namespace kpc
