/*
 * Sends the viewer commands from the console side. Each method builds the request keys with a
 * lambda that writes into a DataPack, then passes it with the command name from
 * ZelkViewerVocabulary to SyncSender or AsyncSender. Commands with outputs also pass a reply
 * reader, made by OneReply or by a chain of TakeReply calls. The key-writer factories in the
 * anonymous namespace let a synchronous command and its asynchronous variant write identical keys.
 * List arguments are converted with ToValue and then moved into the request by the Send helpers.
 * Every asynchronous completion callback here has an empty body, so asynchronous calls fill no
 * outputs.
 */
#include "KPCZelkViewerCommandProxy.h"

#include "KPCZelkViewerVocabulary.h"

#include <limits>

using namespace kpcwire;
using P = KPCZelkViewerCommandProxy;
namespace Vv = ZelkViewerVocabulary;

namespace {

// Writes the matrix only when one is given, so a null pointer leaves the key absent from the
// request.
void PutOptionalMatrix(DataPack& q, const wchar_t* key, const DataPackMatrix4* m)
{
    if (m)
        Put(q, key, *m);
}

// The request keys of the commands that have an asynchronous variant too.
auto CaptureViewKeys(const std::wstring& imgPath, int32_t width, int32_t height)
{
    // The lambda keeps imgPath by reference and the two sizes by value, so it relies on running
    // while the caller's string still exists; each caller hands it straight to a sender.
    return [&imgPath, width, height](DataPack& q) {
        Put(q, Vv::CaptureView::imgPath.name, imgPath);
        Put(q, Vv::CaptureView::width.name, width);
        Put(q, Vv::CaptureView::height.name, height);
    };
}

auto LoadModelKeys(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force)
{
    // pvxPath is held by reference and camera only as a pointer, so both the string and the matrix
    // it points at must still exist when the lambda runs.
    return [&pvxPath, camera, force](DataPack& q) {
        Put(q, Vv::LoadModel::pvxPath.name, pvxPath);
        PutOptionalMatrix(q, Vv::LoadModel::camera.name, camera);
        Put(q, Vv::LoadModel::force.name, force);
    };
}

auto StartPairViewKeys(const std::wstring& app, const std::wstring& path)
{
    // Both strings are captured by reference, with the same lifetime rule as the other key
    // factories.
    return [&app, &path](DataPack& q) {
        Put(q, Vv::StartPairView::applicationName2nd.name, app);
        Put(q, Vv::StartPairView::pvxPath2nd.name, path);
    };
}

auto ScriptKey(const std::string& script)
{
    // Sends the script as a blob rather than a wide string, so the UTF-8 bytes pass unconverted.
    // The length counts the terminating NUL that c_str provides, so "abc" becomes a 4-byte blob.
    return [&script](DataPack& q) {
        Put(q, Vv::PlayScript::script.name,
            DataPackValue::FromBlob(script.c_str(), static_cast<int32_t>(script.size() + 1)));
    };
}

auto KeyPair(const wchar_t* k1, const std::wstring& v1, const wchar_t* k2, const std::wstring& v2)
{
    // Copies the two key-name pointers and references the two values; it serves the commands whose
    // request is exactly two wide-string keys.
    return [=, &v1, &v2](DataPack& q) {
        Put(q, k1, v1);
        Put(q, k2, v2);
    };
}

} // namespace

// Keeps the blob length, which is size plus one, within int32_t. A script of 2147483646 bytes
// gives 2147483647 and passes; 2147483647 bytes is rejected because adding one would exceed the
// int32_t maximum.
bool P::ScriptFitsBlob(size_t scriptBytes)
{
    return scriptBytes < static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

// Highlight and view commands.

int P::StartAppendHighlight()
{
    // A command with no keys passes only its name, with no key writer and no reply reader.
    return SyncSender(Vv::StartAppendHighlight::name);
}

int P::EndAppendHighlight()
{
    return SyncSender(Vv::EndAppendHighlight::name);
}

int P::AppendHighlightElements(const Color& color, const StringList& elemIds, bool contour, bool zoomable,
                               const DataPackMatrix4* arrangement)
{
    using C = Vv::AppendHighlightElements;
    // The optional arrangement is written last and is skipped entirely when null.
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::color.name, color);
        Put(q, C::elemIds.name, elemIds);
        Put(q, C::contour.name, contour);
        Put(q, C::zoomable.name, zoomable);
        PutOptionalMatrix(q, C::arrangement.name, arrangement);
    });
}

