/*
 * Turns each viewer command that arrives as a DataPack into a call on the viewer's operations.
 * HandleCommand reads the command name and scans kCommands for it. The matching row reads its
 * keys, calls the operation on this handler and writes reply keys only on 0; unknown names go to
 * KPCGraphicsViewerCommandHandler. The point, polyline and polygon rows read their large lists
 * into one process-wide set, claimed through a KeptLists guard and reused across commands.
 * ColorsOrDefault fills in one colour per item when a per-item list is absent, with a cap.
 * AppendHighlightPolylines is carried out here as one AppendHighlightPolyline call per polyline,
 * and PlayScript hands the script text to a PlayScriptRunner.
 */
#include "KPCZelkViewerCommandHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCZelkViewerVocabulary.h"
#include "PlayScriptRunner.h"

#include <atomic>
#include <cstring>

using namespace kpcwire;

namespace {

namespace Vv = ZelkViewerVocabulary;
using V = KPCZelkViewerCommandInterface;
using Row = int (*)(V& v, const DataPack& q, DataPack& r);

// A table row: name is compared with the request's command name, and run reads the keys, calls the
// operation and fills the reply.
struct Command
{
    const wchar_t* name;
    Row run;
};

// Start value for GetSection's three vectors, so an operation that returns 0 without setting one
// replies with the origin.
const DataPackVector3 kOrigin{0.0, 0.0, 0.0, true};

// Colour components that the default of "Colors" may expand to. Far above any
// real highlight (a million points of four components), yet it keeps a small
// request that pairs a long list with a long colour from claiming gigabytes.
constexpr size_t kMaxDefaultColorComponents = size_t(1) << 24;
// Returned in place of calling the operation when the default colour list would pass
// kMaxDefaultColorComponents.
constexpr int kTooManyDefaultColors = 900;

// The colours list as sent, or (only when absent) the one colour once per item. False when
// that default would exceed kMaxDefaultColorComponents.
bool ColorsOrDefault(const DataPack& q, const Key<ColorList>& key, size_t items, const Color& color,
                     ColorList& colors)
{
    // Presence is tested by name, so an explicitly sent empty list is read as empty and never
    // replaced by the default.
    if (q.find(key.name) != q.end()) {
        ReadInto(q, key, colors);
        return true;
    }
    // An empty colour counts as one component, so the division below never divides by zero and
    // every item still counts.
    const size_t perItem = color.empty() ? 1 : color.size();
    // Dividing instead of multiplying keeps items * perItem from overflowing. Example: 5,000,000
    // items of 4 components against 16,777,216 / 4 = 4,194,304 is refused.
    if (items > kMaxDefaultColorComponents / perItem)
        return false;
    // Each item gets its own copy of the colour.
    colors.assign(items, color);
    return true;
}

// The large highlights' lists, kept from one command to the next: for a
// million points, allocating them afresh (a heap block per colour and fresh
// pages for the rest) costs several times more than overwriting kept ones.
struct HighlightLists
{
    ColorList colors;
    PointList points;
    PointList normals;
    IntList indices;
    StringList texts;
    PointLists polylines;
};

// A kept set larger than this is let go after its command, so one huge
// highlight does not stay in memory; a million-point one keeps about 120 MB.
constexpr size_t kKeptListBytes = size_t(256) << 20;

// What the kept set holds, counting a heap block's bookkeeping as 16 bytes.
size_t KeptBytes(const HighlightLists& l)
{
    // An assumed size for a heap block's bookkeeping, added once for each inner list that owns
    // storage.
    constexpr size_t kBlock = 16;
    // A text whose capacity is no larger than an empty wstring's is counted as holding no heap
    // block of its own.
    const size_t shortText = std::wstring().capacity();
    // Capacities rather than sizes are counted, since a kept list holds its capacity after a
    // shorter command.
    size_t bytes = l.colors.capacity() * sizeof(Color) + l.points.capacity() * sizeof(DataPackVector3) +
                   l.normals.capacity() * sizeof(DataPackVector3) + l.indices.capacity() * sizeof(int32_t) +
                   l.texts.capacity() * sizeof(std::wstring) + l.polylines.capacity() * sizeof(PointList);
    for (const Color& c : l.colors)
        bytes += c.capacity() ? c.capacity() * sizeof(int32_t) + kBlock : 0;
    for (const std::wstring& t : l.texts)
        bytes += t.capacity() > shortText ? (t.capacity() + 1) * sizeof(wchar_t) + kBlock : 0;
    for (const PointList& line : l.polylines)
        bytes += line.capacity() ? line.capacity() * sizeof(DataPackVector3) + kBlock : 0;
    return bytes;
}

// The process's one kept set, for one command at a time. A command that finds
// it taken (on another thread, or sent while the viewer's operation waits on a
// command of its own) reads into lists of its own, as if none were kept.
class KeptLists
{
public:
    // exchange sets the flag and returns its old value, so only the guard that found it false
    // claims the shared set. A nested or concurrent guard sees true and uses m_own.
    KeptLists() : m_taken(!Taken().exchange(true)) {}
    ~KeptLists()
    {
        // A guard that did not claim the set must neither trim it nor clear the flag held by its
        // claimant.
        if (!m_taken)
            return;
        // Trimming happens before the flag is cleared, so no other command can claim the set while
        // it is replaced. A million-point set of about 120 MB stays kept.
        if (KeptBytes(Shared()) > kKeptListBytes)
            Shared() = HighlightLists();
        Taken().store(false);
    }
    // Copying is deleted because a copy would also see m_taken and clear the flag a second time.
    KeptLists(const KeptLists&) = delete;
    KeptLists& operator=(const KeptLists&) = delete;

