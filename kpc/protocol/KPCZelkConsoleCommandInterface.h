#pragma once
// Commands the viewer sends to the console.
#include "DataPack.h"
#include "KPCCommandInterface.h"

#include <cstdint>
#include <string>
#include <vector>

class KPCZelkConsoleCommandInterface : public virtual KPCCommandInterface
{
public:
    // loaded may be null on the sending side.
    virtual int IsModelLoaded(bool* loaded) = 0;
    // camera is null when the command carries none.
    virtual int LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force) = 0;
    virtual int SelectRelated(const std::vector<std::wstring>& elemIds) = 0;
    virtual int SyncCamera(const DataPackMatrix4& camera) = 0;
    virtual int NotifyReady(int32_t hwnd) = 0;
    virtual int NotifyTermination() = 0;
    virtual int NotifyWarning(const std::wstring& message) = 0;
    virtual int ExportCheckResults(const std::wstring& tmvPath, std::wstring& dataVersion,
                                   std::wstring& timestamp) = 0;

protected:
    ~KPCZelkConsoleCommandInterface() = default;
};
