#include "KPCZelkViewerCommandProxy.h"

#include "KPCValueCodec.h"

#include <limits>

using namespace kpcwire;
using P = KPCZelkViewerCommandProxy;

namespace {

void PutOptionalMatrix(DataPack& q, const wchar_t* key, const DataPackMatrix4* m)
{
    if (m)
        Put(q, key, *m);
}

// The request keys of the commands that have an asynchronous variant too.
auto CaptureViewKeys(const std::wstring& imgPath, int32_t width, int32_t height)
{
    return [&imgPath, width, height](DataPack& q) {
        Put(q, L"ImgPath", imgPath);
        Put(q, L"Width", width);
        Put(q, L"Height", height);
    };
}

auto LoadModelKeys(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force)
{
    return [&pvxPath, camera, force](DataPack& q) {
        Put(q, L"PvxPath", pvxPath);
        PutOptionalMatrix(q, L"Camera", camera);
        Put(q, L"Force", force);
    };
}

auto PathKey(const std::wstring& pvxPath)
{
    return [&pvxPath](DataPack& q) { Put(q, L"PvxPath", pvxPath); };
}

auto StartPairViewKeys(const std::wstring& app, const std::wstring& path)
{
    return [&app, &path](DataPack& q) {
        Put(q, L"ApplicationName2nd", app);
        Put(q, L"PvxPath2nd", path);
    };
}

// The script's bytes and one terminating zero byte.
auto ScriptKey(const std::string& script)
{
    return [&script](DataPack& q) {
        Put(q, L"PlayScriptUtf8", DataPackValue::FromBlob(script.c_str(), static_cast<int32_t>(script.size() + 1)));
    };
}

auto KeyPair(const wchar_t* k1, const std::wstring& v1, const wchar_t* k2, const std::wstring& v2)
{
    return [=, &v1, &v2](DataPack& q) {
        Put(q, k1, v1);
        Put(q, k2, v2);
    };
}

} // namespace

