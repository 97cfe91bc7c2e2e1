#include "KPCCheckCommandHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCValueCodec.h"

using namespace kpcwire;

namespace {

using K = KPCCheckCommandInterface;
using H = KPCCheckCommandHandler;

struct Command
{
    const wchar_t* name;
    int (*run)(K& target, const DataPack& request, DataPack& reply);
};

// One row per command, in the order the names are compared.
const Command kCommands[] = {
    {L"OpenTmvFile", [](K& k, const DataPack& q, DataPack&) { return H::UnpackOpenTmvFile(k, q); }},
    {L"GetCheckConfiguration", [](K& k, const DataPack&, DataPack& r) { return H::UnpackGetCheckConfiguration(k, r); }},
    {L"SetCheckConfiguration", [](K& k, const DataPack& q, DataPack&) { return H::UnpackSetCheckConfiguration(k, q); }},
    {L"MergeCheckConfiguration",
     [](K& k, const DataPack& q, DataPack&) { return H::UnpackMergeCheckConfiguration(k, q); }},
    {L"GetCadDataVersionForCheckResult",
     [](K& k, const DataPack&, DataPack& r) { return H::UnpackGetCadDataVersionForCheckResult(k, r); }},
    {L"ExecuteCheck", [](K& k, const DataPack&, DataPack&) { return k.ExecuteCheck(); }},
    {L"SaveTmvFile", [](K& k, const DataPack& q, DataPack&) { return H::UnpackSaveTmvFile(k, q); }},
};

} // namespace

int H::UnpackOpenTmvFile(K& target, const DataPack& request)
{
    std::wstring tmvFileName = Required<std::wstring>(request, L"TmvFileName");
    DataPackMatrix4 camera;
    bool hasCamera = OptionalMatrix(request, L"Camera", camera);
    return target.OpenTmvFile(tmvFileName, hasCamera ? &camera : nullptr);
}

int H::UnpackGetCheckConfiguration(K& target, DataPack& reply)
{
    std::wstring config;
    int rc = target.GetCheckConfiguration(config);
    if (rc == 0)
        Put(reply, L"Config", DataPackValue::FromWString(config));
    return rc;
}

int H::UnpackSetCheckConfiguration(K& target, const DataPack& request)
{
    std::wstring config = Required<std::wstring>(request, L"Config");
    return target.SetCheckConfiguration(config);
}

int H::UnpackMergeCheckConfiguration(K& target, const DataPack& request)
{
    std::wstring config = Required<std::wstring>(request, L"Config");
    return target.MergeCheckConfiguration(config);
}

int H::UnpackGetCadDataVersionForCheckResult(K& target, DataPack& reply)
{
    std::wstring version;
    int rc = target.GetCadDataVersionForCheckResult(version);
    if (rc == 0)
        Put(reply, L"Version", DataPackValue::FromWString(version));
    return rc;
}

int H::UnpackSaveTmvFile(K& target, const DataPack& request)
{
    std::wstring tmvFileName = Required<std::wstring>(request, L"TmvFileName");
    return target.SaveTmvFile(tmvFileName);
}

int H::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(*this, request, reply);
    return KPCSubjectCommandHandler::HandleCommand(request, reply);
}