    // The shared set still holds what the previous command left in it. Each row passes on only the
    // lists it has filled during its own command.
    HighlightLists* operator->() { return m_taken ? &Shared() : &m_own; }

private:
    // A function-local static is set up on first use, and C++ makes that setup thread-safe.
    static std::atomic<bool>& Taken()
    {
        static std::atomic<bool> taken{false};
        return taken;
    }
    static HighlightLists& Shared()
    {
        static HighlightLists lists;
        return lists;
    }

    // True only for the guard that claimed the shared set; fixed at construction.
    bool m_taken;
    // Used only when the shared set was already taken; it is destroyed with the guard.
    HighlightLists m_own;
};

// One row per command, in the interface's order. Each row reads its keys in
// the order listed (one statement each, so the order is fixed), calls the
// operation and writes its reply keys only when the operation returned 0.
const Command kCommands[] = {
    {Vv::StartAppendHighlight::name, [](V& v, const DataPack&, DataPack&) { return v.StartAppendHighlight(); }},
    {Vv::EndAppendHighlight::name, [](V& v, const DataPack&, DataPack&) { return v.EndAppendHighlight(); }},
    {Vv::AppendHighlightElements::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::AppendHighlightElements;
         Color color = Read(q, C::color);
         StringList ids = Read(q, C::elemIds);
         bool contour = Read(q, C::contour);
         bool zoomable = Read(q, C::zoomable);
         DataPackMatrix4 m;
         // The arrangement matrix is optional; when it is absent the operation gets null.
         bool hasMatrix = OptionalMatrix(q, C::arrangement.name, m);
         return v.AppendHighlightElements(color, ids, contour, zoomable, hasMatrix ? &m : nullptr);
     }},
    {Vv::AppendHighlightRefElements::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::AppendHighlightRefElements;
         StringList ids = Read(q, C::elemIds);
         bool zoomable = Read(q, C::zoomable);
         return v.AppendHighlightRefElements(ids, zoomable);
     }},
    {Vv::RemoveHighlightElements::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::RemoveHighlightElements;
         StringList ids = Read(q, C::elemIds);
         DataPackMatrix4 m;
         bool hasMatrix = OptionalMatrix(q, C::arrangement.name, m);
         return v.RemoveHighlightElements(ids, hasMatrix ? &m : nullptr);
     }},
    {Vv::AppendHighlightArrow::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::AppendHighlightArrow;
         Color color = Read(q, C::color);
         DataPackVector3 start = Read(q, C::start);
         DataPackVector3 end = Read(q, C::end);
         bool doubleHeaded = Read(q, C::doubleHeaded);
         bool reverseHead = Read(q, C::reverseHead);
         double headLength = Read(q, C::headLength);
         bool zoomable = Read(q, C::zoomable);
         return v.AppendHighlightArrow(color, start, end, doubleHeaded, reverseHead, headLength, zoomable);
     }},
    {Vv::AppendHighlightCircle::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::AppendHighlightCircle;
         Color color = Read(q, C::color);
         DataPackVector3 center = Read(q, C::center);
         DataPackVector3 normal = Read(q, C::normal);
         double radius = Read(q, C::radius);
         bool zoomable = Read(q, C::zoomable);
         return v.AppendHighlightCircle(color, center, normal, radius, zoomable);
     }},
    {Vv::AppendHighlightText::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::AppendHighlightText;
         Color color = Read(q, C::color);
         DataPackVector3 position = Read(q, C::position);
         std::wstring text = Read(q, C::text);
         double width = Read(q, C::width);
         double height = Read(q, C::height);
         bool zoomable = Read(q, C::zoomable);
         return v.AppendHighlightText(color, position, text, width, height, zoomable);
     }},
    {Vv::AppendHighlightPoints::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::AppendHighlightPoints;
         // The guard lives until the lambda returns, so the shared lists stay claimed while the
         // operation runs.
         KeptLists l;
         // Points are read first because their count sizes the default colour list.
         ReadInto(q, C::points, l->points);
         Color color = Read(q, C::color);
         // On failure the remaining keys are not read and the operation is not called.
         if (!ColorsOrDefault(q, C::colors, l->points.size(), color, l->colors))
             return kTooManyDefaultColors;
         ReadInto(q, C::texts, l->texts);
         bool zoomable = Read(q, C::zoomable);
         return v.AppendHighlightPoints(l->colors, l->points, l->texts, zoomable);
     }},
    {Vv::AppendHighlightPolyline::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::AppendHighlightPolyline;
         KeptLists l;
         Color color = Read(q, C::color);
         ReadInto(q, C::points, l->points);
         int32_t width = Read(q, C::width);
         bool zoomable = Read(q, C::zoomable);
         bool ignoreSection = Read(q, C::ignoreSection);
         // Only points come from the kept set here; colors is neither filled nor passed.
         return v.AppendHighlightPolyline(color, l->points, width, zoomable, ignoreSection);
     }},
    {Vv::AppendHighlightPolylines::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::AppendHighlightPolylines;
         KeptLists l;
         // Polylines come first because their count sizes the default colour list. With the
         // default, the colours always match the polylines in count.
         ReadInto(q, C::polylines, l->polylines);
         Color color = Read(q, C::color);
         if (!ColorsOrDefault(q, C::colors, l->polylines.size(), color, l->colors))
             return kTooManyDefaultColors;
         int32_t width = Read(q, C::width);
         bool zoomable = Read(q, C::zoomable);
         bool ignoreSection = Read(q, C::ignoreSection);
         return v.AppendHighlightPolylines(l->colors, l->polylines, width, zoomable, ignoreSection);
     }},
    {Vv::AppendHighlightPolygon::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::AppendHighlightPolygon;
         KeptLists l;
         // A polygon's colours have no single-colour default, so they are read as sent.
         ReadInto(q, C::colors, l->colors);
         ReadInto(q, C::points, l->points);
         ReadInto(q, C::pointIndices, l->indices);
         ReadInto(q, C::texts, l->texts);
         bool zoomable = Read(q, C::zoomable);
         ReadInto(q, C::normals, l->normals);
         DataPackMatrix4 m;
         bool hasMatrix = OptionalMatrix(q, C::arrangement.name, m);
         return v.AppendHighlightPolygon(l->colors, l->points, l->normals, l->indices, l->texts, zoomable,
                                         hasMatrix ? &m : nullptr);
     }},
    {Vv::ClearHighlightNonElements::name,
     [](V& v, const DataPack&, DataPack&) { return v.ClearHighlightNonElements(); }},
    {Vv::DisplayOnlyAroundHighlighted::name,
     [](V& v, const DataPack&, DataPack&) { return v.DisplayOnlyAroundHighlighted(); }},
    {Vv::ZoomToHighlighted::name,
     [](V& v, const DataPack& q, DataPack&) {
         return v.ZoomToHighlighted(Read(q, Vv::ZoomToHighlighted::magnification));
     }},
    {Vv::ZoomToModel::name,
     [](V& v, const DataPack& q, DataPack&) { return v.ZoomToModel(Read(q, Vv::ZoomToModel::magnification)); }},
    {Vv::SetViewDirection::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::SetViewDirection;
         DataPackVector3 pos = Read(q, C::viewPos);
         DataPackVector3 dir = Read(q, C::viewDir);
         DataPackVector3 up = Read(q, C::viewUp);
         return v.SetViewDirection(pos, dir, up);
     }},
    {Vv::SetVisibleElements::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::SetVisibleElements;
         StringList ids = Read(q, C::elemIds);
         bool visible = Read(q, C::visible);
         return v.SetVisibleElements(ids, visible);
     }},
    {Vv::CaptureView::name,
     [](V& v, const DataPack& q, DataPack& r) {
         using C = Vv::CaptureView;
         std::wstring path = Read(q, C::imgPath);
         int32_t width = Read(q, C::width);
         int32_t height = Read(q, C::height);
         DataPackMatrix4 camera;
         // The operation fills the camera, which is replied only on 0.
         int rc = v.CaptureView(path, &camera, width, height);
         if (rc == 0)
             Put(r, C::camera.name, camera);
         return rc;
     }},
    {Vv::IsModelLoaded::name,
     [](V& v, const DataPack&, DataPack& r) {
         using C = Vv::IsModelLoaded;
         bool loaded = false;
         int rc = v.IsModelLoaded(&loaded);
         if (rc == 0)
             Put(r, C::loaded.name, loaded);
         return rc;
     }},
    {Vv::LoadModel::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::LoadModel;
         std::wstring path = Read(q, C::pvxPath);
         DataPackMatrix4 camera;
         bool hasCamera = OptionalMatrix(q, C::camera.name, camera);
         bool force = Read(q, C::force);
         return v.LoadModel(path, hasCamera ? &camera : nullptr, force);
     }},
    {Vv::AppendModel::name,
     [](V& v, const DataPack& q, DataPack&) { return v.AppendModel(Read(q, Vv::AppendModel::pvxPath)); }},
    {Vv::StartPairView::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::StartPairView;
         std::wstring app = Read(q, C::applicationName2nd);
         std::wstring path = Read(q, C::pvxPath2nd);
         return v.StartPairView(app, path);
     }},
    {Vv::EndPairView::name, [](V& v, const DataPack&, DataPack&) { return v.EndPairView(); }},
    {Vv::SetPairViewState::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::SetPairViewState;
         int32_t synchronize = Read(q, C::synchronize);
         int32_t singleView = Read(q, C::singleView);
         int32_t overlapping = Read(q, C::overlapping);
         int32_t swap = Read(q, C::swap);
         return v.SetPairViewState(synchronize, singleView, overlapping, swap);
     }},
    {Vv::StartSection::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::StartSection;
         DataPackVector3 position = Read(q, C::position);
         DataPackVector3 normal = Read(q, C::normal);
         DataPackVector3 axis = Read(q, C::rotateAxis);
         return v.StartSection(position, normal, axis);
     }},
    {Vv::SetSectionState::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::SetSectionState;
         int32_t manipulator = Read(q, C::showManipulator);
         int32_t plane = Read(q, C::showSectionPlane);
         int32_t cap = Read(q, C::showCap);
         int32_t line = Read(q, C::showIntersectionLine);
         int32_t specifyCapColor = Read(q, C::specifyCapColor);
         Color capColor = Read(q, C::capColor);
         Color lineColor = Read(q, C::intersectionLineColor);
         int32_t lineWeight = Read(q, C::intersectionLineWeight);
         return v.SetSectionState(manipulator, plane, cap, line, specifyCapColor, capColor, lineColor, lineWeight);
     }},
    {Vv::EndSection::name, [](V& v, const DataPack&, DataPack&) { return v.EndSection(); }},
    {Vv::GetSection::name,
     [](V& v, const DataPack&, DataPack& r) {
         using C = Vv::GetSection;
         bool active = false;
         // The vectors start at kOrigin rather than left uninitialised, so every field is set even
         // if the operation skips it.
         DataPackVector3 position = kOrigin, normal = kOrigin, axis = kOrigin;
         int rc = v.GetSection(&active, &position, &normal, &axis);
         if (rc == 0)
         {
             Put(r, C::active.name, active);
             Put(r, C::position.name, position);
             Put(r, C::normal.name, normal);
             Put(r, C::rotateAxis.name, axis);
         }
         return rc;
     }},
    {Vv::ExportPvxData::name,
     [](V& v, const DataPack& q, DataPack&) { return v.ExportPvxData(Read(q, Vv::ExportPvxData::pvxPath)); }},
    {Vv::GetCurrentDataInfo::name,
     [](V& v, const DataPack&, DataPack& r) {
         using C = Vv::GetCurrentDataInfo;
         std::wstring componentName, dataVersion;
         int rc = v.GetCurrentDataInfo(componentName, dataVersion);
         if (rc == 0)
         {
             Put(r, C::componentName.name, componentName);
             Put(r, C::dataVersion.name, dataVersion);
         }
         return rc;
     }},
    {Vv::WriteToPrivateStorage::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::WriteToPrivateStorage;
         std::wstring key = Read(q, C::key);
         std::wstring filePath = Read(q, C::filePath);
         return v.WriteToPrivateStorage(key, filePath);
     }},
    {Vv::ReadFromPrivateStorage::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::ReadFromPrivateStorage;
         std::wstring key = Read(q, C::key);
         std::wstring filePath = Read(q, C::filePath);
         return v.ReadFromPrivateStorage(key, filePath);
     }},
    {Vv::WriteValueToPrivateStorage::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::WriteValueToPrivateStorage;
         std::wstring key = Read(q, C::key);
         std::wstring value = Read(q, C::value);
         return v.WriteValueToPrivateStorage(key, value);
     }},
    {Vv::ReadValueFromPrivateStorage::name,
     [](V& v, const DataPack& q, DataPack& r) {
         using C = Vv::ReadValueFromPrivateStorage;
         std::wstring key = Read(q, C::key);
         std::wstring value;
         int rc = v.ReadValueFromPrivateStorage(key, value);
         if (rc == 0)
             Put(r, C::value.name, value);
         return rc;
     }},
    {Vv::SetProperty::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::SetProperty;
         std::wstring key = Read(q, C::key);
         std::wstring value = Read(q, C::value);
         return v.SetProperty(key, value);
     }},
    {Vv::GetProperty::name,
     [](V& v, const DataPack& q, DataPack& r) {
         using C = Vv::GetProperty;
         std::wstring key = Read(q, C::key);
         std::wstring value;
         int rc = v.GetProperty(key, value);
         if (rc == 0)
             Put(r, C::value.name, value);
         return rc;
     }},
    {Vv::NotifyBeforeChecking::name,
     [](V& v, const DataPack&, DataPack& r) {
         using C = Vv::NotifyBeforeChecking;
         bool stop = false;
         // stop starts false, so a 0 return that leaves it unset replies false.
         int rc = v.NotifyBeforeChecking(&stop);
         if (rc == 0)
             Put(r, C::stop.name, stop);
         return rc;
     }},
    {Vv::NotifyAfterChecking::name, [](V& v, const DataPack&, DataPack&) { return v.NotifyAfterChecking(); }},
    {Vv::NotifyConsoleReady::name, [](V& v, const DataPack&, DataPack&) { return v.NotifyConsoleReady(); }},
    {Vv::NotifyTermination::name, [](V& v, const DataPack&, DataPack&) { return v.NotifyTermination(); }},
    {Vv::NotifyModelLoaded::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::NotifyModelLoaded;
         std::wstring partName = Read(q, C::partName);
         std::wstring partNumber = Read(q, C::partNumber);
         return v.NotifyModelLoaded(partName, partNumber);
     }},
    {Vv::GetViewerType::name,
     [](V& v, const DataPack&, DataPack& r) {
         using C = Vv::GetViewerType;
         std::wstring viewerType;
         int rc = v.GetViewerType(viewerType);
         if (rc == 0)
             Put(r, C::viewerType.name, viewerType);
         return rc;
     }},
    {Vv::GetModelviewProjectionMatrix::name,
     [](V& v, const DataPack&, DataPack& r) {
         using C = Vv::GetModelviewProjectionMatrix;
         DataPackMatrix4 modelView, projection;
         int rc = v.GetModelviewProjectionMatrix(modelView, projection);
         if (rc == 0)
         {
             Put(r, C::modelView.name, modelView);
             Put(r, C::projection.name, projection);
         }
         return rc;
     }},
    {Vv::SetModelviewProjectionMatrix::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::SetModelviewProjectionMatrix;
         DataPackMatrix4 modelView = Read(q, C::modelView);
         DataPackMatrix4 projection = Read(q, C::projection);
         return v.SetModelviewProjectionMatrix(modelView, projection);
     }},
    {Vv::GetShadingState::name,
     [](V& v, const DataPack&, DataPack& r) {
         using C = Vv::GetShadingState;
         // Starts at 0 so an operation that leaves it alone sends no stray value.
         int32_t state = 0;
         int rc = v.GetShadingState(state);
         if (rc == 0)
             Put(r, C::shadingState.name, state);
         return rc;
     }},
    {Vv::SetShadingState::name,
     [](V& v, const DataPack& q, DataPack&) { return v.SetShadingState(Read(q, Vv::SetShadingState::shadingState)); }},
    {Vv::PlayScript::name,
     [](V& v, const DataPack& q, DataPack&) {
         using C = Vv::PlayScript;
         // The script arrives as a blob, and a non-blob value throws a KPCException.
         const DataPackValue& blob = q.Get(C::script.name);
         if (blob.tag != DPK_BLOB)
             throw kpc::KPCException(0, L"");
         // Null data or a non-positive count returns KPC_INVALID_PRECONDITIONS without calling
         // PlayScript.
         if (blob.blob.data == nullptr || blob.blob.count <= 0)
             return static_cast<int>(KPC_INVALID_PRECONDITIONS);
         // The text ends at the first zero byte, or at the blob's end without one.
         const char* bytes = reinterpret_cast<const char*>(blob.blob.data);
         const size_t count = static_cast<size_t>(blob.blob.count);
         const void* zero = std::memchr(bytes, 0, count);
         // Example: the bytes 'a', 'b', 0, 'c', 'd' give length 2, so only "ab" is played. Bytes
         // without a zero are used in full.
         const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : count;
         // The bytes are copied into a std::string of exactly length characters.
         return v.PlayScript(std::string(bytes, length));
     }},
};

} // namespace