bool P::ScriptFitsBlob(size_t scriptBytes)
{
    return scriptBytes < static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

// Highlight and view commands.

int P::StartAppendHighlight()
{
    return SyncSender(L"StartAppendHighlight");
}

int P::EndAppendHighlight()
{
    return SyncSender(L"EndAppendHighlight");
}

int P::AppendHighlightElements(const Color& color, const StringList& elemIds, bool contour, bool zoomable,
                               const DataPackMatrix4* arrangement)
{
    return SyncSender(L"AppendHighlightElements", [&](DataPack& q) {
        Put(q, L"Color", color);
        Put(q, L"ElemIDs", elemIds);
        Put(q, L"Contour", contour);
        Put(q, L"Zoomable", zoomable);
        PutOptionalMatrix(q, L"ArrangementMatrix", arrangement);
    });
}

int P::AppendHighlightRefElements(const StringList& elemIds, bool zoomable)
{
    return SyncSender(L"AppendHighlightRefElements", [&](DataPack& q) {
        Put(q, L"ElemIDs", elemIds);
        Put(q, L"Zoomable", zoomable);
    });
}

int P::RemoveHighlightElements(const StringList& elemIds, const DataPackMatrix4* arrangement)
{
    return SyncSender(L"RemoveHighlightElements", [&](DataPack& q) {
        Put(q, L"ElemIDs", elemIds);
        PutOptionalMatrix(q, L"ArrangementMatrix", arrangement);
    });
}

int P::AppendHighlightArrow(const Color& color, const DataPackVector3& start, const DataPackVector3& end,
                            bool doubleHeaded, bool reverseHead, double headLength, bool zoomable)
{
    return SyncSender(L"AppendHighlightArrow", [&](DataPack& q) {
        Put(q, L"Color", color);
        Put(q, L"Start", start);
        Put(q, L"End", end);
        Put(q, L"DoubleHeaded", doubleHeaded);
        Put(q, L"ReverseHead", reverseHead);
        Put(q, L"HeadLength", headLength);
        Put(q, L"Zoomable", zoomable);
    });
}

int P::AppendHighlightCircle(const Color& color, const DataPackVector3& center, const DataPackVector3& normal,
                             double radius, bool zoomable)
{
    return SyncSender(L"AppendHighlightCircle", [&](DataPack& q) {
        Put(q, L"Color", color);
        Put(q, L"Center", center);
        Put(q, L"Normal", normal);
        Put(q, L"Radius", radius);
        Put(q, L"Zoomable", zoomable);
    });
}

int P::AppendHighlightText(const Color& color, const DataPackVector3& position, const std::wstring& text,
                           double width, double height, bool zoomable)
{
    return SyncSender(L"AppendHighlightText", [&](DataPack& q) {
        Put(q, L"Color", color);
        Put(q, L"Position", position);
        Put(q, L"Text", text);
        Put(q, L"Width", width);
        Put(q, L"Height", height);
        Put(q, L"Zoomable", zoomable);
    });
}

int P::AppendHighlightPoints(const ColorList& colors, const PointList& points, const StringList& texts,
                             bool zoomable)
{
    return SendHighlightPoints(ToValue(colors), ToValue(points), ToValue(texts), zoomable);
}

int P::SendHighlightPoints(DataPackValue&& colors, DataPackValue&& points, DataPackValue&& texts, bool zoomable)
{
    return SyncSender(L"AppendHighlightPoints", [&](DataPack& q) {
        Put(q, L"Colors", std::move(colors));
        Put(q, L"Points", std::move(points));
        Put(q, L"Texts", std::move(texts));
        Put(q, L"Zoomable", zoomable);
    });
}

int P::AppendHighlightPolyline(const Color& color, const PointList& points, int32_t width, bool zoomable,
                               bool ignoreSection)
{
    return SendHighlightPolyline(color, ToValue(points), width, zoomable, ignoreSection);
}

int P::SendHighlightPolyline(const Color& color, DataPackValue&& points, int32_t width, bool zoomable,
                               bool ignoreSection)
{
    return SyncSender(L"AppendHighlightPolyline", [&](DataPack& q) {
        Put(q, L"Color", color);
        Put(q, L"Points", std::move(points));
        Put(q, L"Width", width);
        Put(q, L"Zoomable", zoomable);
        Put(q, L"IgnoreSection", ignoreSection);
    });
}

int P::AppendHighlightPolylines(const ColorList& colors, const std::vector<PointList>& polylines, int32_t width,
                                bool zoomable, bool ignoreSection)
{
    return SendHighlightPolylines(ToValue(colors), ToValue(polylines), width, zoomable, ignoreSection);
}

int P::SendHighlightPolylines(DataPackValue&& colors, DataPackValue&& polylines, int32_t width, bool zoomable,
                                bool ignoreSection)
{
    return SyncSender(L"AppendHighlightPolylines", [&](DataPack& q) {
        // One colour travels as a plain colour; none or several as a list.
        if (colors.tag == DPK_ARRAY && colors.array.count == 1)
            Put(q, L"Color", std::move(colors.array.data[0]));
        else
            Put(q, L"Colors", std::move(colors));
        Put(q, L"PointsList", std::move(polylines));
        Put(q, L"Width", width);
        Put(q, L"Zoomable", zoomable);
        Put(q, L"IgnoreSection", ignoreSection);
    });
}

int P::AppendHighlightPolygon(const ColorList& colors, const PointList& points, const PointList& normals,
                              const std::vector<int32_t>& pointIndices, const StringList& texts, bool zoomable,
                              const DataPackMatrix4* arrangement)
{
    return SendHighlightPolygon(ToValue(colors), ToValue(points), ToValue(normals), ToValue(pointIndices),
                                  ToValue(texts), zoomable, arrangement);
}

int P::SendHighlightPolygon(DataPackValue&& colors, DataPackValue&& points, DataPackValue&& normals,
                              DataPackValue&& pointIndices, DataPackValue&& texts, bool zoomable,
                              const DataPackMatrix4* arrangement)
{
    return SyncSender(L"AppendHighlightPolygon", [&](DataPack& q) {
        Put(q, L"Colors", std::move(colors));
        Put(q, L"Points", std::move(points));
        Put(q, L"PointIndices", std::move(pointIndices));
        Put(q, L"Texts", std::move(texts));
        Put(q, L"Zoomable", zoomable);
        Put(q, L"Normals", std::move(normals));
        PutOptionalMatrix(q, L"ArrangementMatrix", arrangement);
    });
}

int P::ClearHighlightNonElements()
{
    return SyncSender(L"ClearHighlightNonElements");
}

int P::DisplayOnlyAroundHighlighted()
{
    return SyncSender(L"DisplayOnlyAroundHighlighted");
}

int P::ZoomToHighlighted(double magnification)
{
    return SyncSender(L"ZoomToHighlighted", [&](DataPack& q) { Put(q, L"Magnification", magnification); });
}

int P::ZoomToModel(double magnification)
{
    return SyncSender(L"ZoomToModel", [&](DataPack& q) { Put(q, L"Magnification", magnification); });
}

int P::SetViewDirection(const DataPackVector3& viewPos, const DataPackVector3& viewDir, const DataPackVector3& viewUp)
{
    return SyncSender(L"SetViewDirection", [&](DataPack& q) {
        Put(q, L"ViewPos", viewPos);
        Put(q, L"ViewDir", viewDir);
        Put(q, L"ViewUp", viewUp);
    });
}

int P::SetVisibleElements(const StringList& elemIds, bool visible)
{
    return SyncSender(L"SetVisibleElements", [&](DataPack& q) {
        Put(q, L"ElemIDs", elemIds);
        Put(q, L"Visible", visible);
    });
}

// Model, capture, data, matrix, shading and script commands.

int P::CaptureView(const std::wstring& imgPath, DataPackMatrix4* camera, int32_t width, int32_t height)
{
    return SyncSender(L"CaptureView", CaptureViewKeys(imgPath, width, height),
                      [&](const DataPack& r) { return TakeReply(r, L"Camera", camera); });
}

int P::CaptureViewAsync(const std::wstring& imgPath, DataPackMatrix4* /*camera*/, int32_t width, int32_t height)
{
    return AsyncSender(L"CaptureView", CaptureViewKeys(imgPath, width, height), &P::OnCaptureViewAsyncFinished);
}

void P::OnCaptureViewAsyncFinished(const DataPack&, void*) {}

int P::IsModelLoaded(bool* loaded)
{
    return SyncSender(L"IsModelLoaded", nullptr, [&](const DataPack& r) { return TakeReply(r, L"Loaded", loaded); });
}

int P::LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force)
{
    return SyncSender(L"LoadModel", LoadModelKeys(pvxPath, camera, force));
}