int P::AppendHighlightRefElements(const StringList& elemIds, bool zoomable)
{
    using C = Vv::AppendHighlightRefElements;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::elemIds.name, elemIds);
        Put(q, C::zoomable.name, zoomable);
    });
}

int P::RemoveHighlightElements(const StringList& elemIds, const DataPackMatrix4* arrangement)
{
    using C = Vv::RemoveHighlightElements;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::elemIds.name, elemIds);
        PutOptionalMatrix(q, C::arrangement.name, arrangement);
    });
}

int P::AppendHighlightArrow(const Color& color, const DataPackVector3& start, const DataPackVector3& end,
                            bool doubleHeaded, bool reverseHead, double headLength, bool zoomable)
{
    using C = Vv::AppendHighlightArrow;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::color.name, color);
        Put(q, C::start.name, start);
        Put(q, C::end.name, end);
        Put(q, C::doubleHeaded.name, doubleHeaded);
        Put(q, C::reverseHead.name, reverseHead);
        Put(q, C::headLength.name, headLength);
        Put(q, C::zoomable.name, zoomable);
    });
}

int P::AppendHighlightCircle(const Color& color, const DataPackVector3& center, const DataPackVector3& normal,
                             double radius, bool zoomable)
{
    using C = Vv::AppendHighlightCircle;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::color.name, color);
        Put(q, C::center.name, center);
        Put(q, C::normal.name, normal);
        Put(q, C::radius.name, radius);
        Put(q, C::zoomable.name, zoomable);
    });
}

int P::AppendHighlightText(const Color& color, const DataPackVector3& position, const std::wstring& text,
                           double width, double height, bool zoomable)
{
    using C = Vv::AppendHighlightText;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::color.name, color);
        Put(q, C::position.name, position);
        Put(q, C::text.name, text);
        Put(q, C::width.name, width);
        Put(q, C::height.name, height);
        Put(q, C::zoomable.name, zoomable);
    });
}

int P::AppendHighlightPoints(const ColorList& colors, const PointList& points, const StringList& texts,
                             bool zoomable)
{
    // Converts each list with ToValue and passes the results as temporaries, which
    // SendHighlightPoints then moves into the request instead of copying them.
    return SendHighlightPoints(ToValue(colors), ToValue(points), ToValue(texts), zoomable);
}

int P::SendHighlightPoints(DataPackValue&& colors, DataPackValue&& points, DataPackValue&& texts, bool zoomable)
{
    // The parameters are rvalue references, and each value is moved into its key when the writer
    // runs.
    return SyncSender(Vv::AppendHighlightPoints::name, [&](DataPack& q) {
        Put(q, Vv::AppendHighlightPoints::colors.name, std::move(colors));
        Put(q, Vv::AppendHighlightPoints::points.name, std::move(points));
        Put(q, Vv::AppendHighlightPoints::texts.name, std::move(texts));
        Put(q, Vv::AppendHighlightPoints::zoomable.name, zoomable);
    });
}

int P::AppendHighlightPolyline(const Color& color, const PointList& points, int32_t width, bool zoomable,
                               bool ignoreSection)
{
    // Only the points are converted beforehand; the single colour goes to Put as it is.
    return SendHighlightPolyline(color, ToValue(points), width, zoomable, ignoreSection);
}

int P::SendHighlightPolyline(const Color& color, DataPackValue&& points, int32_t width, bool zoomable,
                               bool ignoreSection)
{
    return SyncSender(Vv::AppendHighlightPolyline::name, [&](DataPack& q) {
        Put(q, Vv::AppendHighlightPolyline::color.name, color);
        Put(q, Vv::AppendHighlightPolyline::points.name, std::move(points));
        Put(q, Vv::AppendHighlightPolyline::width.name, width);
        Put(q, Vv::AppendHighlightPolyline::zoomable.name, zoomable);
        Put(q, Vv::AppendHighlightPolyline::ignoreSection.name, ignoreSection);
    });
}

