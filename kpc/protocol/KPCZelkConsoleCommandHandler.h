#pragma once
// Console side: unpacks the console commands and calls the console's operations.
#include "KPCCommandHandler.h"
#include "KPCZelkConsoleCommandInterface.h"

class KPCZelkConsoleCommandHandler : public KPCCommandHandler, public virtual KPCZelkConsoleCommandInterface
{
public:
    int HandleCommand(const DataPack& request, DataPack& reply) override;

    // One unpack routine per console command: reads the keys in order, calls
    // the operation and writes the reply keys only when it returned 0.
    int UnpackIsModelLoaded(const DataPack& request, DataPack& reply);
    int UnpackLoadModel(const DataPack& request);
    int UnpackSelectRelated(const DataPack& request);
    int UnpackSyncCamera(const DataPack& request);
    int UnpackNotifyReady(const DataPack& request);
    int UnpackNotifyTermination();
    int UnpackNotifyWarning(const DataPack& request);
    int UnpackExportCheckResults(const DataPack& request, DataPack& reply);
};
