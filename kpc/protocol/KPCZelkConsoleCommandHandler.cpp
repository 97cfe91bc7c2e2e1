#include "KPCZelkConsoleCommandHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCValueCodec.h"

using namespace kpcwire;

int KPCZelkConsoleCommandHandler::UnpackIsModelLoaded(const DataPack& /*request*/, DataPack& reply)
{
    bool loaded = false;
    const int rc = IsModelLoaded(&loaded);
    if (rc == 0)
        Put(reply, L"Loaded", loaded);
    return rc;
}

int KPCZelkConsoleCommandHandler::UnpackLoadModel(const DataPack& request)
{
    const std::wstring path = Required<std::wstring>(request, L"PvxPath");
    DataPackMatrix4 camera;
    const bool hasCamera = OptionalMatrix(request, L"Camera", camera);
    const bool force = Required<bool>(request, L"Force");
    return LoadModel(path, hasCamera ? &camera : nullptr, force);
}

int KPCZelkConsoleCommandHandler::UnpackSelectRelated(const DataPack& request)
{
    const StringList ids = Required<StringList>(request, L"ElemIDs");
    return SelectRelated(ids);
}

int KPCZelkConsoleCommandHandler::UnpackSyncCamera(const DataPack& request)
{
    const DataPackMatrix4 camera = Required<DataPackMatrix4>(request, L"Camera");
    return SyncCamera(camera);
}

int KPCZelkConsoleCommandHandler::UnpackNotifyReady(const DataPack& request)
{
    const int32_t hwnd = Optional<int32_t>(request, L"Hwnd", 0);
    return NotifyReady(hwnd);
}

int KPCZelkConsoleCommandHandler::UnpackNotifyTermination()
{
    return NotifyTermination();
}

int KPCZelkConsoleCommandHandler::UnpackNotifyWarning(const DataPack& request)
{
    const std::wstring message = Required<std::wstring>(request, L"Message");
    return NotifyWarning(message);
}

int KPCZelkConsoleCommandHandler::UnpackExportCheckResults(const DataPack& request, DataPack& reply)
{
    const std::wstring path = Required<std::wstring>(request, L"TmvPath");
    std::wstring dataVersion, timestamp;
    const int rc = ExportCheckResults(path, dataVersion, timestamp);
    if (rc == 0) {
        Put(reply, L"DataVersion", dataVersion);
        Put(reply, L"Timestamp", timestamp);
    }
    return rc;
}

int KPCZelkConsoleCommandHandler::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    if (name == L"IsModelLoaded")
        return UnpackIsModelLoaded(request, reply);
    if (name == L"LoadModel")
        return UnpackLoadModel(request);
    if (name == L"SelectRelated")
        return UnpackSelectRelated(request);
    if (name == L"SyncCamera")
        return UnpackSyncCamera(request);
    if (name == L"NotifyReady")
        return UnpackNotifyReady(request);
    if (name == L"NotifyTermination")
        return UnpackNotifyTermination();
    if (name == L"NotifyWarning")
        return UnpackNotifyWarning(request);
    if (name == L"ExportCheckResults")
        return UnpackExportCheckResults(request, reply);
    return KPCCommandHandler::HandleCommand(request, reply);
}
