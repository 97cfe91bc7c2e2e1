/*
 * Sends each console command from the viewer side and returns the result code the sender reports.
 * Every operation gives SyncSender the command name, a filler that writes request keys through the
 * same vocabulary rows the handler reads, and, where the command has a reply, a reader that copies
 * reply keys into the caller's outputs. The Async variants give AsyncSender the same name and
 * keys, plus a member completion whose body here ignores the reply. Because both sides share the
 * rows, a key added to one side only would surface as a missing or unread key.
 */
#include "KPCZelkConsoleCommandProxy.h"

#include "KPCZelkConsoleVocabulary.h"

using namespace kpcwire;
using P = KPCZelkConsoleCommandProxy;
namespace Cv = ZelkConsoleVocabulary;

int P::IsModelLoaded(bool* loaded)
{
    // The null filler sends only the command name; OneReply binds the Loaded reply key to the
    // caller's pointer.
    return SyncSender(Cv::IsModelLoaded::name, nullptr, OneReply(Cv::IsModelLoaded::loaded, loaded));
}

int P::LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force)
{
    using C = Cv::LoadModel;
    // Keys are written in the handler's read order. When camera is null the Camera key is left
    // out, so the handler's optional read yields null again.
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::pvxPath.name, pvxPath);
        if (camera)
            Put(q, C::camera.name, *camera);
        Put(q, C::force.name, force);
    });
}

int P::SelectRelated(const std::vector<std::wstring>& elemIds)
{
    return SyncSender(Cv::SelectRelated::name, OneKey(Cv::SelectRelated::elemIds, elemIds));
}

int P::SyncCamera(const DataPackMatrix4& camera)
{
    return SyncSender(Cv::SyncCamera::name, OneKey(Cv::SyncCamera::camera, camera));
}

int P::SyncCameraAsync(const DataPackMatrix4& camera)
{
    return AsyncSender(Cv::SyncCamera::name, OneKey(Cv::SyncCamera::camera, camera), &P::OnSyncCameraAsyncFinished,
                       true);
}

// Does nothing with the reply; a subclass can override it to act on one.
void P::OnSyncCameraAsyncFinished(const DataPack&, void*) {}

int P::NotifyReady(int32_t hwnd)
{
    return SyncSender(Cv::NotifyReady::name, OneKey(Cv::NotifyReady::hwnd, hwnd));
}

int P::NotifyReadyAsync(int32_t hwnd)
{
    return AsyncSender(Cv::NotifyReady::name, OneKey(Cv::NotifyReady::hwnd, hwnd), &P::OnNotifyReadyAsyncFinished);
}

void P::OnNotifyReadyAsyncFinished(const DataPack&, void*) {}

int P::NotifyTermination()
{
    // NotifyTermination has no request keys, so only the name is sent.
    return SyncSender(Cv::NotifyTermination::name);
}

int P::NotifyWarning(const std::wstring& message)
{
    return SyncSender(Cv::NotifyWarning::name, OneKey(Cv::NotifyWarning::message, message));
}

int P::NotifyWarningAsync(const std::wstring& message)
{
    return AsyncSender(Cv::NotifyWarning::name, OneKey(Cv::NotifyWarning::message, message),
                       &P::OnNotifyWarningAsyncFinished);
}

void P::OnNotifyWarningAsyncFinished(const DataPack&, void*) {}

int P::ExportCheckResults(const std::wstring& tmvPath, std::wstring& dataVersion, std::wstring& timestamp)
{
    using C = Cv::ExportCheckResults;
    // The reader succeeds only when both reply keys were taken. && stops after a failed
    // DataVersion, so Timestamp is then left untouched.
    return SyncSender(C::name, OneKey(C::tmvPath, tmvPath), [&](const DataPack& r) {
        return TakeReply(r, C::dataVersion.name, &dataVersion) && TakeReply(r, C::timestamp.name, &timestamp);
    });
}
