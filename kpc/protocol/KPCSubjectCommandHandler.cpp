/*
 * Unpacks the two subject commands from a request and calls the matching operation on this
 * handler. HandleCommand reads the command name, which must be present, and compares it with each
 * table row in order. Any other name goes to the graphics viewer handler. Each Unpack function
 * reads keys through the vocabulary's typed Keys, so a missing required key throws from Read.
 */
#include "KPCSubjectCommandHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCSubjectVocabulary.h"

using namespace kpcwire;
namespace Sj = kpcwire::SubjectVocabulary;

namespace {

using S = KPCSubjectCommandInterface;
using H = KPCSubjectCommandHandler;

// One dispatch row: the name is compared by value with the request's name, and run unpacks the
// request into this handler's operation.
struct Command
{
    const wchar_t* name;
    int (*run)(S& target, const DataPack& request, DataPack& reply);
};

// One row per command, in the order the names are compared.
const Command kCommands[] = {
    {Sj::ImportPvxAsSubject::name,
     [](S& s, const DataPack& q, DataPack&) { return H::UnpackImportPvxAsSubject(s, q); }},
    {Sj::SetExportAndExitMode::name,
     [](S& s, const DataPack& q, DataPack&) { return H::UnpackSetExportAndExitMode(s, q); }},
};

} // namespace

int H::UnpackImportPvxAsSubject(S& target, const DataPack& request)
{
    std::wstring pvxFileName = Read(request, Sj::ImportPvxAsSubject::pvxFileName);
    std::wstring dataVersion = Read(request, Sj::ImportPvxAsSubject::dataVersion);
    DataPackMatrix4 camera;
    // Camera is declared Absent::Left, so OptionalMatrix reports absence instead of throwing, and
    // the operation then gets a null camera.
    bool hasCamera = OptionalMatrix(request, Sj::ImportPvxAsSubject::camera.name, camera);
    return target.ImportPvxAsSubject(pvxFileName, dataVersion, hasCamera ? &camera : nullptr);
}

int H::UnpackSetExportAndExitMode(S& target, const DataPack& request)
{
    std::wstring exportFileName = Read(request, Sj::SetExportAndExitMode::exportFileName);
    return target.SetExportAndExitMode(exportFileName);
}

int H::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(*this, request, reply);
    // An unmatched name is passed on, not refused.
    return KPCGraphicsViewerCommandHandler::HandleCommand(request, reply);
}
