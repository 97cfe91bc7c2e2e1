#pragma once
// Viewer side: unpacks the viewer commands with this side's defaults and checks,
// calls the viewer's operations and writes the reply keys on success. Other
// names go to KPCGraphicsViewerCommandHandler, then to KPCCommandHandler.
#include "KPCGraphicsViewerCommandHandler.h"
#include "KPCZelkViewerCommandInterface.h"

class KPCZelkViewerCommandHandler : public KPCGraphicsViewerCommandHandler,
                                    public virtual KPCZelkViewerCommandInterface
{
public:
    int HandleCommand(const DataPack& request, DataPack& reply) override;

    // One AppendHighlightPolyline per polyline; 900 when the colour and
    // polyline counts differ, else the first failing result or 0.
    int AppendHighlightPolylines(const ColorList& colors, const std::vector<PointList>& polylines, int32_t width,
                                 bool zoomable, bool ignoreSection) override;

    // Hands the script to the script player, which runs its commands against this
    // handler, and returns the player's result.
    int PlayScript(const std::string& script) override;
};