int P::AppendHighlightPolylines(const ColorList& colors, const std::vector<PointList>& polylines, int32_t width,
                                bool zoomable, bool ignoreSection)
{
    // Both lists are converted up front; SendHighlightPolylines decides which colour key to use.
    return SendHighlightPolylines(ToValue(colors), ToValue(polylines), width, zoomable, ignoreSection);
}

int P::SendHighlightPolylines(DataPackValue&& colors, DataPackValue&& polylines, int32_t width, bool zoomable,
                                bool ignoreSection)
{
    // For example, colours {{255,0,0}} form an array of count 1, so that one element is moved out
    // and sent under the color key. An empty list, or two colours, keeps the whole array under
    // colors.
    return SyncSender(Vv::AppendHighlightPolylines::name, [&](DataPack& q) {
        // One colour travels as a plain colour; none or several as a list.
        if (colors.tag == DPK_ARRAY && colors.array.count == 1)
            Put(q, Vv::AppendHighlightPolylines::color.name, std::move(colors.array.data[0]));
        else
            Put(q, Vv::AppendHighlightPolylines::colors.name, std::move(colors));
        // polylines is the converted list of point lists, sent whole under one key.
        Put(q, Vv::AppendHighlightPolylines::polylines.name, std::move(polylines));
        Put(q, Vv::AppendHighlightPolylines::width.name, width);
        Put(q, Vv::AppendHighlightPolylines::zoomable.name, zoomable);
        Put(q, Vv::AppendHighlightPolylines::ignoreSection.name, ignoreSection);
    });
}

int P::AppendHighlightPolygon(const ColorList& colors, const PointList& points, const PointList& normals,
                              const std::vector<int32_t>& pointIndices, const StringList& texts, bool zoomable,
                              const DataPackMatrix4* arrangement)
{
    // All five lists are converted before the send; arrangement stays a pointer and is written
    // only when it is non-null.
    return SendHighlightPolygon(ToValue(colors), ToValue(points), ToValue(normals), ToValue(pointIndices),
                                  ToValue(texts), zoomable, arrangement);
}

int P::SendHighlightPolygon(DataPackValue&& colors, DataPackValue&& points, DataPackValue&& normals,
                              DataPackValue&& pointIndices, DataPackValue&& texts, bool zoomable,
                              const DataPackMatrix4* arrangement)
{
    return SyncSender(Vv::AppendHighlightPolygon::name, [&](DataPack& q) {
        Put(q, Vv::AppendHighlightPolygon::colors.name, std::move(colors));
        Put(q, Vv::AppendHighlightPolygon::points.name, std::move(points));
        Put(q, Vv::AppendHighlightPolygon::pointIndices.name, std::move(pointIndices));
        Put(q, Vv::AppendHighlightPolygon::texts.name, std::move(texts));
        Put(q, Vv::AppendHighlightPolygon::zoomable.name, zoomable);
        Put(q, Vv::AppendHighlightPolygon::normals.name, std::move(normals));
        PutOptionalMatrix(q, Vv::AppendHighlightPolygon::arrangement.name, arrangement);
    });
}

int P::ClearHighlightNonElements()
{
    return SyncSender(Vv::ClearHighlightNonElements::name);
}

int P::DisplayOnlyAroundHighlighted()
{
    return SyncSender(Vv::DisplayOnlyAroundHighlighted::name);
}

int P::ZoomToHighlighted(double magnification)
{
    // OneKey builds a writer for a single key from its vocabulary entry, here the magnification
    // value.
    return SyncSender(Vv::ZoomToHighlighted::name, OneKey(Vv::ZoomToHighlighted::magnification, magnification));
}

int P::ZoomToModel(double magnification)
{
    return SyncSender(Vv::ZoomToModel::name, OneKey(Vv::ZoomToModel::magnification, magnification));
}

int P::SetViewDirection(const DataPackVector3& viewPos, const DataPackVector3& viewDir, const DataPackVector3& viewUp)
{
    using C = Vv::SetViewDirection;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::viewPos.name, viewPos);
        Put(q, C::viewDir.name, viewDir);
        Put(q, C::viewUp.name, viewUp);
    });
}

