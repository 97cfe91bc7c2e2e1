#include "KPCZelkConsoleCommandProxy.h"

#include "KPCValueCodec.h"

using namespace kpcwire;
using P = KPCZelkConsoleCommandProxy;

int P::IsModelLoaded(bool* loaded)
{
    return SyncSender(L"IsModelLoaded", nullptr, [&](const DataPack& r) { return TakeReply(r, L"Loaded", loaded); });
}

int P::LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force)
{
    return SyncSender(L"LoadModel", [&](DataPack& q) {
        Put(q, L"PvxPath", pvxPath);
        if (camera)
            Put(q, L"Camera", *camera);
        Put(q, L"Force", force);
    });
}

int P::SelectRelated(const std::vector<std::wstring>& elemIds)
{
    return SyncSender(L"SelectRelated", [&](DataPack& q) { Put(q, L"ElemIDs", elemIds); });
}

int P::SyncCamera(const DataPackMatrix4& camera)
{
    return SyncSender(L"SyncCamera", [&](DataPack& q) { Put(q, L"Camera", camera); });
}

int P::SyncCameraAsync(const DataPackMatrix4& camera)
{
    return AsyncSender(L"SyncCamera", [&](DataPack& q) { Put(q, L"Camera", camera); },
                       &P::OnSyncCameraAsyncFinished, true);
}

void P::OnSyncCameraAsyncFinished(const DataPack&, void*) {}

int P::NotifyReady(int32_t hwnd)
{
    return SyncSender(L"NotifyReady", [&](DataPack& q) { Put(q, L"Hwnd", hwnd); });
}

int P::NotifyReadyAsync(int32_t hwnd)
{
    return AsyncSender(L"NotifyReady", [&](DataPack& q) { Put(q, L"Hwnd", hwnd); }, &P::OnNotifyReadyAsyncFinished);
}

void P::OnNotifyReadyAsyncFinished(const DataPack&, void*) {}

int P::NotifyTermination()
{
    return SyncSender(L"NotifyTermination");
}

int P::NotifyWarning(const std::wstring& message)
{
    return SyncSender(L"NotifyWarning", [&](DataPack& q) { Put(q, L"Message", message); });
}

int P::NotifyWarningAsync(const std::wstring& message)
{
    return AsyncSender(L"NotifyWarning", [&](DataPack& q) { Put(q, L"Message", message); },
                       &P::OnNotifyWarningAsyncFinished);
}

void P::OnNotifyWarningAsyncFinished(const DataPack&, void*) {}

int P::ExportCheckResults(const std::wstring& tmvPath, std::wstring& dataVersion, std::wstring& timestamp)
{
    return SyncSender(L"ExportCheckResults", [&](DataPack& q) { Put(q, L"TmvPath", tmvPath); },
                      [&](const DataPack& r) {
                          return TakeReply(r, L"DataVersion", &dataVersion) && TakeReply(r, L"Timestamp", &timestamp);
                      });
}
