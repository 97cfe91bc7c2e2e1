/*
 * Describes each viewer command as a struct holding its wire name, one Key per value, and the rows
 * that order those keys. A Key pairs the wire key text with the value's kind. For an optional key,
 * it also says whether a missing key is given a default or is left absent. The request and reply
 * rows list the keys that each side writes and reads. A command that reuses a layout inherits it
 * and redefines only its name; the Set... commands inherit their getter's keys, reuse them as the
 * request row, and hide the inherited reply row with nullptr.
 */
#pragma once
// The viewer's commands: name, request keys (in the order the handler reads
// them, with kinds and defaults) and reply keys. The proxy and the handler
// both write and read through these rows.
#include "KPCVocabulary.h"

namespace kpcwire {
namespace ZelkViewerVocabulary {

using M = DataPackMatrix4;
using V3 = DataPackVector3;
using S = std::wstring;
// A key marked kDefaulted may be missing, and the receiver then uses the Key's third argument, so
// a missing "Zoomable" below becomes 1. A Key given no Absent kind must be present.
constexpr Absent kDefaulted = Absent::Defaulted;
// A key marked kLeft is left out of the request when the sender has nothing for it, and the
// receiver then gets none. For example, a null camera given to LoadModel travels as no "Camera"
// key.
constexpr Absent kLeft = Absent::Left;

// Commands that declare no rows of their own get whatever request and reply rows NoKeys gives
// them, so only the name is set here.
struct StartAppendHighlight : NoKeys { static constexpr const wchar_t* name = L"StartAppendHighlight"; };
struct EndAppendHighlight : NoKeys { static constexpr const wchar_t* name = L"EndAppendHighlight"; };

struct AppendHighlightElements : NoKeys
{
    static constexpr const wchar_t* name = L"AppendHighlightElements";
    static constexpr Key<Color> color{L"Color"};
    static constexpr Key<StringList> elemIds{L"ElemIDs"};
    static constexpr Key<bool> contour{L"Contour"};
    static constexpr Key<bool> zoomable{L"Zoomable", kDefaulted, 1};
    static constexpr Key<M> arrangement{L"ArrangementMatrix", kLeft};
    // Keys are read in this order, Color first and ArrangementMatrix last, so reordering the row
    // reorders the reads.
    static constexpr KeyRow request[] = {color, elemIds, contour, zoomable, arrangement};
};

struct AppendHighlightRefElements : NoKeys
{
    static constexpr const wchar_t* name = L"AppendHighlightRefElements";
    static constexpr Key<StringList> elemIds{L"ElemIDs"};
    static constexpr Key<bool> zoomable{L"Zoomable", kDefaulted, 1};
    static constexpr KeyRow request[] = {elemIds, zoomable};
};

struct RemoveHighlightElements : NoKeys
{
    static constexpr const wchar_t* name = L"RemoveHighlightElements";
    static constexpr Key<StringList> elemIds{L"ElemIDs"};
    static constexpr Key<M> arrangement{L"ArrangementMatrix", kLeft};
    // Shares the "ArrangementMatrix" key text and its kLeft kind with AppendHighlightElements, so
    // both treat a missing matrix the same way.
    static constexpr KeyRow request[] = {elemIds, arrangement};
};

struct AppendHighlightArrow : NoKeys
{
    static constexpr const wchar_t* name = L"AppendHighlightArrow";
    static constexpr Key<Color> color{L"Color"};
    static constexpr Key<V3> start{L"Start"};
    static constexpr Key<V3> end{L"End"};
    static constexpr Key<bool> doubleHeaded{L"DoubleHeaded"};
    // A missing "ReverseHead" reads as 0 and a missing "HeadLength" as -1.0. "DoubleHeaded" has no
    // default and must be sent.
    static constexpr Key<bool> reverseHead{L"ReverseHead", kDefaulted, 0};
    static constexpr Key<double> headLength{L"HeadLength", kDefaulted, -1.0};
    static constexpr Key<bool> zoomable{L"Zoomable", kDefaulted, 1};
    static constexpr KeyRow request[] = {color, start, end, doubleHeaded, reverseHead, headLength, zoomable};
};

struct AppendHighlightCircle : NoKeys
{
    static constexpr const wchar_t* name = L"AppendHighlightCircle";
    static constexpr Key<Color> color{L"Color"};
    static constexpr Key<V3> center{L"Center"};
    static constexpr Key<V3> normal{L"Normal"};
    static constexpr Key<double> radius{L"Radius"};
    static constexpr Key<bool> zoomable{L"Zoomable", kDefaulted, 1};
    static constexpr KeyRow request[] = {color, center, normal, radius, zoomable};
};

struct AppendHighlightText : NoKeys
{
    static constexpr const wchar_t* name = L"AppendHighlightText";
    static constexpr Key<Color> color{L"Color"};
    static constexpr Key<V3> position{L"Position"};
    static constexpr Key<S> text{L"Text"};
    // When missing, the size reads as Width 10.0 and Height 15.0.
    static constexpr Key<double> width{L"Width", kDefaulted, 10.0};
    static constexpr Key<double> height{L"Height", kDefaulted, 15.0};
    static constexpr Key<bool> zoomable{L"Zoomable", kDefaulted, 1};
    static constexpr KeyRow request[] = {color, position, text, width, height, zoomable};
};

// "Colors" defaults to "Color" once per item.
struct AppendHighlightPoints : NoKeys
{
    static constexpr const wchar_t* name = L"AppendHighlightPoints";
    // Points is read before Color and Colors. So with three points and only "Color" sent, "Colors"
    // becomes that color three times.
    static constexpr Key<PointList> points{L"Points"};
    static constexpr Key<Color> color{L"Color", kDefaulted};
    static constexpr Key<ColorList> colors{L"Colors", kDefaulted};
    // Texts has no Absent kind, so the key must be present even when its list is empty.
    static constexpr Key<StringList> texts{L"Texts"};
    static constexpr Key<bool> zoomable{L"Zoomable", kDefaulted, 1};
    static constexpr KeyRow request[] = {points, color, colors, texts, zoomable};
};

struct AppendHighlightPolyline : NoKeys
{
    static constexpr const wchar_t* name = L"AppendHighlightPolyline";
    static constexpr Key<Color> color{L"Color"};
    static constexpr Key<PointList> points{L"Points"};
    static constexpr Key<int32_t> width{L"Width"};
    static constexpr Key<bool> zoomable{L"Zoomable", kDefaulted, 1};
    // Both Zoomable and IgnoreSection read as 1 when missing.
    static constexpr Key<bool> ignoreSection{L"IgnoreSection", kDefaulted, 1};
    static constexpr KeyRow request[] = {color, points, width, zoomable, ignoreSection};
};

// "Colors" defaults to "Color" once per polyline.
struct AppendHighlightPolylines : NoKeys
{
    static constexpr const wchar_t* name = L"AppendHighlightPolylines";
    // The member is polylines but the wire key is "PointsList". It is read before Color and
    // Colors, so two polylines with only "Color" sent give "Colors" two copies of that color.
    static constexpr Key<PointLists> polylines{L"PointsList"};
    static constexpr Key<Color> color{L"Color", kDefaulted};
    static constexpr Key<ColorList> colors{L"Colors", kDefaulted};
    // Width is required here, unlike AppendHighlightText's defaulted width.
    static constexpr Key<int32_t> width{L"Width"};
    static constexpr Key<bool> zoomable{L"Zoomable", kDefaulted, 1};
    static constexpr Key<bool> ignoreSection{L"IgnoreSection", kDefaulted, 1};
    static constexpr KeyRow request[] = {polylines, color, colors, width, zoomable, ignoreSection};
};

struct AppendHighlightPolygon : NoKeys
{
    static constexpr const wchar_t* name = L"AppendHighlightPolygon";
    // There is no single "Color" key here to default from, so "Colors" must be sent.
    static constexpr Key<ColorList> colors{L"Colors"};
    static constexpr Key<PointList> points{L"Points"};
    static constexpr Key<IntList> pointIndices{L"PointIndices"};
    static constexpr Key<StringList> texts{L"Texts"};
    static constexpr Key<bool> zoomable{L"Zoomable", kDefaulted, 1};
    static constexpr Key<PointList> normals{L"Normals"};
    static constexpr Key<M> arrangement{L"ArrangementMatrix", kLeft};
    // Zoomable sits between Texts and Normals in the row but after them among the members; the
    // row, not the declaration order, sets the read order.
    static constexpr KeyRow request[] = {colors, points, pointIndices, texts, zoomable, normals, arrangement};
};

struct ClearHighlightNonElements : NoKeys { static constexpr const wchar_t* name = L"ClearHighlightNonElements"; };
struct DisplayOnlyAroundHighlighted : NoKeys
{
    static constexpr const wchar_t* name = L"DisplayOnlyAroundHighlighted";
};

struct ZoomToHighlighted : NoKeys
{
    static constexpr const wchar_t* name = L"ZoomToHighlighted";
    // A missing magnification reads as 1.2, the same default ZoomToModel uses.
    static constexpr Key<double> magnification{L"Magnification", kDefaulted, 1.2};
    static constexpr KeyRow request[] = {magnification};
};

struct ZoomToModel : NoKeys
{
    static constexpr const wchar_t* name = L"ZoomToModel";
    static constexpr Key<double> magnification{L"Magnification", kDefaulted, 1.2};
    static constexpr KeyRow request[] = {magnification};
};

struct SetViewDirection : NoKeys
{
    static constexpr const wchar_t* name = L"SetViewDirection";
    static constexpr Key<V3> viewPos{L"ViewPos"};
    static constexpr Key<V3> viewDir{L"ViewDir"};
    static constexpr Key<V3> viewUp{L"ViewUp"};
    static constexpr KeyRow request[] = {viewPos, viewDir, viewUp};
};

struct SetVisibleElements : NoKeys
{
    static constexpr const wchar_t* name = L"SetVisibleElements";
    static constexpr Key<StringList> elemIds{L"ElemIDs"};
    static constexpr Key<bool> visible{L"Visible"};
    static constexpr KeyRow request[] = {elemIds, visible};
};

struct CaptureView : NoKeys
{
    static constexpr const wchar_t* name = L"CaptureView";
    static constexpr Key<S> imgPath{L"ImgPath"};
    // Width and Height read as 0 when missing.
    static constexpr Key<int32_t> width{L"Width", kDefaulted, 0};
    static constexpr Key<int32_t> height{L"Height", kDefaulted, 0};
    // Camera appears only in the reply row. The request never carries it, and CaptureViewAsync's
    // completion sees it in the reply.
    static constexpr Key<M> camera{L"Camera"};
    static constexpr KeyRow request[] = {imgPath, width, height};
    static constexpr KeyRow reply[] = {camera};
};

struct IsModelLoaded : NoKeys
{
    static constexpr const wchar_t* name = L"IsModelLoaded";
    static constexpr Key<bool> loaded{L"Loaded"};
    static constexpr KeyRow reply[] = {loaded};
};

struct LoadModel : NoKeys
{
    static constexpr const wchar_t* name = L"LoadModel";
    static constexpr Key<S> pvxPath{L"PvxPath"};
    // With kLeft, a null camera leaves "Camera" out of the request and the receiver passes no
    // matrix on.
    static constexpr Key<M> camera{L"Camera", kLeft};
    // Force has no Absent kind, so it must be sent; "Camera" is read before it.
    static constexpr Key<bool> force{L"Force"};
    static constexpr KeyRow request[] = {pvxPath, camera, force};
};

struct AppendModel : NoKeys
{
    static constexpr const wchar_t* name = L"AppendModel";
    static constexpr Key<S> pvxPath{L"PvxPath"};
    static constexpr KeyRow request[] = {pvxPath};
};

struct StartPairView : NoKeys
{
    static constexpr const wchar_t* name = L"StartPairView";
    static constexpr Key<S> applicationName2nd{L"ApplicationName2nd"};
    static constexpr Key<S> pvxPath2nd{L"PvxPath2nd"};
    static constexpr KeyRow request[] = {applicationName2nd, pvxPath2nd};
};

struct EndPairView : NoKeys { static constexpr const wchar_t* name = L"EndPairView"; };

struct SetPairViewState : NoKeys
{
    static constexpr const wchar_t* name = L"SetPairViewState";
    static constexpr Key<int32_t> synchronize{L"Synchronize"};
    static constexpr Key<int32_t> singleView{L"SingleView"};
    static constexpr Key<int32_t> overlapping{L"Overlapping"};
    // The member is swap for the key "SwapLeftAndRightLocation". Of the four keys it alone may be
    // missing, and it then reads as -1.
    static constexpr Key<int32_t> swap{L"SwapLeftAndRightLocation", kDefaulted, -1};
    static constexpr KeyRow request[] = {synchronize, singleView, overlapping, swap};
};

struct StartSection : NoKeys
{
    static constexpr const wchar_t* name = L"StartSection";
    static constexpr Key<V3> position{L"Position"};
    static constexpr Key<V3> normal{L"Normal"};
    // Only RotateAxis may be missing; Position and Normal must be sent.
    static constexpr Key<V3> rotateAxis{L"RotateAxis", kDefaulted};
    static constexpr KeyRow request[] = {position, normal, rotateAxis};
};

struct SetSectionState : NoKeys
{
    static constexpr const wchar_t* name = L"SetSectionState";
    // Every key of SetSectionState is defaulted, so a request holding only the command name is
    // complete. The integer keys read as -1 when missing.
    static constexpr Key<int32_t> showManipulator{L"ShowManipulator", kDefaulted, -1};
    static constexpr Key<int32_t> showSectionPlane{L"ShowSectionPlane", kDefaulted, -1};
    static constexpr Key<int32_t> showCap{L"ShowCap", kDefaulted, -1};
    static constexpr Key<int32_t> showIntersectionLine{L"ShowIntersectionLine", kDefaulted, -1};
    static constexpr Key<int32_t> specifyCapColor{L"SpecifyCapColor", kDefaulted, -1};
    static constexpr Key<Color> capColor{L"CapColor", kDefaulted};
    static constexpr Key<Color> intersectionLineColor{L"IntersectionLineColor", kDefaulted};
    static constexpr Key<int32_t> intersectionLineWeight{L"IntersectionLineWeight", kDefaulted, -1};
    static constexpr KeyRow request[] = {showManipulator, showSectionPlane, showCap, showIntersectionLine,
                                         specifyCapColor, capColor, intersectionLineColor, intersectionLineWeight};
};

struct EndSection : NoKeys { static constexpr const wchar_t* name = L"EndSection"; };

struct GetSection : NoKeys
{
    static constexpr const wchar_t* name = L"GetSection";
    static constexpr Key<bool> active{L"Active"};
    static constexpr Key<V3> position{L"Position"};
    static constexpr Key<V3> normal{L"Normal"};
    static constexpr Key<V3> rotateAxis{L"RotateAxis"};
    // Declares only a reply row; the four section values travel back to the sender.
    static constexpr KeyRow reply[] = {active, position, normal, rotateAxis};
};

struct ExportPvxData : NoKeys
{
    static constexpr const wchar_t* name = L"ExportPvxData";
    static constexpr Key<S> pvxPath{L"PvxPath"};
    static constexpr KeyRow request[] = {pvxPath};
};

struct GetCurrentDataInfo : NoKeys
{
    static constexpr const wchar_t* name = L"GetCurrentDataInfo";
    static constexpr Key<S> componentName{L"ComponentName"};
    static constexpr Key<S> dataVersion{L"DataVersion"};
    static constexpr KeyRow reply[] = {componentName, dataVersion};
};

// The private-storage and property commands: a key and a file path or value.
struct WriteToPrivateStorage : NoKeys
{
    static constexpr const wchar_t* name = L"WriteToPrivateStorage";
    static constexpr Key<S> key{L"Key"};
    static constexpr Key<S> filePath{L"FilePath"};
    static constexpr KeyRow request[] = {key, filePath};
};

// Inherits "Key", "FilePath" and the request row unchanged; only the command name differs from
// WriteToPrivateStorage.
struct ReadFromPrivateStorage : WriteToPrivateStorage
{
    static constexpr const wchar_t* name = L"ReadFromPrivateStorage";
};

struct WriteValueToPrivateStorage : NoKeys
{
    static constexpr const wchar_t* name = L"WriteValueToPrivateStorage";
    static constexpr Key<S> key{L"Key"};
    static constexpr Key<S> value{L"Value"};
    static constexpr KeyRow request[] = {key, value};
};

struct ReadValueFromPrivateStorage : NoKeys
{
    static constexpr const wchar_t* name = L"ReadValueFromPrivateStorage";
    static constexpr Key<S> key{L"Key"};
    static constexpr Key<S> value{L"Value"};
    // The key travels in the request and the value comes back in the reply.
    // WriteValueToPrivateStorage instead sends both in its request.
    static constexpr KeyRow request[] = {key};
    static constexpr KeyRow reply[] = {value};
};

// Same "Key"/"Value" request as WriteValueToPrivateStorage under another name; GetProperty below
// likewise reuses ReadValueFromPrivateStorage's split.
struct SetProperty : WriteValueToPrivateStorage
{
    static constexpr const wchar_t* name = L"SetProperty";
};

struct GetProperty : ReadValueFromPrivateStorage
{
    static constexpr const wchar_t* name = L"GetProperty";
};

struct NotifyBeforeChecking : NoKeys
{
    static constexpr const wchar_t* name = L"NotifyBeforeChecking";
    static constexpr Key<bool> stop{L"Stop"};
    // The viewer answers "Stop" in the reply; the request carries nothing beyond the name.
    static constexpr KeyRow reply[] = {stop};
};

struct NotifyAfterChecking : NoKeys { static constexpr const wchar_t* name = L"NotifyAfterChecking"; };
struct NotifyConsoleReady : NoKeys { static constexpr const wchar_t* name = L"NotifyConsoleReady"; };
struct NotifyTermination : NoKeys { static constexpr const wchar_t* name = L"NotifyTermination"; };

struct NotifyModelLoaded : NoKeys
{
    static constexpr const wchar_t* name = L"NotifyModelLoaded";
    static constexpr Key<S> partName{L"PartName"};
    static constexpr Key<S> partNumber{L"PartNumber"};
    static constexpr KeyRow request[] = {partName, partNumber};
};

struct GetViewerType : NoKeys
{
    static constexpr const wchar_t* name = L"GetViewerType";
    static constexpr Key<S> viewerType{L"ViewerType"};
    static constexpr KeyRow reply[] = {viewerType};
};

struct GetModelviewProjectionMatrix : NoKeys
{
    static constexpr const wchar_t* name = L"GetModelviewProjectionMatrix";
    static constexpr Key<M> modelView{L"ModelView"};
    static constexpr Key<M> projection{L"Projection"};
    static constexpr KeyRow reply[] = {modelView, projection};
};

// Inherits "ModelView" and "Projection" from the getter and sends them as the request.
struct SetModelviewProjectionMatrix : GetModelviewProjectionMatrix
{
    static constexpr const wchar_t* name = L"SetModelviewProjectionMatrix";
    static constexpr KeyRow request[] = {modelView, projection};
    // Redeclaring reply as nullptr hides the inherited reply row, so this setter answers no keys.
    static constexpr std::nullptr_t reply = nullptr;
};

struct GetShadingState : NoKeys
{
    static constexpr const wchar_t* name = L"GetShadingState";
    static constexpr Key<int32_t> shadingState{L"ShadingState"};
    static constexpr KeyRow reply[] = {shadingState};
};

struct SetShadingState : GetShadingState
{
    static constexpr const wchar_t* name = L"SetShadingState";
    static constexpr KeyRow request[] = {shadingState};
    // Same pattern: the getter's key becomes the request, and the nullptr reply hides the getter's
    // reply row.
    static constexpr std::nullptr_t reply = nullptr;
};

// The script's bytes and one terminating zero byte.
struct PlayScript : NoKeys
{
    static constexpr const wchar_t* name = L"PlayScript";
    // The wire key is "PlayScriptUtf8" and its kind Utf8Blob; "{}" travels as its two bytes and
    // the zero.
    static constexpr Key<Utf8Blob> script{L"PlayScriptUtf8"};
    static constexpr KeyRow request[] = {script};
};

// Every command, in the interface's order.
constexpr CommandRow kCommands[] = {
    RowOf<StartAppendHighlight>(), RowOf<EndAppendHighlight>(), RowOf<AppendHighlightElements>(),
    RowOf<AppendHighlightRefElements>(), RowOf<RemoveHighlightElements>(), RowOf<AppendHighlightArrow>(),
    RowOf<AppendHighlightCircle>(), RowOf<AppendHighlightText>(), RowOf<AppendHighlightPoints>(),
    RowOf<AppendHighlightPolyline>(), RowOf<AppendHighlightPolylines>(), RowOf<AppendHighlightPolygon>(),
    RowOf<ClearHighlightNonElements>(), RowOf<DisplayOnlyAroundHighlighted>(), RowOf<ZoomToHighlighted>(),
    RowOf<ZoomToModel>(), RowOf<SetViewDirection>(), RowOf<SetVisibleElements>(), RowOf<CaptureView>(),
    RowOf<IsModelLoaded>(), RowOf<LoadModel>(), RowOf<AppendModel>(), RowOf<StartPairView>(), RowOf<EndPairView>(),
    RowOf<SetPairViewState>(), RowOf<StartSection>(), RowOf<SetSectionState>(), RowOf<EndSection>(),
    RowOf<GetSection>(), RowOf<ExportPvxData>(), RowOf<GetCurrentDataInfo>(), RowOf<WriteToPrivateStorage>(),
    RowOf<ReadFromPrivateStorage>(), RowOf<WriteValueToPrivateStorage>(), RowOf<ReadValueFromPrivateStorage>(),
    RowOf<SetProperty>(), RowOf<GetProperty>(), RowOf<NotifyBeforeChecking>(), RowOf<NotifyAfterChecking>(),
    RowOf<NotifyConsoleReady>(), RowOf<NotifyTermination>(), RowOf<NotifyModelLoaded>(), RowOf<GetViewerType>(),
    RowOf<GetModelviewProjectionMatrix>(), RowOf<SetModelviewProjectionMatrix>(), RowOf<GetShadingState>(),
    RowOf<SetShadingState>(), RowOf<PlayScript>(),
};

} // namespace ZelkViewerVocabulary
} // namespace kpcwire