int P::SetVisibleElements(const StringList& elemIds, bool visible)
{
    using C = Vv::SetVisibleElements;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::elemIds.name, elemIds);
        Put(q, C::visible.name, visible);
    });
}

// Model, capture, data, matrix, shading and script commands.

int P::CaptureView(const std::wstring& imgPath, DataPackMatrix4* camera, int32_t width, int32_t height)
{
    // In the synchronous capture the reply reader copies the reply's camera key into the caller's
    // matrix.
    return SyncSender(Vv::CaptureView::name, CaptureViewKeys(imgPath, width, height),
                      OneReply(Vv::CaptureView::camera, camera));
}

int P::CaptureViewAsync(const std::wstring& imgPath, DataPackMatrix4* /*camera*/, int32_t width, int32_t height)
{
    // The camera parameter is unnamed and unused here, and OnCaptureViewAsyncFinished ignores the
    // reply, so an asynchronous capture never fills a camera.
    return AsyncSender(Vv::CaptureView::name, CaptureViewKeys(imgPath, width, height), &P::OnCaptureViewAsyncFinished);
}

// Empty completion handler: the reply pack and the opaque pointer are both discarded.
void P::OnCaptureViewAsyncFinished(const DataPack&, void*) {}

int P::IsModelLoaded(bool* loaded)
{
    // With nullptr as the key writer the command carries no request keys; the reply's loaded key
    // goes into *loaded.
    return SyncSender(Vv::IsModelLoaded::name, nullptr, OneReply(Vv::IsModelLoaded::loaded, loaded));
}

int P::LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force)
{
    return SyncSender(Vv::LoadModel::name, LoadModelKeys(pvxPath, camera, force));
}

int P::LoadModelAsync(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force)
{
    // Writes the same keys as LoadModel through LoadModelKeys; the completion handler does nothing
    // with the reply.
    return AsyncSender(Vv::LoadModel::name, LoadModelKeys(pvxPath, camera, force), &P::OnLoadModelAsyncFinished);
}

void P::OnLoadModelAsyncFinished(const DataPack&, void*) {}

int P::AppendModel(const std::wstring& pvxPath)
{
    return SyncSender(Vv::AppendModel::name, OneKey(Vv::AppendModel::pvxPath, pvxPath));
}

int P::AppendModelAsync(const std::wstring& pvxPath)
{
    return AsyncSender(Vv::AppendModel::name, OneKey(Vv::AppendModel::pvxPath, pvxPath),
                       &P::OnAppendModelAsyncFinished);
}

void P::OnAppendModelAsyncFinished(const DataPack&, void*) {}

int P::ExportPvxData(const std::wstring& pvxPath)
{
    return SyncSender(Vv::ExportPvxData::name, OneKey(Vv::ExportPvxData::pvxPath, pvxPath));
}

int P::GetCurrentDataInfo(std::wstring& componentName, std::wstring& dataVersion)
{
    using C = Vv::GetCurrentDataInfo;
    return SyncSender(C::name, nullptr, [&](const DataPack& r) {
        // The && stops at the first missing key: if componentName is absent, dataVersion is not
        // read and the reader yields false.
        return TakeReply(r, C::componentName.name, &componentName) && TakeReply(r, C::dataVersion.name, &dataVersion);
    });
}

int P::GetViewerType(std::wstring& viewerType)
{
    return SyncSender(Vv::GetViewerType::name, nullptr, OneReply(Vv::GetViewerType::viewerType, &viewerType));
}

int P::GetModelviewProjectionMatrix(DataPackMatrix4& modelView, DataPackMatrix4& projection)
{
    using C = Vv::GetModelviewProjectionMatrix;
    return SyncSender(C::name, nullptr, [&](const DataPack& r) {
        // Same short-circuit rule: projection is read only after modelView was taken.
        return TakeReply(r, C::modelView.name, &modelView) && TakeReply(r, C::projection.name, &projection);
    });
}

