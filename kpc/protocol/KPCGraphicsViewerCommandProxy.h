/*
 * Declares the graphics-viewer sender: synchronous overrides of the interface plus an asynchronous
 * variant of each command, each with its own virtual completion.
 */
#pragma once
// Sender of the graphics-viewer commands.
#include "KPCCommandProxy.h"
#include "KPCGraphicsViewerCommandInterface.h"

class KPCGraphicsViewerCommandProxy : public KPCCommandProxy, public virtual KPCGraphicsViewerCommandInterface
{
public:
    virtual int HighlightAsync(const std::list<std::wstring>& ids);
    // It is called through a member pointer, which dispatches virtually, so a derived proxy's
    // override is the one that runs.
    virtual void OnHighlightAsyncFinished(const DataPack& reply, void* userData);
    virtual int ClearHighlightAsync();
    virtual void OnClearHighlightAsyncFinished(const DataPack& reply, void* userData);
    // Last come, first served: the completion never runs.
    virtual int SetCameraAsync(const DataPackMatrix4& camera);
    virtual void OnSetCameraAsyncFinished(const DataPack& reply, void* userData);

    int Highlight(const std::list<std::wstring>& ids) override;
    int ClearHighlight() override;
    int SetCamera(const DataPackMatrix4& camera) override;
};
