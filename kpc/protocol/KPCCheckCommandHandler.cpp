/*
 * Unpacks the checking commands from a request DataPack and calls the matching operation on the
 * handler itself. HandleCommand reads the required command name and compares it with the rows of
 * kCommands in order. The matching row's function pointer reads the request keys, calls the
 * operation and, for the two getters, writes the result into the reply only when the operation
 * returned 0. ExecuteCheck takes no keys, so its row calls the operation directly. Names in no row
 * go on to KPCSubjectCommandHandler.
 */
#include "KPCCheckCommandHandler.h"

#include "KPCCheckVocabulary.h"
#include "KPCProcessorKeys.h"

using namespace kpcwire;
namespace Ck = kpcwire::CheckVocabulary;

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
    {Ck::OpenTmvFile::name, [](K& k, const DataPack& q, DataPack&) { return H::UnpackOpenTmvFile(k, q); }},
    {Ck::GetCheckConfiguration::name,
     [](K& k, const DataPack&, DataPack& r) { return H::UnpackGetCheckConfiguration(k, r); }},
    {Ck::SetCheckConfiguration::name,
     [](K& k, const DataPack& q, DataPack&) { return H::UnpackSetCheckConfiguration(k, q); }},
    {Ck::MergeCheckConfiguration::name,
     [](K& k, const DataPack& q, DataPack&) { return H::UnpackMergeCheckConfiguration(k, q); }},
    {Ck::GetCadDataVersionForCheckResult::name,
     [](K& k, const DataPack&, DataPack& r) { return H::UnpackGetCadDataVersionForCheckResult(k, r); }},
    {Ck::ExecuteCheck::name, [](K& k, const DataPack&, DataPack&) { return k.ExecuteCheck(); }},
    {Ck::SaveTmvFile::name, [](K& k, const DataPack& q, DataPack&) { return H::UnpackSaveTmvFile(k, q); }},
};

} // namespace

int H::UnpackOpenTmvFile(K& target, const DataPack& request)
{
    std::wstring tmvFileName = Read(request, Ck::OpenTmvFile::tmvFileName);
    DataPackMatrix4 camera;
    // Without a camera key the target gets nullptr rather than a default matrix, so "no camera"
    // stays distinct from any matrix. The pointer refers to this local and is valid only during
    // the call.
    bool hasCamera = OptionalMatrix(request, Ck::OpenTmvFile::camera.name, camera);
    return target.OpenTmvFile(tmvFileName, hasCamera ? &camera : nullptr);
}

int H::UnpackGetCheckConfiguration(K& target, DataPack& reply)
{
    // Starts empty, and nothing from the caller's variable travels; the test's
    // GetCadDataVersionForCheckResult log shows s'' for the same reason, although its caller
    // preset "old".
    std::wstring config;
    int rc = target.GetCheckConfiguration(config);
    // On failure the reply carries no configuration, so the caller's string is not overwritten
    // with an empty value.
    if (rc == 0)
        Put(reply, Ck::GetCheckConfiguration::config.name, DataPackValue::FromWString(config));
    return rc;
}

int H::UnpackSetCheckConfiguration(K& target, const DataPack& request)
{
    std::wstring config = Read(request, Ck::SetCheckConfiguration::config);
    return target.SetCheckConfiguration(config);
}

int H::UnpackMergeCheckConfiguration(K& target, const DataPack& request)
{
    std::wstring config = Read(request, Ck::MergeCheckConfiguration::config);
    return target.MergeCheckConfiguration(config);
}

int H::UnpackGetCadDataVersionForCheckResult(K& target, DataPack& reply)
{
    std::wstring version;
    int rc = target.GetCadDataVersionForCheckResult(version);
    // The version reaches the caller only through this reply key; in the test the peer's "v7"
    // replaces the caller's preset value.
    if (rc == 0)
        Put(reply, Ck::GetCadDataVersionForCheckResult::version.name, DataPackValue::FromWString(version));
    return rc;
}

int H::UnpackSaveTmvFile(K& target, const DataPack& request)
{
    std::wstring tmvFileName = Read(request, Ck::SaveTmvFile::tmvFileName);
    return target.SaveTmvFile(tmvFileName);
}

int H::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(*this, request, reply);
    // Names such as ImportPvxAsSubject, which the test sends but this table lacks, go on to
    // KPCSubjectCommandHandler.
    return KPCSubjectCommandHandler::HandleCommand(request, reply);
}
