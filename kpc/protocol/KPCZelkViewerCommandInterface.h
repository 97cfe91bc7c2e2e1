/*
 * Declares the abstract command set shared by both ends of the viewer link: every operation is a
 * pure virtual returning an int result. The handler header overrides these and unpacks requests
 * into calls, while the proxy defines methods with the same signatures that pack arguments into
 * requests. The aliases fix the shapes that travel: a colour is a vector of int32 values, points
 * are DataPackVector3 lists, and texts are wide-string lists. Outputs come back through references
 * or through pointers, and matrix inputs passed as pointers are optional.
 */
#pragma once
// The 48 commands a console sends to the viewer, in their fixed order.
#include "KPCGraphicsViewerCommandInterface.h"

#include <cstdint>
#include <string>
#include <vector>

// Inherits KPCGraphicsViewerCommandInterface virtually, so that base can be shared with other
// classes that also inherit it virtually instead of being duplicated.
class KPCZelkViewerCommandInterface : public virtual KPCGraphicsViewerCommandInterface
{
public:
    using Color = std::vector<int32_t>;
    using ColorList = std::vector<Color>;
    using StringList = std::vector<std::wstring>;
    using PointList = std::vector<DataPackVector3>;

    // Optional matrices are null when not given; optional outputs (pointers) may be null.
    virtual int StartAppendHighlight() = 0;
    virtual int EndAppendHighlight() = 0;
    // arrangement is optional; with a null pointer the proxy writes no arrangement key into the
    // request.
    virtual int AppendHighlightElements(const Color& color, const StringList& elemIds, bool contour, bool zoomable,
                                        const DataPackMatrix4* arrangement) = 0;
    virtual int AppendHighlightRefElements(const StringList& elemIds, bool zoomable) = 0;
    virtual int RemoveHighlightElements(const StringList& elemIds, const DataPackMatrix4* arrangement) = 0;
    virtual int AppendHighlightArrow(const Color& color, const DataPackVector3& start, const DataPackVector3& end,
                                     bool doubleHeaded, bool reverseHead, double headLength, bool zoomable) = 0;
    virtual int AppendHighlightCircle(const Color& color, const DataPackVector3& center, const DataPackVector3& normal,
                                      double radius, bool zoomable) = 0;
    virtual int AppendHighlightText(const Color& color, const DataPackVector3& position, const std::wstring& text,
                                    double width, double height, bool zoomable) = 0;
    virtual int AppendHighlightPoints(const ColorList& colors, const PointList& points, const StringList& texts,
                                      bool zoomable) = 0;
    virtual int AppendHighlightPolyline(const Color& color, const PointList& points, int32_t width, bool zoomable,
                                        bool ignoreSection) = 0;
    // Needs as many colours as polylines: the handler runs one AppendHighlightPolyline per
    // polyline and returns 900 when the counts differ. The proxy sends a lone colour under a
    // separate key.
    virtual int AppendHighlightPolylines(const ColorList& colors, const std::vector<PointList>& polylines,
                                         int32_t width, bool zoomable, bool ignoreSection) = 0;
    virtual int AppendHighlightPolygon(const ColorList& colors, const PointList& points, const PointList& normals,
                                       const std::vector<int32_t>& pointIndices, const StringList& texts,
                                       bool zoomable, const DataPackMatrix4* arrangement) = 0;
    virtual int ClearHighlightNonElements() = 0;
    virtual int DisplayOnlyAroundHighlighted() = 0;
    virtual int ZoomToHighlighted(double magnification) = 0;
    virtual int ZoomToModel(double magnification) = 0;
    virtual int SetViewDirection(const DataPackVector3& viewPos, const DataPackVector3& viewDir,
                                 const DataPackVector3& viewUp) = 0;
    virtual int SetVisibleElements(const StringList& elemIds, bool visible) = 0;
    // camera is an output despite being a pointer: the proxy's synchronous call fills it from the
    // reply, while its asynchronous variant ignores it.
    virtual int CaptureView(const std::wstring& imgPath, DataPackMatrix4* camera, int32_t width, int32_t height) = 0;
    virtual int IsModelLoaded(bool* loaded) = 0;
    // Here camera is an optional input; when it is null the proxy sends no camera key.
    virtual int LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force) = 0;
    virtual int AppendModel(const std::wstring& pvxPath) = 0;
    virtual int StartPairView(const std::wstring& applicationName2nd, const std::wstring& pvxPath2nd) = 0;
    virtual int EndPairView() = 0;
    // -1 stands for a setting that is not given.
    virtual int SetPairViewState(int32_t synchronize, int32_t singleView, int32_t overlapping,
                                 int32_t swapLeftAndRightLocation) = 0;
    virtual int StartSection(const DataPackVector3& position, const DataPackVector3& normal,
                             const DataPackVector3& rotateAxis) = 0;
    virtual int SetSectionState(int32_t showManipulator, int32_t showSectionPlane, int32_t showCap,
                                int32_t showIntersectionLine, int32_t specifyCapColor, const Color& capColor,
                                const Color& intersectionLineColor, int32_t intersectionLineWeight) = 0;
    virtual int EndSection() = 0;
    // Every output is a pointer so a caller can ask for only some of them, for example passing
    // only active to learn whether a section is on.
    virtual int GetSection(bool* active, DataPackVector3* position, DataPackVector3* normal,
                           DataPackVector3* rotateAxis) = 0;
    virtual int ExportPvxData(const std::wstring& pvxPath) = 0;
    virtual int GetCurrentDataInfo(std::wstring& componentName, std::wstring& dataVersion) = 0;
    virtual int WriteToPrivateStorage(const std::wstring& key, const std::wstring& filePath) = 0;
    virtual int ReadFromPrivateStorage(const std::wstring& key, const std::wstring& filePath) = 0;
    virtual int WriteValueToPrivateStorage(const std::wstring& key, const std::wstring& value) = 0;
    virtual int ReadValueFromPrivateStorage(const std::wstring& key, std::wstring& value) = 0;
    virtual int SetProperty(const std::wstring& key, const std::wstring& value) = 0;
    virtual int GetProperty(const std::wstring& key, std::wstring& value) = 0;
    // stop is an output that the proxy fills from the reply.
    virtual int NotifyBeforeChecking(bool* stop) = 0;
    virtual int NotifyAfterChecking() = 0;
    virtual int NotifyConsoleReady() = 0;
    virtual int NotifyTermination() = 0;
    virtual int NotifyModelLoaded(const std::wstring& partName, const std::wstring& partNumber) = 0;
    virtual int GetViewerType(std::wstring& viewerType) = 0;
    // Both matrices are reference outputs, so unlike GetSection neither can be skipped. The
    // proxy's reader fails when modelView is missing and then does not read projection.
    virtual int GetModelviewProjectionMatrix(DataPackMatrix4& modelView, DataPackMatrix4& projection) = 0;
    virtual int SetModelviewProjectionMatrix(const DataPackMatrix4& modelView, const DataPackMatrix4& projection) = 0;
    virtual int GetShadingState(int32_t& shadingState) = 0;
    virtual int SetShadingState(int32_t shadingState) = 0;
    // The script's UTF-8 text, unconverted.
    virtual int PlayScript(const std::string& script) = 0;

protected:
    // Protected and non-virtual, so an implementation cannot be deleted through a pointer to this
    // interface; destruction goes through the concrete class.
    ~KPCZelkViewerCommandInterface() = default;
};
