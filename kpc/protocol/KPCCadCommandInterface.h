#pragma once
// Commands of a CAD application that shows a model: reference geometry, files
// kept in its CAD data, and annotations.
#include "KPCAnnotation.h"
#include "KPCGraphicsViewerCommandInterface.h"

#include <cstdint>
#include <list>
#include <string>

class KPCCadCommandInterface : public virtual KPCGraphicsViewerCommandInterface
{
public:
    virtual int ImportPvxAsRefGeometry(const std::wstring& pvxFileName) = 0;
    // The receiving side sets code to 0 before the call.
    virtual int StoreFileInCadData(const std::wstring& key, const std::wstring& fileName, int32_t& code) = 0;
    virtual int CreateAnnotations(const std::list<Annotation>& annotations) = 0;

protected:
    ~KPCCadCommandInterface() = default;
};
