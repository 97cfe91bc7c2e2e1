/*
 * Declares the viewer side's sender of the console commands. It implements every console operation
 * by sending it, and it adds Async variants of SyncCamera, NotifyReady and NotifyWarning. Each
 * variant is paired with a virtual completion that receives the reply and user data. The interface
 * is a virtual base, so it shares one KPCCommandInterface base with the other bases.
 */
#pragma once
// Viewer side's sender of the console commands.
#include "KPCCommandProxy.h"
#include "KPCZelkConsoleCommandInterface.h"

class KPCZelkConsoleCommandProxy : public KPCCommandProxy, public virtual KPCZelkConsoleCommandInterface
{
public:
    // Last come, first served: the completion never runs.
    virtual int SyncCameraAsync(const DataPackMatrix4& camera);
    // Virtual so a subclass can handle the reply; the shown implementation ignores it.
    virtual void OnSyncCameraAsyncFinished(const DataPack& reply, void* userData);
    virtual int NotifyReadyAsync(int32_t hwnd);
    virtual void OnNotifyReadyAsyncFinished(const DataPack& reply, void* userData);
    virtual int NotifyWarningAsync(const std::wstring& message);
    virtual void OnNotifyWarningAsyncFinished(const DataPack& reply, void* userData);

    int IsModelLoaded(bool* loaded) override;
    int LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force) override;
    int SelectRelated(const std::vector<std::wstring>& elemIds) override;
    int SyncCamera(const DataPackMatrix4& camera) override;
    int NotifyReady(int32_t hwnd) override;
    int NotifyTermination() override;
    int NotifyWarning(const std::wstring& message) override;
    int ExportCheckResults(const std::wstring& tmvPath, std::wstring& dataVersion, std::wstring& timestamp) override;
};