int P::LoadModelAsync(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force)
{
    return AsyncSender(L"LoadModel", LoadModelKeys(pvxPath, camera, force), &P::OnLoadModelAsyncFinished);
}

void P::OnLoadModelAsyncFinished(const DataPack&, void*) {}

int P::AppendModel(const std::wstring& pvxPath)
{
    return SyncSender(L"AppendModel", PathKey(pvxPath));
}

int P::AppendModelAsync(const std::wstring& pvxPath)
{
    return AsyncSender(L"AppendModel", PathKey(pvxPath), &P::OnAppendModelAsyncFinished);
}

void P::OnAppendModelAsyncFinished(const DataPack&, void*) {}

int P::ExportPvxData(const std::wstring& pvxPath)
{
    return SyncSender(L"ExportPvxData", PathKey(pvxPath));
}

int P::GetCurrentDataInfo(std::wstring& componentName, std::wstring& dataVersion)
{
    return SyncSender(L"GetCurrentDataInfo", nullptr, [&](const DataPack& r) {
        return TakeReply(r, L"ComponentName", &componentName) && TakeReply(r, L"DataVersion", &dataVersion);
    });
}

int P::GetViewerType(std::wstring& viewerType)
{
    return SyncSender(L"GetViewerType", nullptr,
                      [&](const DataPack& r) { return TakeReply(r, L"ViewerType", &viewerType); });
}

