/*
 * Declares the console-side proxy that sends each viewer command through the command processor it
 * is given. The synchronous overrides send one request and take their outputs from the reply. Each
 * ...Async sender sends the same request and leaves a pending entry, which the matching
 * On...Finished completion consumes when the reply is delivered; the Lcfs senders leave none. The
 * class stays abstract because GetAppId is left to the application, and the completions are
 * virtual so the most derived override is the one that runs. The Send... forms carry the large
 * Append... highlights, and the three script senders answer 900 and send nothing for a script too
 * long for the blob count.
 */
#pragma once
// Console side's sender of the viewer commands. The application's class
// supplies GetAppId (the viewer's id) and overrides the completions it needs.
#include "KPCGraphicsViewerCommandProxy.h"
#include "KPCZelkViewerCommandInterface.h"

#include <cstddef>

class KPCZelkViewerCommandProxy : public KPCGraphicsViewerCommandProxy, public virtual KPCZelkViewerCommandInterface
{
public:
    // The camera argument is ignored: the reply goes to the completion.
    virtual int CaptureViewAsync(const std::wstring& imgPath, DataPackMatrix4* camera, int32_t width,
                                 int32_t height);
    // The reply handed here carries the captured camera under "Camera", so a caller that needs the
    // camera reads it from this reply.
    virtual void OnCaptureViewAsyncFinished(const DataPack& reply, void* userData);
    // A null camera leaves the "Camera" key out of the request. Two calls before delivery leave
    // two pending entries, and each is completed once.
    virtual int LoadModelAsync(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force);
    virtual void OnLoadModelAsyncFinished(const DataPack& reply, void* userData);
    virtual int AppendModelAsync(const std::wstring& pvxPath);
    virtual void OnAppendModelAsyncFinished(const DataPack& reply, void* userData);
    virtual int StartPairViewAsync(const std::wstring& applicationName2nd, const std::wstring& pvxPath2nd);
    virtual void OnStartPairViewAsyncFinished(const DataPack& reply, void* userData);
    virtual int EndPairViewAsync();
    virtual void OnEndPairViewAsyncFinished(const DataPack& reply, void* userData);
    virtual int NotifyConsoleReadyAsync();
    virtual void OnNotifyConsoleReadyAsyncFinished(const DataPack& reply, void* userData);
    // Sends the script's bytes plus one zero byte as the "PlayScriptUtf8" blob, so "{}" goes out
    // as three bytes. A script too long for the blob count returns 900, with nothing sent and
    // nothing pending.
    virtual int PlayScriptAsync(const std::string& script);
    // Last come, first served: no completion runs.
    virtual int PlayScriptAsyncLcfs(const std::string& script);
    virtual void OnPlayScriptAsyncFinished(const DataPack& reply, void* userData);

    // Whether a script of this many bytes plus its terminating zero fits the blob's count.
    static bool ScriptFitsBlob(size_t scriptBytes);

