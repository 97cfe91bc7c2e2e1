/*
 * Declares the graphics-viewer handler, whose HandleCommand tries its three names before the
 * common ones.
 */
#pragma once
// Receiving side of the graphics-viewer commands; other names go to KPCCommandHandler.
#include "KPCCommandHandler.h"
#include "KPCGraphicsViewerCommandInterface.h"

class KPCGraphicsViewerCommandHandler : public KPCCommandHandler, public virtual KPCGraphicsViewerCommandInterface
{
public:
    int HandleCommand(const DataPack& request, DataPack& reply) override;

    // These routines are static, so they work on any object that implements the interface.
    static int UnpackHighlight(KPCGraphicsViewerCommandInterface& target, const DataPack& request);
    static int UnpackClearHighlight(KPCGraphicsViewerCommandInterface& target);
    static int UnpackSetCamera(KPCGraphicsViewerCommandInterface& target, const DataPack& request);
};
