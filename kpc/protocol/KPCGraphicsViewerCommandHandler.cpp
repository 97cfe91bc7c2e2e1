/*
 * Handles the graphics-viewer commands. It reads "$Command", unpacks the key that Highlight or
 * SetCamera needs through the vocabulary row and calls the operation, returning its code. Any
 * other name goes on to KPCCommandHandler, so common commands are still served and an unknown name
 * ends with 0.
 */
#include "KPCGraphicsViewerCommandHandler.h"

#include "KPCGraphicsViewerVocabulary.h"
#include "KPCProcessorKeys.h"

using namespace kpcwire;
namespace Gv = kpcwire::GraphicsViewerVocabulary;

int KPCGraphicsViewerCommandHandler::UnpackHighlight(KPCGraphicsViewerCommandInterface& target,
                                                     const DataPack& request)
{
    // Read uses the key's declared kind, so a value of the wrong kind throws before Highlight is
    // called.
    std::list<std::wstring> ids = Read(request, Gv::Highlight::ids);
    return target.Highlight(ids);
}

int KPCGraphicsViewerCommandHandler::UnpackClearHighlight(KPCGraphicsViewerCommandInterface& target)
{
    return target.ClearHighlight();
}

int KPCGraphicsViewerCommandHandler::UnpackSetCamera(KPCGraphicsViewerCommandInterface& target,
                                                     const DataPack& request)
{
    DataPackMatrix4 camera = Read(request, Gv::SetCamera::camera);
    return target.SetCamera(camera);
}

int KPCGraphicsViewerCommandHandler::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    KPCGraphicsViewerCommandInterface& self = *this;
    if (name == Gv::Highlight::name)
        return UnpackHighlight(self, request);
    if (name == Gv::ClearHighlight::name)
        return UnpackClearHighlight(self);
    if (name == Gv::SetCamera::name)
        return UnpackSetCamera(self, request);
    return KPCCommandHandler::HandleCommand(request, reply);
}