    int StartAppendHighlight() override;
    int EndAppendHighlight() override;
    int AppendHighlightElements(const Color& color, const StringList& elemIds, bool contour, bool zoomable,
                                const DataPackMatrix4* arrangement) override;
    int AppendHighlightRefElements(const StringList& elemIds, bool zoomable) override;
    int RemoveHighlightElements(const StringList& elemIds, const DataPackMatrix4* arrangement) override;
    int AppendHighlightArrow(const Color& color, const DataPackVector3& start, const DataPackVector3& end,
                             bool doubleHeaded, bool reverseHead, double headLength, bool zoomable) override;
    int AppendHighlightCircle(const Color& color, const DataPackVector3& center, const DataPackVector3& normal,
                              double radius, bool zoomable) override;
    int AppendHighlightText(const Color& color, const DataPackVector3& position, const std::wstring& text,
                            double width, double height, bool zoomable) override;
    int AppendHighlightPoints(const ColorList& colors, const PointList& points, const StringList& texts,
                              bool zoomable) override;
    int AppendHighlightPolyline(const Color& color, const PointList& points, int32_t width, bool zoomable,
                                bool ignoreSection) override;
    int AppendHighlightPolylines(const ColorList& colors, const std::vector<PointList>& polylines, int32_t width,
                                 bool zoomable, bool ignoreSection) override;
    int AppendHighlightPolygon(const ColorList& colors, const PointList& points, const PointList& normals,
                               const std::vector<int32_t>& pointIndices, const StringList& texts, bool zoomable,
                               const DataPackMatrix4* arrangement) override;
    // The same large highlights from lists already in their request form (arrays
    // of values of the kinds the functions above send), moved into the request: a
    // caller with a million points builds them once and nothing is copied.
    int SendHighlightPoints(DataPackValue&& colors, DataPackValue&& points, DataPackValue&& texts, bool zoomable);
    int SendHighlightPolyline(const Color& color, DataPackValue&& points, int32_t width, bool zoomable,
                                bool ignoreSection);
    int SendHighlightPolylines(DataPackValue&& colors, DataPackValue&& polylines, int32_t width, bool zoomable,
                                 bool ignoreSection);
    int SendHighlightPolygon(DataPackValue&& colors, DataPackValue&& points, DataPackValue&& normals,
                               DataPackValue&& pointIndices, DataPackValue&& texts, bool zoomable,
                               const DataPackMatrix4* arrangement);
    int ClearHighlightNonElements() override;
    int DisplayOnlyAroundHighlighted() override;
    int ZoomToHighlighted(double magnification) override;
    int ZoomToModel(double magnification) override;
    int SetViewDirection(const DataPackVector3& viewPos, const DataPackVector3& viewDir,
                         const DataPackVector3& viewUp) override;
    int SetVisibleElements(const StringList& elemIds, bool visible) override;
    // Unlike CaptureViewAsync, the camera here is an output filled from the reply's "Camera" key;
    // the request carries only "ImgPath", "Width" and "Height".
    int CaptureView(const std::wstring& imgPath, DataPackMatrix4* camera, int32_t width, int32_t height) override;
    int IsModelLoaded(bool* loaded) override;
    int LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force) override;
    int AppendModel(const std::wstring& pvxPath) override;
    int StartPairView(const std::wstring& applicationName2nd, const std::wstring& pvxPath2nd) override;
    int EndPairView() override;
    int SetPairViewState(int32_t synchronize, int32_t singleView, int32_t overlapping,
                         int32_t swapLeftAndRightLocation) override;
    int StartSection(const DataPackVector3& position, const DataPackVector3& normal,
                     const DataPackVector3& rotateAxis) override;
    int SetSectionState(int32_t showManipulator, int32_t showSectionPlane, int32_t showCap,
                        int32_t showIntersectionLine, int32_t specifyCapColor, const Color& capColor,
                        const Color& intersectionLineColor, int32_t intersectionLineWeight) override;
    int EndSection() override;
    // The four outputs come from the reply keys "Active", "Position", "Normal" and "RotateAxis";
    // the request carries no keys beyond the command name.
    int GetSection(bool* active, DataPackVector3* position, DataPackVector3* normal,
                   DataPackVector3* rotateAxis) override;
    int ExportPvxData(const std::wstring& pvxPath) override;
    // Both outputs come from the reply keys "ComponentName" and "DataVersion"; the request is the
    // command name alone.
    int GetCurrentDataInfo(std::wstring& componentName, std::wstring& dataVersion) override;
    int WriteToPrivateStorage(const std::wstring& key, const std::wstring& filePath) override;
    int ReadFromPrivateStorage(const std::wstring& key, const std::wstring& filePath) override;
    int WriteValueToPrivateStorage(const std::wstring& key, const std::wstring& value) override;
    int ReadValueFromPrivateStorage(const std::wstring& key, std::wstring& value) override;
    // SetProperty and GetProperty use the same "Key"/"Value" layout as the value forms of private
    // storage and differ from them only in the command name.
    int SetProperty(const std::wstring& key, const std::wstring& value) override;
    int GetProperty(const std::wstring& key, std::wstring& value) override;
    int NotifyBeforeChecking(bool* stop) override;
    int NotifyAfterChecking() override;
    int NotifyConsoleReady() override;
    int NotifyTermination() override;
    int NotifyModelLoaded(const std::wstring& partName, const std::wstring& partNumber) override;
    int GetViewerType(std::wstring& viewerType) override;
    int GetModelviewProjectionMatrix(DataPackMatrix4& modelView, DataPackMatrix4& projection) override;
    int SetModelviewProjectionMatrix(const DataPackMatrix4& modelView, const DataPackMatrix4& projection) override;
    int GetShadingState(int32_t& shadingState) override;
    int SetShadingState(int32_t shadingState) override;
    // A script too long for the blob count returns 900 with nothing sent, the same refusal the two
    // asynchronous script senders give.
    int PlayScript(const std::string& script) override;
};
