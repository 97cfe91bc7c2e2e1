#include "KPCCommandHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCValueCodec.h"

using namespace kpcwire;

KPCCommandHandler::~KPCCommandHandler() = default;

bool KPCCommandHandler::CanAcceptConnect()
{
    return true;
}

int KPCCommandHandler::UnpackClearDocument(KPCCommandInterface& target)
{
    return target.ClearDocument();
}

int KPCCommandHandler::UnpackSetWindowVisibility(KPCCommandInterface& target, const DataPack& request)
{
    bool visible = Required<bool>(request, L"Visible");
    return target.SetWindowVisibility(visible);
}

int KPCCommandHandler::UnpackTerminate(KPCCommandInterface& target)
{
    return target.Terminate();
}

int KPCCommandHandler::UnpackSetNotificationMessage(KPCCommandInterface& target, const DataPack& request)
{
    std::wstring message = Required<std::wstring>(request, L"Message");
    return target.SetNotificationMessage(message);
}

int KPCCommandHandler::HandleCommand(const DataPack& request, DataPack& /*reply*/)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    KPCCommandInterface& self = *this;
    if (name == L"ClearDocument")
        return UnpackClearDocument(self);
    if (name == L"SetWindowVisibility")
        return UnpackSetWindowVisibility(self, request);
    if (name == L"Terminate")
        return UnpackTerminate(self);
    if (name == L"SetNotificationMessage")
        return UnpackSetNotificationMessage(self, request);
    return KPC_NO_ERROR;
}
