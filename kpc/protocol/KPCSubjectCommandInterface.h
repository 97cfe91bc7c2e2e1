#pragma once
// Commands of an application that loads a model file as the subject of its work.
#include "DataPack.h"
#include "KPCGraphicsViewerCommandInterface.h"

#include <string>

class KPCSubjectCommandInterface : public virtual KPCGraphicsViewerCommandInterface
{
public:
    // The data version is passed on as it stands; camera is null when none is given.
    virtual int ImportPvxAsSubject(const std::wstring& pvxFileName, const std::wstring& dataVersion,
                                   const DataPackMatrix4* camera) = 0;
    virtual int SetExportAndExitMode(const std::wstring& exportFileName) = 0;

protected:
    ~KPCSubjectCommandInterface() = default;
};