int P::SetModelviewProjectionMatrix(const DataPackMatrix4& modelView, const DataPackMatrix4& projection)
{
    using C = Vv::SetModelviewProjectionMatrix;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::modelView.name, modelView);
        Put(q, C::projection.name, projection);
    });
}

int P::GetShadingState(int32_t& shadingState)
{
    // Reply-only command: no request keys are sent, and shadingState is filled from the reply.
    return SyncSender(Vv::GetShadingState::name, nullptr, OneReply(Vv::GetShadingState::shadingState, &shadingState));
}

int P::SetShadingState(int32_t shadingState)
{
    return SyncSender(Vv::SetShadingState::name, OneKey(Vv::SetShadingState::shadingState, shadingState));
}

int P::PlayScript(const std::string& script)
{
    // Checked before the key writer is built, so an oversized script returns KPC_INVALID_ARGUMENTS
    // without calling the sender.
    if (!ScriptFitsBlob(script.size()))
        return KPC_INVALID_ARGUMENTS;
    return SyncSender(Vv::PlayScript::name, ScriptKey(script));
}

int P::PlayScriptAsync(const std::string& script)
{
    if (!ScriptFitsBlob(script.size()))
        return KPC_INVALID_ARGUMENTS;
    return AsyncSender(Vv::PlayScript::name, ScriptKey(script), &P::OnPlayScriptAsyncFinished);
}

int P::PlayScriptAsyncLcfs(const std::string& script)
{
    if (!ScriptFitsBlob(script.size()))
        return KPC_INVALID_ARGUMENTS;
    // Identical to PlayScriptAsync except for the trailing true passed to AsyncSender.
    return AsyncSender(Vv::PlayScript::name, ScriptKey(script), &P::OnPlayScriptAsyncFinished, true);
}

void P::OnPlayScriptAsyncFinished(const DataPack&, void*) {}

// Pair-view and section commands.

int P::StartPairView(const std::wstring& applicationName2nd, const std::wstring& pvxPath2nd)
{
    return SyncSender(Vv::StartPairView::name, StartPairViewKeys(applicationName2nd, pvxPath2nd));
}

int P::StartPairViewAsync(const std::wstring& applicationName2nd, const std::wstring& pvxPath2nd)
{
    return AsyncSender(Vv::StartPairView::name, StartPairViewKeys(applicationName2nd, pvxPath2nd),
                       &P::OnStartPairViewAsyncFinished);
}

void P::OnStartPairViewAsyncFinished(const DataPack&, void*) {}

int P::EndPairView()
{
    return SyncSender(Vv::EndPairView::name);
}

int P::EndPairViewAsync()
{
    // nullptr writer, so the asynchronous end request carries no keys.
    return AsyncSender(Vv::EndPairView::name, nullptr, &P::OnEndPairViewAsyncFinished);
}

void P::OnEndPairViewAsyncFinished(const DataPack&, void*) {}

int P::SetPairViewState(int32_t synchronize, int32_t singleView, int32_t overlapping,
                        int32_t swapLeftAndRightLocation)
{
    using C = Vv::SetPairViewState;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::synchronize.name, synchronize);
        Put(q, C::singleView.name, singleView);
        Put(q, C::overlapping.name, overlapping);
        // Values such as -1 pass through unchanged, because the proxy does no filtering.
        // swapLeftAndRightLocation is written under the swap key name.
        Put(q, C::swap.name, swapLeftAndRightLocation);
    });
}

int P::StartSection(const DataPackVector3& position, const DataPackVector3& normal, const DataPackVector3& rotateAxis)
{
    using C = Vv::StartSection;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::position.name, position);
        Put(q, C::normal.name, normal);
        Put(q, C::rotateAxis.name, rotateAxis);
    });
}

int P::SetSectionState(int32_t showManipulator, int32_t showSectionPlane, int32_t showCap,
                       int32_t showIntersectionLine, int32_t specifyCapColor, const Color& capColor,
                       const Color& intersectionLineColor, int32_t intersectionLineWeight)
{
    using C = Vv::SetSectionState;
    return SyncSender(C::name, [&](DataPack& q) {
        Put(q, C::showManipulator.name, showManipulator);
        Put(q, C::showSectionPlane.name, showSectionPlane);
        Put(q, C::showCap.name, showCap);
        Put(q, C::showIntersectionLine.name, showIntersectionLine);
        Put(q, C::specifyCapColor.name, specifyCapColor);
        Put(q, C::capColor.name, capColor);
        Put(q, C::intersectionLineColor.name, intersectionLineColor);
        Put(q, C::intersectionLineWeight.name, intersectionLineWeight);
    });
}