int P::GetModelviewProjectionMatrix(DataPackMatrix4& modelView, DataPackMatrix4& projection)
{
    return SyncSender(L"GetModelviewProjectionMatrix", nullptr, [&](const DataPack& r) {
        return TakeReply(r, L"ModelView", &modelView) && TakeReply(r, L"Projection", &projection);
    });
}

int P::SetModelviewProjectionMatrix(const DataPackMatrix4& modelView, const DataPackMatrix4& projection)
{
    return SyncSender(L"SetModelviewProjectionMatrix", [&](DataPack& q) {
        Put(q, L"ModelView", modelView);
        Put(q, L"Projection", projection);
    });
}

int P::GetShadingState(int32_t& shadingState)
{
    return SyncSender(L"GetShadingState", nullptr,
                      [&](const DataPack& r) { return TakeReply(r, L"ShadingState", &shadingState); });
}

int P::SetShadingState(int32_t shadingState)
{
    return SyncSender(L"SetShadingState", [&](DataPack& q) { Put(q, L"ShadingState", shadingState); });
}

int P::PlayScript(const std::string& script)
{
    if (!ScriptFitsBlob(script.size()))
        return KPC_INVALID_ARGUMENTS;
    return SyncSender(L"PlayScript", ScriptKey(script));
}

int P::PlayScriptAsync(const std::string& script)
{
    if (!ScriptFitsBlob(script.size()))
        return KPC_INVALID_ARGUMENTS;
    return AsyncSender(L"PlayScript", ScriptKey(script), &P::OnPlayScriptAsyncFinished);
}

int P::PlayScriptAsyncLcfs(const std::string& script)
{
    if (!ScriptFitsBlob(script.size()))
        return KPC_INVALID_ARGUMENTS;
    return AsyncSender(L"PlayScript", ScriptKey(script), &P::OnPlayScriptAsyncFinished, true);
}

void P::OnPlayScriptAsyncFinished(const DataPack&, void*) {}

// Pair-view and section commands.

int P::StartPairView(const std::wstring& applicationName2nd, const std::wstring& pvxPath2nd)
{
    return SyncSender(L"StartPairView", StartPairViewKeys(applicationName2nd, pvxPath2nd));
}

int P::StartPairViewAsync(const std::wstring& applicationName2nd, const std::wstring& pvxPath2nd)
{
    return AsyncSender(L"StartPairView", StartPairViewKeys(applicationName2nd, pvxPath2nd),
                       &P::OnStartPairViewAsyncFinished);
}

void P::OnStartPairViewAsyncFinished(const DataPack&, void*) {}

int P::EndPairView()
{
    return SyncSender(L"EndPairView");
}

int P::EndPairViewAsync()
{
    return AsyncSender(L"EndPairView", nullptr, &P::OnEndPairViewAsyncFinished);
}

void P::OnEndPairViewAsyncFinished(const DataPack&, void*) {}

int P::SetPairViewState(int32_t synchronize, int32_t singleView, int32_t overlapping,
                        int32_t swapLeftAndRightLocation)
{
    return SyncSender(L"SetPairViewState", [&](DataPack& q) {
        Put(q, L"Synchronize", synchronize);
        Put(q, L"SingleView", singleView);
        Put(q, L"Overlapping", overlapping);
        Put(q, L"SwapLeftAndRightLocation", swapLeftAndRightLocation);
    });
}

int P::StartSection(const DataPackVector3& position, const DataPackVector3& normal, const DataPackVector3& rotateAxis)
{
    return SyncSender(L"StartSection", [&](DataPack& q) {
        Put(q, L"Position", position);
        Put(q, L"Normal", normal);
        Put(q, L"RotateAxis", rotateAxis);
    });
}

