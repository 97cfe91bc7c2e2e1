/*
 * Unpacks the CAD commands from a request DataPack and calls the matching operation on the handler
 * itself. HandleCommand reads the required command name and compares it with each row of
 * kCommands. The first row whose name matches runs its function pointer, which reads the request
 * keys and fills any reply. Names in no row go on to KPCGraphicsViewerCommandHandler. Each row is
 * a captureless lambda, so it converts to the plain function pointer the row holds.
 */
#include "KPCCadCommandHandler.h"

#include "KPCCadVocabulary.h"
#include "KPCProcessorKeys.h"

using namespace kpcwire;
namespace Cd = kpcwire::CadVocabulary;

namespace {

using C = KPCCadCommandInterface;
using H = KPCCadCommandHandler;

struct Command
{
    const wchar_t* name;
    int (*run)(C& target, const DataPack& request, DataPack& reply);
};

// One row per command, in the order the names are compared.
const Command kCommands[] = {
    {Cd::ImportPvxAsRefGeometry::name,
     [](C& c, const DataPack& q, DataPack&) { return H::UnpackImportPvxAsRefGeometry(c, q); }},
    {Cd::StoreFileInCadData::name,
     [](C& c, const DataPack& q, DataPack& r) { return H::UnpackStoreFileInCadData(c, q, r); }},
    {Cd::CreateAnnotations::name, [](C& c, const DataPack& q, DataPack&) { return H::UnpackCreateAnnotations(c, q); }},
};

} // namespace

int H::UnpackImportPvxAsRefGeometry(C& target, const DataPack& request)
{
    std::wstring pvxFileName = Read(request, Cd::ImportPvxAsRefGeometry::pvxFileName);
    return target.ImportPvxAsRefGeometry(pvxFileName);
}

int H::UnpackStoreFileInCadData(C& target, const DataPack& request, DataPack& reply)
{
    std::wstring key = Read(request, Cd::StoreFileInCadData::key);
    std::wstring fileName = Read(request, Cd::StoreFileInCadData::fileName);
    // Set to 0 before the call, as the interface requires, so the reply holds 0 if the operation
    // leaves code alone.
    int32_t code = 0;
    int rc = target.StoreFileInCadData(key, fileName, code);
    // A failing operation leaves the reply without "Code"; the proxy then reports -9997.
    if (rc == 0)
        Put(reply, Cd::StoreFileInCadData::code.name, DataPackValue::FromInt32(code));
    return rc;
}

int H::UnpackCreateAnnotations(C& target, const DataPack& request)
{
    std::wstring text = Read(request, Cd::CreateAnnotations::annotList);
    // Records go in the order their texts appear, one text per TAB-separated piece.
    std::list<Annotation> annotations;
    // The empty piece behind the final TAB has fewer than two fields and is skipped.
    for (const std::wstring& piece : SplitWString(text, L"\t"))
    {
        Annotation record = ParseAnnotList(piece);
        // A piece that is not valid is dropped and the remaining records still reach
        // CreateAnnotations; no error is returned for it.
        if (record.valid)
            annotations.push_back(std::move(record));
    }
    return target.CreateAnnotations(annotations);
}

int H::HandleCommand(const DataPack& request, DataPack& reply)
{
    // The command name is read as a required key, unlike the operation keys, which are read
    // through Read with their vocabulary defaults.
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(*this, request, reply);
    // Names not in this table, such as the graphics viewer's own commands, are passed up the
    // chain.
    return KPCGraphicsViewerCommandHandler::HandleCommand(request, reply);
}
