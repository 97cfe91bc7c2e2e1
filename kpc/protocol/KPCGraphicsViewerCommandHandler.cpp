#include "KPCGraphicsViewerCommandHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCValueCodec.h"

using namespace kpcwire;

int KPCGraphicsViewerCommandHandler::UnpackHighlight(KPCGraphicsViewerCommandInterface& target,
                                                     const DataPack& request)
{
    std::list<std::wstring> ids = Required<std::list<std::wstring>>(request, L"IDs");
    return target.Highlight(ids);
}

int KPCGraphicsViewerCommandHandler::UnpackClearHighlight(KPCGraphicsViewerCommandInterface& target)
{
    return target.ClearHighlight();
}

int KPCGraphicsViewerCommandHandler::UnpackSetCamera(KPCGraphicsViewerCommandInterface& target,
                                                     const DataPack& request)
{
    DataPackMatrix4 camera = Required<DataPackMatrix4>(request, L"Camera");
    return target.SetCamera(camera);
}

int KPCGraphicsViewerCommandHandler::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    KPCGraphicsViewerCommandInterface& self = *this;
    if (name == L"Highlight")
        return UnpackHighlight(self, request);
    if (name == L"ClearHighlight")
        return UnpackClearHighlight(self);
    if (name == L"SetCamera")
        return UnpackSetCamera(self, request);
    return KPCCommandHandler::HandleCommand(request, reply);
}