int P::EndSection()
{
    return SyncSender(Vv::EndSection::name);
}

int P::GetSection(bool* active, DataPackVector3* position, DataPackVector3* normal, DataPackVector3* rotateAxis)
{
    using C = Vv::GetSection;
    // An output left out is not looked up at all.
    return SyncSender(Vv::GetSection::name, nullptr, [&](const DataPack& r) {
        // Evaluated left to right, so the first requested output whose key is missing ends the
        // chain with false and leaves the later outputs untouched. For example, with position
        // missing, normal and rotateAxis are not read.
        return (!active || TakeReply(r, C::active.name, active)) &&
               (!position || TakeReply(r, C::position.name, position)) &&
               (!normal || TakeReply(r, C::normal.name, normal)) &&
               (!rotateAxis || TakeReply(r, C::rotateAxis.name, rotateAxis));
    });
}

// Storage, property and notification commands.

int P::WriteToPrivateStorage(const std::wstring& key, const std::wstring& filePath)
{
    using C = Vv::WriteToPrivateStorage;
    // The two-string commands share KeyPair; the key names come from this command's vocabulary
    // entry.
    return SyncSender(C::name, KeyPair(C::key.name, key, C::filePath.name, filePath));
}

int P::ReadFromPrivateStorage(const std::wstring& key, const std::wstring& filePath)
{
    using C = Vv::ReadFromPrivateStorage;
    return SyncSender(C::name, KeyPair(C::key.name, key, C::filePath.name, filePath));
}

int P::WriteValueToPrivateStorage(const std::wstring& key, const std::wstring& value)
{
    using C = Vv::WriteValueToPrivateStorage;
    return SyncSender(C::name, KeyPair(C::key.name, key, C::value.name, value));
}

int P::ReadValueFromPrivateStorage(const std::wstring& key, std::wstring& value)
{
    using C = Vv::ReadValueFromPrivateStorage;
    // One request key and one reply key: value is filled from the reply's value key.
    return SyncSender(C::name, OneKey(C::key, key), OneReply(C::value, &value));
}

int P::SetProperty(const std::wstring& key, const std::wstring& value)
{
    using C = Vv::SetProperty;
    return SyncSender(C::name, KeyPair(C::key.name, key, C::value.name, value));
}

int P::GetProperty(const std::wstring& key, std::wstring& value)
{
    using C = Vv::GetProperty;
    return SyncSender(C::name, OneKey(C::key, key), OneReply(C::value, &value));
}

int P::NotifyBeforeChecking(bool* stop)
{
    // No request keys are sent; stop is filled from the reply's stop key.
    return SyncSender(Vv::NotifyBeforeChecking::name, nullptr, OneReply(Vv::NotifyBeforeChecking::stop, stop));
}

int P::NotifyAfterChecking()
{
    return SyncSender(Vv::NotifyAfterChecking::name);
}

int P::NotifyConsoleReady()
{
    return SyncSender(Vv::NotifyConsoleReady::name);
}

int P::NotifyConsoleReadyAsync()
{
    // Asynchronous ready notice with no keys; its completion handler ignores the reply.
    return AsyncSender(Vv::NotifyConsoleReady::name, nullptr, &P::OnNotifyConsoleReadyAsyncFinished);
}

void P::OnNotifyConsoleReadyAsyncFinished(const DataPack&, void*) {}

int P::NotifyTermination()
{
    return SyncSender(Vv::NotifyTermination::name);
}

int P::NotifyModelLoaded(const std::wstring& partName, const std::wstring& partNumber)
{
    using C = Vv::NotifyModelLoaded;
    // The part name and part number travel as two wide strings through KeyPair.
    return SyncSender(C::name, KeyPair(C::partName.name, partName, C::partNumber.name, partNumber));
}
