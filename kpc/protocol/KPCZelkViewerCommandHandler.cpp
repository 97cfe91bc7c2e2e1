#include "KPCZelkViewerCommandHandler.h"

#include "KPCValueCodec.h"

#include <cstring>

using namespace kpcwire;

namespace {

using V = KPCZelkViewerCommandInterface;
using Row = int (*)(V& v, const DataPack& q, DataPack& r);

struct Command
{
    const wchar_t* name;
    Row run;
};

const DataPackVector3 kOrigin{0.0, 0.0, 0.0, true};

// Colour components that the default of "Colors" may expand to. Far above any
// real highlight (a million points of four components), yet it keeps a small
// request that pairs a long list with a long colour from claiming gigabytes.
constexpr size_t kMaxDefaultColorComponents = size_t(1) << 24;
constexpr int kTooManyDefaultColors = 900;

// "Colors" as sent, or (only when absent) "Color" once per item. False when
// that default would exceed kMaxDefaultColorComponents.
bool ColorsOrDefault(const DataPack& q, size_t items, const Color& color, ColorList& colors)
{
    if (q.find(L"Colors") != q.end()) {
        colors = Required<ColorList>(q, L"Colors");
        return true;
    }
    const size_t perItem = color.empty() ? 1 : color.size();
    if (items > kMaxDefaultColorComponents / perItem)
        return false;
    colors.assign(items, color);
    return true;
}

// One row per command, in the interface's order. Each row reads its keys in
// the order listed (one statement each, so the order is fixed), calls the
// operation and writes its reply keys only when the operation returned 0.
const Command kCommands[] = {
    {L"StartAppendHighlight", [](V& v, const DataPack&, DataPack&) { return v.StartAppendHighlight(); }},
    {L"EndAppendHighlight", [](V& v, const DataPack&, DataPack&) { return v.EndAppendHighlight(); }},
    {L"AppendHighlightElements",
     [](V& v, const DataPack& q, DataPack&) {
         Color color = Required<Color>(q, L"Color");
         StringList ids = Required<StringList>(q, L"ElemIDs");
         bool contour = Required<bool>(q, L"Contour");
         bool zoomable = Optional<bool>(q, L"Zoomable", true);
         DataPackMatrix4 m;
         bool hasMatrix = OptionalMatrix(q, L"ArrangementMatrix", m);
         return v.AppendHighlightElements(color, ids, contour, zoomable, hasMatrix ? &m : nullptr);
     }},
    {L"AppendHighlightRefElements",
     [](V& v, const DataPack& q, DataPack&) {
         StringList ids = Required<StringList>(q, L"ElemIDs");
         bool zoomable = Optional<bool>(q, L"Zoomable", true);
         return v.AppendHighlightRefElements(ids, zoomable);
     }},
    {L"RemoveHighlightElements",
     [](V& v, const DataPack& q, DataPack&) {
         StringList ids = Required<StringList>(q, L"ElemIDs");
         DataPackMatrix4 m;
         bool hasMatrix = OptionalMatrix(q, L"ArrangementMatrix", m);
         return v.RemoveHighlightElements(ids, hasMatrix ? &m : nullptr);
     }},
    {L"AppendHighlightArrow",
     [](V& v, const DataPack& q, DataPack&) {
         Color color = Required<Color>(q, L"Color");
         DataPackVector3 start = Required<DataPackVector3>(q, L"Start");
         DataPackVector3 end = Required<DataPackVector3>(q, L"End");
         bool doubleHeaded = Required<bool>(q, L"DoubleHeaded");
         bool reverseHead = Optional<bool>(q, L"ReverseHead", false);
         double headLength = Optional<double>(q, L"HeadLength", -1.0);
         bool zoomable = Optional<bool>(q, L"Zoomable", true);
         return v.AppendHighlightArrow(color, start, end, doubleHeaded, reverseHead, headLength, zoomable);
     }},
    {L"AppendHighlightCircle",
     [](V& v, const DataPack& q, DataPack&) {
         Color color = Required<Color>(q, L"Color");
         DataPackVector3 center = Required<DataPackVector3>(q, L"Center");
         DataPackVector3 normal = Required<DataPackVector3>(q, L"Normal");
         double radius = Required<double>(q, L"Radius");
         bool zoomable = Optional<bool>(q, L"Zoomable", true);
         return v.AppendHighlightCircle(color, center, normal, radius, zoomable);
     }},
    {L"AppendHighlightText",
     [](V& v, const DataPack& q, DataPack&) {
         Color color = Required<Color>(q, L"Color");
         DataPackVector3 position = Required<DataPackVector3>(q, L"Position");
         std::wstring text = Required<std::wstring>(q, L"Text");
         double width = Optional<double>(q, L"Width", 10.0);
         double height = Optional<double>(q, L"Height", 15.0);
         bool zoomable = Optional<bool>(q, L"Zoomable", true);
         return v.AppendHighlightText(color, position, text, width, height, zoomable);
     }},
    {L"AppendHighlightPoints",
     [](V& v, const DataPack& q, DataPack&) {
         PointList points = Required<PointList>(q, L"Points");
         Color color = Optional<Color>(q, L"Color", Color());
         ColorList colors;
         if (!ColorsOrDefault(q, points.size(), color, colors))
             return kTooManyDefaultColors;
         StringList texts = Required<StringList>(q, L"Texts");
         bool zoomable = Optional<bool>(q, L"Zoomable", true);
         return v.AppendHighlightPoints(colors, points, texts, zoomable);
     }},
    {L"AppendHighlightPolyline",
     [](V& v, const DataPack& q, DataPack&) {
         Color color = Required<Color>(q, L"Color");
         PointList points = Required<PointList>(q, L"Points");
         int32_t width = Required<int32_t>(q, L"Width");
         bool zoomable = Optional<bool>(q, L"Zoomable", true);
         bool ignoreSection = Optional<bool>(q, L"IgnoreSection", true);
         return v.AppendHighlightPolyline(color, points, width, zoomable, ignoreSection);
     }},
    {L"AppendHighlightPolylines",
     [](V& v, const DataPack& q, DataPack&) {
         PointLists polylines = Required<PointLists>(q, L"PointsList");
         Color color = Optional<Color>(q, L"Color", Color());
         ColorList colors;
         if (!ColorsOrDefault(q, polylines.size(), color, colors))
             return kTooManyDefaultColors;
         int32_t width = Required<int32_t>(q, L"Width");
         bool zoomable = Optional<bool>(q, L"Zoomable", true);
         bool ignoreSection = Optional<bool>(q, L"IgnoreSection", true);
         return v.AppendHighlightPolylines(colors, polylines, width, zoomable, ignoreSection);
     }},
    {L"AppendHighlightPolygon",
     [](V& v, const DataPack& q, DataPack&) {
         ColorList colors = Required<ColorList>(q, L"Colors");
         PointList points = Required<PointList>(q, L"Points");
         IntList indices = Required<IntList>(q, L"PointIndices");
         StringList texts = Required<StringList>(q, L"Texts");
         bool zoomable = Optional<bool>(q, L"Zoomable", true);
         PointList normals = Required<PointList>(q, L"Normals");
         DataPackMatrix4 m;
         bool hasMatrix = OptionalMatrix(q, L"ArrangementMatrix", m);
         return v.AppendHighlightPolygon(colors, points, normals, indices, texts, zoomable, hasMatrix ? &m : nullptr);
     }},
    {L"ClearHighlightNonElements", [](V& v, const DataPack&, DataPack&) { return v.ClearHighlightNonElements(); }},
    {L"DisplayOnlyAroundHighlighted",
     [](V& v, const DataPack&, DataPack&) { return v.DisplayOnlyAroundHighlighted(); }},
    {L"ZoomToHighlighted",
     [](V& v, const DataPack& q, DataPack&) { return v.ZoomToHighlighted(Optional<double>(q, L"Magnification", 1.2)); }},
    {L"ZoomToModel",
     [](V& v, const DataPack& q, DataPack&) { return v.ZoomToModel(Optional<double>(q, L"Magnification", 1.2)); }},
    {L"SetViewDirection",
     [](V& v, const DataPack& q, DataPack&) {
         DataPackVector3 pos = Required<DataPackVector3>(q, L"ViewPos");
         DataPackVector3 dir = Required<DataPackVector3>(q, L"ViewDir");
         DataPackVector3 up = Required<DataPackVector3>(q, L"ViewUp");
         return v.SetViewDirection(pos, dir, up);
     }},
    {L"SetVisibleElements",
     [](V& v, const DataPack& q, DataPack&) {
         StringList ids = Required<StringList>(q, L"ElemIDs");
         bool visible = Required<bool>(q, L"Visible");
         return v.SetVisibleElements(ids, visible);
     }},
    {L"CaptureView",
     [](V& v, const DataPack& q, DataPack& r) {
         std::wstring path = Required<std::wstring>(q, L"ImgPath");
         int32_t width = Optional<int32_t>(q, L"Width", 0);
         int32_t height = Optional<int32_t>(q, L"Height", 0);
         DataPackMatrix4 camera;
         int rc = v.CaptureView(path, &camera, width, height);
         if (rc == 0)
             Put(r, L"Camera", camera);
         return rc;
     }},
    {L"IsModelLoaded",
     [](V& v, const DataPack&, DataPack& r) {
         bool loaded = false;
         int rc = v.IsModelLoaded(&loaded);
         if (rc == 0)
             Put(r, L"Loaded", loaded);
         return rc;
     }},
    {L"LoadModel",
     [](V& v, const DataPack& q, DataPack&) {
         std::wstring path = Required<std::wstring>(q, L"PvxPath");
         DataPackMatrix4 camera;
         bool hasCamera = OptionalMatrix(q, L"Camera", camera);
         bool force = Required<bool>(q, L"Force");
         return v.LoadModel(path, hasCamera ? &camera : nullptr, force);
     }},
    {L"AppendModel",
     [](V& v, const DataPack& q, DataPack&) { return v.AppendModel(Required<std::wstring>(q, L"PvxPath")); }},
    {L"StartPairView",
     [](V& v, const DataPack& q, DataPack&) {
         std::wstring app = Required<std::wstring>(q, L"ApplicationName2nd");
         std::wstring path = Required<std::wstring>(q, L"PvxPath2nd");
         return v.StartPairView(app, path);
     }},
    {L"EndPairView", [](V& v, const DataPack&, DataPack&) { return v.EndPairView(); }},
    {L"SetPairViewState",
     [](V& v, const DataPack& q, DataPack&) {
         int32_t synchronize = Required<int32_t>(q, L"Synchronize");
         int32_t singleView = Required<int32_t>(q, L"SingleView");
         int32_t overlapping = Required<int32_t>(q, L"Overlapping");
         int32_t swap = Optional<int32_t>(q, L"SwapLeftAndRightLocation", -1);
         return v.SetPairViewState(synchronize, singleView, overlapping, swap);
     }},
    {L"StartSection",
     [](V& v, const DataPack& q, DataPack&) {
         DataPackVector3 position = Required<DataPackVector3>(q, L"Position");
         DataPackVector3 normal = Required<DataPackVector3>(q, L"Normal");
         DataPackVector3 axis = Optional<DataPackVector3>(q, L"RotateAxis", kOrigin);
         return v.StartSection(position, normal, axis);
     }},
    {L"SetSectionState",
     [](V& v, const DataPack& q, DataPack&) {
         int32_t manipulator = Optional<int32_t>(q, L"ShowManipulator", -1);
         int32_t plane = Optional<int32_t>(q, L"ShowSectionPlane", -1);
         int32_t cap = Optional<int32_t>(q, L"ShowCap", -1);
         int32_t line = Optional<int32_t>(q, L"ShowIntersectionLine", -1);
         int32_t specifyCapColor = Optional<int32_t>(q, L"SpecifyCapColor", -1);
         Color capColor = Optional<Color>(q, L"CapColor", Color());
         Color lineColor = Optional<Color>(q, L"IntersectionLineColor", Color());
         int32_t lineWeight = Optional<int32_t>(q, L"IntersectionLineWeight", -1);
         return v.SetSectionState(manipulator, plane, cap, line, specifyCapColor, capColor, lineColor, lineWeight);
     }},
    {L"EndSection", [](V& v, const DataPack&, DataPack&) { return v.EndSection(); }},
    {L"GetSection",
     [](V& v, const DataPack&, DataPack& r) {
         bool active = false;
         DataPackVector3 position = kOrigin, normal = kOrigin, axis = kOrigin;
         int rc = v.GetSection(&active, &position, &normal, &axis);
         if (rc == 0)
         {
             Put(r, L"Active", active);
             Put(r, L"Position", position);
             Put(r, L"Normal", normal);
             Put(r, L"RotateAxis", axis);
         }
         return rc;
     }},
    {L"ExportPvxData",
     [](V& v, const DataPack& q, DataPack&) { return v.ExportPvxData(Required<std::wstring>(q, L"PvxPath")); }},
    {L"GetCurrentDataInfo",
     [](V& v, const DataPack&, DataPack& r) {
         std::wstring componentName, dataVersion;
         int rc = v.GetCurrentDataInfo(componentName, dataVersion);
         if (rc == 0)
         {
             Put(r, L"ComponentName", componentName);
             Put(r, L"DataVersion", dataVersion);
         }
         return rc;
     }},
    {L"WriteToPrivateStorage",
     [](V& v, const DataPack& q, DataPack&) {
         std::wstring key = Required<std::wstring>(q, L"Key");
         std::wstring filePath = Required<std::wstring>(q, L"FilePath");
         return v.WriteToPrivateStorage(key, filePath);
     }},
    {L"ReadFromPrivateStorage",
     [](V& v, const DataPack& q, DataPack&) {
         std::wstring key = Required<std::wstring>(q, L"Key");
         std::wstring filePath = Required<std::wstring>(q, L"FilePath");
         return v.ReadFromPrivateStorage(key, filePath);
     }},
    {L"WriteValueToPrivateStorage",
     [](V& v, const DataPack& q, DataPack&) {
         std::wstring key = Required<std::wstring>(q, L"Key");
         std::wstring value = Required<std::wstring>(q, L"Value");
         return v.WriteValueToPrivateStorage(key, value);
     }},
    {L"ReadValueFromPrivateStorage",
     [](V& v, const DataPack& q, DataPack& r) {
         std::wstring key = Required<std::wstring>(q, L"Key");
         std::wstring value;
         int rc = v.ReadValueFromPrivateStorage(key, value);
         if (rc == 0)
             Put(r, L"Value", value);
         return rc;
     }},
    {L"SetProperty",
     [](V& v, const DataPack& q, DataPack&) {
         std::wstring key = Required<std::wstring>(q, L"Key");
         std::wstring value = Required<std::wstring>(q, L"Value");
         return v.SetProperty(key, value);
     }},
    {L"GetProperty",
     [](V& v, const DataPack& q, DataPack& r) {
         std::wstring key = Required<std::wstring>(q, L"Key");
         std::wstring value;
         int rc = v.GetProperty(key, value);
         if (rc == 0)
             Put(r, L"Value", value);
         return rc;
     }},
    {L"NotifyBeforeChecking",
     [](V& v, const DataPack&, DataPack& r) {
         bool stop = false;
         int rc = v.NotifyBeforeChecking(&stop);
         if (rc == 0)
             Put(r, L"Stop", stop);
         return rc;
     }},
    {L"NotifyAfterChecking", [](V& v, const DataPack&, DataPack&) { return v.NotifyAfterChecking(); }},
    {L"NotifyConsoleReady", [](V& v, const DataPack&, DataPack&) { return v.NotifyConsoleReady(); }},
    {L"NotifyTermination", [](V& v, const DataPack&, DataPack&) { return v.NotifyTermination(); }},
    {L"NotifyModelLoaded",
     [](V& v, const DataPack& q, DataPack&) {
         std::wstring partName = Required<std::wstring>(q, L"PartName");
         std::wstring partNumber = Required<std::wstring>(q, L"PartNumber");
         return v.NotifyModelLoaded(partName, partNumber);
     }},
    {L"GetViewerType",
     [](V& v, const DataPack&, DataPack& r) {
         std::wstring viewerType;
         int rc = v.GetViewerType(viewerType);
         if (rc == 0)
             Put(r, L"ViewerType", viewerType);
         return rc;
     }},
    {L"GetModelviewProjectionMatrix",
     [](V& v, const DataPack&, DataPack& r) {
         DataPackMatrix4 modelView, projection;
         int rc = v.GetModelviewProjectionMatrix(modelView, projection);
         if (rc == 0)
         {
             Put(r, L"ModelView", modelView);
             Put(r, L"Projection", projection);
         }
         return rc;
     }},
    {L"SetModelviewProjectionMatrix",
     [](V& v, const DataPack& q, DataPack&) {
         DataPackMatrix4 modelView = Required<DataPackMatrix4>(q, L"ModelView");
         DataPackMatrix4 projection = Required<DataPackMatrix4>(q, L"Projection");
         return v.SetModelviewProjectionMatrix(modelView, projection);
     }},
    {L"GetShadingState",
     [](V& v, const DataPack&, DataPack& r) {
         // Starts at 0 so an operation that leaves it alone sends no stray value.
         int32_t state = 0;
         int rc = v.GetShadingState(state);
         if (rc == 0)
             Put(r, L"ShadingState", state);
         return rc;
     }},
    {L"SetShadingState",
     [](V& v, const DataPack& q, DataPack&) { return v.SetShadingState(Required<int32_t>(q, L"ShadingState")); }},
    {L"PlayScript",
     [](V& v, const DataPack& q, DataPack&) {
         const DataPackValue& blob = q.Get(L"PlayScriptUtf8");
         if (blob.tag != DPK_BLOB)
             throw kpc::KPCException(0, L"");
         if (blob.blob.data == nullptr || blob.blob.count <= 0)
             return static_cast<int>(KPC_INVALID_PRECONDITIONS);
         // The text ends at the first zero byte, or at the blob's end without one.
         const char* bytes = reinterpret_cast<const char*>(blob.blob.data);
         const size_t count = static_cast<size_t>(blob.blob.count);
         const void* zero = std::memchr(bytes, 0, count);
         const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : count;
         return v.PlayScript(std::string(bytes, length));
     }},
};

} // namespace

int KPCZelkViewerCommandHandler::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, L"$Command");
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(*this, request, reply);
    return KPCGraphicsViewerCommandHandler::HandleCommand(request, reply);
}

int KPCZelkViewerCommandHandler::AppendHighlightPolylines(const ColorList& colors,
                                                          const std::vector<PointList>& polylines, int32_t width,
                                                          bool zoomable, bool ignoreSection)
{
    if (colors.size() != polylines.size())
        return KPC_INVALID_ARGUMENTS;
    for (size_t i = 0; i < polylines.size(); ++i)
    {
        int rc = AppendHighlightPolyline(colors[i], polylines[i], width, zoomable, ignoreSection);
        if (rc != 0)
            return rc;
    }
    return KPC_NO_ERROR;
}

int KPCZelkViewerCommandHandler::PlayScript(const std::string& script)
{
    if (!m_scriptRunner)
        return KPC_INVALID_PRECONDITIONS;
    return m_scriptRunner->Run(script, *this);
}
