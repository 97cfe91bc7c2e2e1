#include "KPCSubjectCommandHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCValueCodec.h"

using namespace kpcwire;

namespace {

using S = KPCSubjectCommandInterface;
using H = KPCSubjectCommandHandler;

struct Command
{
    const wchar_t* name;
    int (*run)(S& target, const DataPack& request, DataPack& reply);
};

// One row per command, in the order the names are compared.
const Command kCommands[] = {
    {L"ImportPvxAsSubject", [](S& s, const DataPack& q, DataPack&) { return H::UnpackImportPvxAsSubject(s, q); }},
    {L"SetExportAndExitMode", [](S& s, const DataPack& q, DataPack&) { return H::UnpackSetExportAndExitMode(s, q); }},
};

} // namespace

int H::UnpackImportPvxAsSubject(S& target, const DataPack& request)
{
    std::wstring pvxFileName = Required<std::wstring>(request, L"PvxFileName");
    std::wstring dataVersion = Required<std::wstring>(request, L"DataVersion");
    DataPackMatrix4 camera;
    bool hasCamera = OptionalMatrix(request, L"Camera", camera);
    return target.ImportPvxAsSubject(pvxFileName, dataVersion, hasCamera ? &camera : nullptr);
}

int H::UnpackSetExportAndExitMode(S& target, const DataPack& request)
{
    std::wstring exportFileName = Required<std::wstring>(request, L"ExportFileName");
    return target.SetExportAndExitMode(exportFileName);
}

int H::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(*this, request, reply);
    return KPCGraphicsViewerCommandHandler::HandleCommand(request, reply);
}
