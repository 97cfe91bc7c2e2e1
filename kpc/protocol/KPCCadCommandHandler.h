#pragma once
// CAD application side: unpacks the CAD commands and calls its operations.
// Other names go to KPCGraphicsViewerCommandHandler, then to KPCCommandHandler.
#include "KPCCadCommandInterface.h"
#include "KPCGraphicsViewerCommandHandler.h"

class KPCCadCommandHandler : public KPCGraphicsViewerCommandHandler, public virtual KPCCadCommandInterface
{
public:
    int HandleCommand(const DataPack& request, DataPack& reply) override;

    static int UnpackImportPvxAsRefGeometry(KPCCadCommandInterface& target, const DataPack& request);
    // "Code" goes into the reply only when the operation returned 0.
    static int UnpackStoreFileInCadData(KPCCadCommandInterface& target, const DataPack& request, DataPack& reply);
    // Annotation texts that do not parse are skipped.
    static int UnpackCreateAnnotations(KPCCadCommandInterface& target, const DataPack& request);
};
