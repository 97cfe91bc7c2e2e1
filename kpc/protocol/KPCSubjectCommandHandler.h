#pragma once
// Subject application side: unpacks the subject commands and calls its
// operations. Other names go to KPCGraphicsViewerCommandHandler, then to
// KPCCommandHandler.
#include "KPCGraphicsViewerCommandHandler.h"
#include "KPCSubjectCommandInterface.h"

class KPCSubjectCommandHandler : public KPCGraphicsViewerCommandHandler, public virtual KPCSubjectCommandInterface
{
public:
    int HandleCommand(const DataPack& request, DataPack& reply) override;

    // Without "Camera" the operation gets a null camera.
    static int UnpackImportPvxAsSubject(KPCSubjectCommandInterface& target, const DataPack& request);
    static int UnpackSetExportAndExitMode(KPCSubjectCommandInterface& target, const DataPack& request);
};
