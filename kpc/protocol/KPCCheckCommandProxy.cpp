#include "KPCCheckCommandProxy.h"

#include "KPCValueCodec.h"

using namespace kpcwire;
using P = KPCCheckCommandProxy;

namespace {

auto ConfigKey(const std::wstring& config)
{
    return [&config](DataPack& q) { Put(q, L"Config", DataPackValue::FromWString(config)); };
}

auto TmvFileNameKey(const std::wstring& tmvFileName)
{
    return [&tmvFileName](DataPack& q) { Put(q, L"TmvFileName", DataPackValue::FromWString(tmvFileName)); };
}

} // namespace

int P::ExecuteCheckAsync()
{
    return AsyncSender(L"ExecuteCheck", nullptr, &P::OnExecuteCheckAsyncFinished);
}

void P::OnExecuteCheckAsyncFinished(const DataPack&, void*) {}

int P::SaveTmvFile(const std::wstring& tmvFileName)
{
    return SyncSender(L"SaveTmvFile", TmvFileNameKey(tmvFileName));
}

int P::OpenTmvFile(const std::wstring& tmvFileName, const DataPackMatrix4* camera)
{
    return SyncSender(L"OpenTmvFile", [&](DataPack& q) {
        TmvFileNameKey(tmvFileName)(q);
        if (camera)
            Put(q, L"Camera", DataPackValue::FromMatrix4(*camera));
    });
}

int P::GetCheckConfiguration(std::wstring& config)
{
    return SyncSender(L"GetCheckConfiguration", nullptr,
                      [&](const DataPack& r) { return TakeReply<std::wstring>(r, L"Config", &config); });
}

int P::SetCheckConfiguration(const std::wstring& config)
{
    return SyncSender(L"SetCheckConfiguration", ConfigKey(config));
}

int P::MergeCheckConfiguration(const std::wstring& config)
{
    return SyncSender(L"MergeCheckConfiguration", ConfigKey(config));
}

int P::GetCadDataVersionForCheckResult(std::wstring& version)
{
    return SyncSender(L"GetCadDataVersionForCheckResult", nullptr,
                      [&](const DataPack& r) { return TakeReply<std::wstring>(r, L"Version", &version); });
}

int P::ExecuteCheck()
{
    return SyncSender(L"ExecuteCheck");
}
