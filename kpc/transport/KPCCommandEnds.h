#pragma once
// What the transport asks of the two ends a vocabulary supplies: the handler that
// answers received commands and the proxy that sends them. The transport holds
// and calls them only through these declarations; the protocol library, which
// knows the classes, defines them (KPCCommandEnds.cpp there).
#include <cstdint>
#include <string>

class DataPack;
class IKPCCommandProcessor;
class KPCCommandHandler;
class KPCCommandProxy;

namespace kpc {

int32_t HandleCommand(KPCCommandHandler& handler, const DataPack& request, DataPack& reply);
bool CanAcceptConnect(KPCCommandHandler& handler);
std::wstring GetAppId(KPCCommandHandler& handler);
std::wstring GetAppId(KPCCommandProxy& proxy);
void SetCommandProcessor(KPCCommandProxy& proxy, IKPCCommandProcessor* processor);

// Deletes an end through its virtual destructor.
struct CommandEndDelete
{
    void operator()(KPCCommandHandler* handler) const;
    void operator()(KPCCommandProxy* proxy) const;
};

} // namespace kpc
