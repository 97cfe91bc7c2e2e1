/*
 * Turns each console command that arrives as a DataPack into a call on the console's operations.
 * HandleCommand reads the command name and compares it with each name in the console vocabulary,
 * then hands the request to that command's Unpack routine. Each routine reads its request keys
 * through the vocabulary rows, calls the operation and returns its result code. Reply keys are
 * written only when that code is 0. Names that match no console command go to
 * KPCCommandHandler::HandleCommand.
 */
#include "KPCZelkConsoleCommandHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCZelkConsoleVocabulary.h"

using namespace kpcwire;
namespace Cv = ZelkConsoleVocabulary;

int KPCZelkConsoleCommandHandler::UnpackIsModelLoaded(const DataPack& /*request*/, DataPack& reply)
{
    // Starts false, so a 0 return that never sets it still replies false.
    bool loaded = false;
    const int rc = IsModelLoaded(&loaded);
    if (rc == 0)
        Put(reply, Cv::IsModelLoaded::loaded.name, loaded);
    return rc;
}

int KPCZelkConsoleCommandHandler::UnpackLoadModel(const DataPack& request)
{
    const std::wstring path = Read(request, Cv::LoadModel::pvxPath);
    DataPackMatrix4 camera;
    // The camera key is optional: when it is absent the operation gets a null pointer rather than
    // a default matrix.
    const bool hasCamera = OptionalMatrix(request, Cv::LoadModel::camera.name, camera);
    // Read after the camera so the keys are read in the vocabulary's request order.
    const bool force = Read(request, Cv::LoadModel::force);
    return LoadModel(path, hasCamera ? &camera : nullptr, force);
}

int KPCZelkConsoleCommandHandler::UnpackSelectRelated(const DataPack& request)
{
    const StringList ids = Read(request, Cv::SelectRelated::elemIds);
    return SelectRelated(ids);
}

int KPCZelkConsoleCommandHandler::UnpackSyncCamera(const DataPack& request)
{
    const DataPackMatrix4 camera = Read(request, Cv::SyncCamera::camera);
    return SyncCamera(camera);
}

int KPCZelkConsoleCommandHandler::UnpackNotifyReady(const DataPack& request)
{
    // The vocabulary marks Hwnd as defaulted to 0, so a request without it still reaches
    // NotifyReady.
    const int32_t hwnd = Read(request, Cv::NotifyReady::hwnd);
    return NotifyReady(hwnd);
}

int KPCZelkConsoleCommandHandler::UnpackNotifyTermination()
{
    return NotifyTermination();
}

int KPCZelkConsoleCommandHandler::UnpackNotifyWarning(const DataPack& request)
{
    const std::wstring message = Read(request, Cv::NotifyWarning::message);
    return NotifyWarning(message);
}

int KPCZelkConsoleCommandHandler::UnpackExportCheckResults(const DataPack& request, DataPack& reply)
{
    const std::wstring path = Read(request, Cv::ExportCheckResults::tmvPath);
    std::wstring dataVersion, timestamp;
    // On a nonzero code the reply carries neither key, even if the operation filled one of them.
    const int rc = ExportCheckResults(path, dataVersion, timestamp);
    if (rc == 0) {
        Put(reply, Cv::ExportCheckResults::dataVersion.name, dataVersion);
        Put(reply, Cv::ExportCheckResults::timestamp.name, timestamp);
    }
    return rc;
}

int KPCZelkConsoleCommandHandler::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    if (name == Cv::IsModelLoaded::name)
        return UnpackIsModelLoaded(request, reply);
    if (name == Cv::LoadModel::name)
        return UnpackLoadModel(request);
    if (name == Cv::SelectRelated::name)
        return UnpackSelectRelated(request);
    if (name == Cv::SyncCamera::name)
        return UnpackSyncCamera(request);
    if (name == Cv::NotifyReady::name)
        return UnpackNotifyReady(request);
    if (name == Cv::NotifyTermination::name)
        return UnpackNotifyTermination();
    if (name == Cv::NotifyWarning::name)
        return UnpackNotifyWarning(request);
    if (name == Cv::ExportCheckResults::name)
        return UnpackExportCheckResults(request, reply);
    // Unmatched names are not an error here; the base handler decides what to do with them.
    return KPCCommandHandler::HandleCommand(request, reply);
}
