#pragma once
// Sender of the subject commands, all synchronous. The application's class
// supplies GetAppId (the subject application's id).
#include "KPCGraphicsViewerCommandProxy.h"
#include "KPCSubjectCommandInterface.h"

class KPCSubjectCommandProxy : public KPCGraphicsViewerCommandProxy, public virtual KPCSubjectCommandInterface
{
public:
    // "Camera" is sent only for a camera that is given, its valid flag unread.
    int ImportPvxAsSubject(const std::wstring& pvxFileName, const std::wstring& dataVersion,
                           const DataPackMatrix4* camera) override;
    int SetExportAndExitMode(const std::wstring& exportFileName) override;
};
