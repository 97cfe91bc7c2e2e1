#pragma once
// Viewer side: unpacks the viewer commands with this side's defaults and checks,
// calls the viewer's operations and writes the reply keys on success. Other
// names go to KPCGraphicsViewerCommandHandler, then to KPCCommandHandler.
#include "KPCGraphicsViewerCommandHandler.h"
#include "KPCScriptRunnerService.h"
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
    // handler; 901 when no player was handed in.
    int PlayScript(const std::string& script) override;

    // The player that PlayScript hands scripts to; not owned, must outlive this handler.
    void SetScriptRunner(KPCScriptRunnerService* runner) { m_scriptRunner = runner; }

private:
    KPCScriptRunnerService* m_scriptRunner = nullptr;
};
