#pragma once
// Commands every application that shows a 3-D model accepts.
#include "DataPack.h"
#include "KPCCommandInterface.h"

#include <list>
#include <string>

class KPCGraphicsViewerCommandInterface : public virtual KPCCommandInterface
{
public:
    virtual int Highlight(const std::list<std::wstring>& ids) = 0;
    virtual int ClearHighlight() = 0;
    virtual int SetCamera(const DataPackMatrix4& camera) = 0;

protected:
    ~KPCGraphicsViewerCommandInterface() = default;
};
