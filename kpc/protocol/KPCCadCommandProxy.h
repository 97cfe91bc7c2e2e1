#pragma once
// Sender of the CAD commands, all synchronous. The application's class supplies
// GetAppId (the CAD application's id).
#include "KPCCadCommandInterface.h"
#include "KPCGraphicsViewerCommandProxy.h"

class KPCCadCommandProxy : public KPCGraphicsViewerCommandProxy, public virtual KPCCadCommandInterface
{
public:
    int ImportPvxAsRefGeometry(const std::wstring& pvxFileName) override;
    // The reply's "Code" goes into code; without it -9997 and code is left alone.
    int StoreFileInCadData(const std::wstring& key, const std::wstring& fileName, int32_t& code) override;
    // 900 and nothing sent when a name or item holds "~" or a TAB: the text
    // form has no escaping, so the peer would read other records than were sent.
    // Checked before anything else, so the refusal comes also without a link.
    int CreateAnnotations(const std::list<Annotation>& annotations) override;
};