int P::SetSectionState(int32_t showManipulator, int32_t showSectionPlane, int32_t showCap,
                       int32_t showIntersectionLine, int32_t specifyCapColor, const Color& capColor,
                       const Color& intersectionLineColor, int32_t intersectionLineWeight)
{
    return SyncSender(L"SetSectionState", [&](DataPack& q) {
        Put(q, L"ShowManipulator", showManipulator);
        Put(q, L"ShowSectionPlane", showSectionPlane);
        Put(q, L"ShowCap", showCap);
        Put(q, L"ShowIntersectionLine", showIntersectionLine);
        Put(q, L"SpecifyCapColor", specifyCapColor);
        Put(q, L"CapColor", capColor);
        Put(q, L"IntersectionLineColor", intersectionLineColor);
        Put(q, L"IntersectionLineWeight", intersectionLineWeight);
    });
}

int P::EndSection()
{
    return SyncSender(L"EndSection");
}

int P::GetSection(bool* active, DataPackVector3* position, DataPackVector3* normal, DataPackVector3* rotateAxis)
{
    // An output left out is not looked up at all.
    return SyncSender(L"GetSection", nullptr, [&](const DataPack& r) {
        return (!active || TakeReply(r, L"Active", active)) && (!position || TakeReply(r, L"Position", position)) &&
               (!normal || TakeReply(r, L"Normal", normal)) && (!rotateAxis || TakeReply(r, L"RotateAxis", rotateAxis));
    });
}

// Storage, property and notification commands.

int P::WriteToPrivateStorage(const std::wstring& key, const std::wstring& filePath)
{
    return SyncSender(L"WriteToPrivateStorage", KeyPair(L"Key", key, L"FilePath", filePath));
}

int P::ReadFromPrivateStorage(const std::wstring& key, const std::wstring& filePath)
{
    return SyncSender(L"ReadFromPrivateStorage", KeyPair(L"Key", key, L"FilePath", filePath));
}

int P::WriteValueToPrivateStorage(const std::wstring& key, const std::wstring& value)
{
    return SyncSender(L"WriteValueToPrivateStorage", KeyPair(L"Key", key, L"Value", value));
}

int P::ReadValueFromPrivateStorage(const std::wstring& key, std::wstring& value)
{
    return SyncSender(L"ReadValueFromPrivateStorage", [&](DataPack& q) { Put(q, L"Key", key); },
                      [&](const DataPack& r) { return TakeReply(r, L"Value", &value); });
}

int P::SetProperty(const std::wstring& key, const std::wstring& value)
{
    return SyncSender(L"SetProperty", KeyPair(L"Key", key, L"Value", value));
}

int P::GetProperty(const std::wstring& key, std::wstring& value)
{
    return SyncSender(L"GetProperty", [&](DataPack& q) { Put(q, L"Key", key); },
                      [&](const DataPack& r) { return TakeReply(r, L"Value", &value); });
}

int P::NotifyBeforeChecking(bool* stop)
{
    return SyncSender(L"NotifyBeforeChecking", nullptr, [&](const DataPack& r) { return TakeReply(r, L"Stop", stop); });
}

int P::NotifyAfterChecking()
{
    return SyncSender(L"NotifyAfterChecking");
}

int P::NotifyConsoleReady()
{
    return SyncSender(L"NotifyConsoleReady");
}

int P::NotifyConsoleReadyAsync()
{
    return AsyncSender(L"NotifyConsoleReady", nullptr, &P::OnNotifyConsoleReadyAsyncFinished);
}

void P::OnNotifyConsoleReadyAsyncFinished(const DataPack&, void*) {}

int P::NotifyTermination()
{
    return SyncSender(L"NotifyTermination");
}

int P::NotifyModelLoaded(const std::wstring& partName, const std::wstring& partNumber)
{
    return SyncSender(L"NotifyModelLoaded", KeyPair(L"PartName", partName, L"PartNumber", partNumber));
}
