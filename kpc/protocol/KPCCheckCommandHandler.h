#pragma once
// Checking application side: unpacks the check commands and calls its
// operations, writing the reply keys on success. Other names go down the
// chain: subject, graphics viewer, common commands.
#include "KPCCheckCommandInterface.h"
#include "KPCSubjectCommandHandler.h"

class KPCCheckCommandHandler : public KPCSubjectCommandHandler, public virtual KPCCheckCommandInterface
{
public:
    int HandleCommand(const DataPack& request, DataPack& reply) override;

    // Without "Camera" the operation gets a null camera.
    static int UnpackOpenTmvFile(KPCCheckCommandInterface& target, const DataPack& request);
    // "Config" goes into the reply only when the operation returned 0.
    static int UnpackGetCheckConfiguration(KPCCheckCommandInterface& target, DataPack& reply);
    static int UnpackSetCheckConfiguration(KPCCheckCommandInterface& target, const DataPack& request);
    static int UnpackMergeCheckConfiguration(KPCCheckCommandInterface& target, const DataPack& request);
    // "Version" goes into the reply only when the operation returned 0.
    static int UnpackGetCadDataVersionForCheckResult(KPCCheckCommandInterface& target, DataPack& reply);
    static int UnpackSaveTmvFile(KPCCheckCommandInterface& target, const DataPack& request);
};
