/*
 * Sends each check command from the controlling side through the base proxy's SyncSender or
 * AsyncSender, with names and keys taken from the CheckVocabulary rows that the handler also
 * reads. Commands that carry data add their request keys through OneKey or a lambda, and the two
 * getters pass a OneReply reader bound to the caller's string.
 */
#include "KPCCheckCommandProxy.h"

#include "KPCCheckVocabulary.h"

using namespace kpcwire;
namespace Ck = kpcwire::CheckVocabulary;
using P = KPCCheckCommandProxy;

int P::ExecuteCheckAsync()
{
    // No keys are written and the user data is null. The completion member runs once the checking
    // side has answered.
    return AsyncSender(Ck::ExecuteCheck::name, nullptr, &P::OnExecuteCheckAsyncFinished);
}

void P::OnExecuteCheckAsyncFinished(const DataPack&, void*) {}

int P::SaveTmvFile(const std::wstring& tmvFileName)
{
    return SyncSender(Ck::SaveTmvFile::name, OneKey(Ck::SaveTmvFile::tmvFileName, tmvFileName));
}

int P::OpenTmvFile(const std::wstring& tmvFileName, const DataPackMatrix4* camera)
{
    return SyncSender(Ck::OpenTmvFile::name, [&](DataPack& q) {
        Put(q, Ck::OpenTmvFile::tmvFileName.name, tmvFileName);
        // A null camera leaves "Camera" out of the request. The handler's row marks that key
        // Absent::Left, so its absence is not an error.
        if (camera)
            Put(q, Ck::OpenTmvFile::camera.name, DataPackValue::FromMatrix4(*camera));
    });
}

int P::GetCheckConfiguration(std::wstring& config)
{
    return SyncSender(Ck::GetCheckConfiguration::name, nullptr,
                      OneReply(Ck::GetCheckConfiguration::config, &config));
}

int P::SetCheckConfiguration(const std::wstring& config)
{
    return SyncSender(Ck::SetCheckConfiguration::name, OneKey(Ck::SetCheckConfiguration::config, config));
}

int P::MergeCheckConfiguration(const std::wstring& config)
{
    return SyncSender(Ck::MergeCheckConfiguration::name, OneKey(Ck::MergeCheckConfiguration::config, config));
}

int P::GetCadDataVersionForCheckResult(std::wstring& version)
{
    return SyncSender(Ck::GetCadDataVersionForCheckResult::name, nullptr,
                      OneReply(Ck::GetCadDataVersionForCheckResult::version, &version));
}

int P::ExecuteCheck()
{
    return SyncSender(Ck::ExecuteCheck::name);
}