int KPCZelkViewerCommandHandler::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, kpc::kKeyCommand);
    // A linear scan where the first matching row wins; a duplicated name would leave later rows
    // unreachable.
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(*this, request, reply);
    // Names not in the table are passed to the graphics viewer base handler.
    return KPCGraphicsViewerCommandHandler::HandleCommand(request, reply);
}

int KPCZelkViewerCommandHandler::AppendHighlightPolylines(const ColorList& colors,
                                                          const std::vector<PointList>& polylines, int32_t width,
                                                          bool zoomable, bool ignoreSection)
{
    // Each polyline needs exactly one colour, and a size mismatch draws nothing.
    if (colors.size() != polylines.size())
        return KPC_INVALID_ARGUMENTS;
    for (size_t i = 0; i < polylines.size(); ++i)
    {
        // Stops at the first failure, and polylines already appended stay appended. Example: if
        // the third of five fails, two are drawn and its code is returned.
        int rc = AppendHighlightPolyline(colors[i], polylines[i], width, zoomable, ignoreSection);
        if (rc != 0)
            return rc;
    }
    return KPC_NO_ERROR;
}

int KPCZelkViewerCommandHandler::PlayScript(const std::string& script)
{
    // A fresh runner per call runs the script against this handler, so script steps reach the same
    // operations as wire commands.
    PlayScriptRunner runner;
    return runner.Run(script, *this);
}
