// A stand-in for the viewer: serves every viewer command with the library's
// viewer-side dispatcher, prints one line per command and keeps enough state
// (model, camera, section, storage, properties) for its answers to make sense.
// After a model load it tells the console it is ready; on "Terminate" it says
// goodbye and leaves. Options, the requests it sends and the commands it
// refuses: kUsage below (zelk_viewer_standin --help).
#include "DemoSupport.h"
#include "KPCCommandProcessor.h"
#include "KPCZelkConsoleCommandProxy.h"
#include "KPCZelkViewerCommandHandler.h"

#include <cstdio>
#include <map>

using demo::Call;
using demo::Say;

namespace {

// Printed unchanged by --help; the refusal codes, reasons and unprompted requests it lists
// describe the handlers and main below, so a change to a handler's answer or to main's sending
// needs the matching change here.
constexpr const char* kUsage = R"usage(zelk_viewer_standin: a stand-in for the viewer "ZelkViewer". A console
("ZelkConsole") on this desktop finds it; it prints one line per command it
receives ("viewer  <- Name(arguments)") and keeps a model, camera, section,
storage and properties so that its answers make sense.

Usage: zelk_viewer_standin.exe [options]
  --seconds N              leave after N seconds without "Terminate" (default 60)
  --busy-once 1            answer the first "LoadModel" -999 (busy, call me later)
  --ask-export 1           after each model load, also ask "ExportCheckResults"
  --leave-on-disconnect 1  leave when the console drops the link
  --pipes                  listen on a named pipe instead of answering discovery
  --help                   print this and leave

Requests it sends the console by itself, and no others (so no other console
callback, such as NotifyWarning or SyncCamera, ever runs against it):
  NotifyReady         after each "LoadModel" that loads a model, once answered
  ExportCheckResults  right after that NotifyReady, with --ask-export 1
  NotifyTermination   after "Terminate", before it leaves

Commands it refuses; the line "viewer     refused => <code>: <why>" says why:
  901  a command that needs a model while none is loaded: Highlight,
       StartAppendHighlight and the AppendHighlight commands,
       RemoveHighlightElements, DisplayOnlyAroundHighlighted, ZoomToHighlighted,
       ZoomToModel, SetCamera, SetViewDirection, SetVisibleElements,
       CaptureView, AppendModel, StartPairView, StartSection, ExportPvxData,
       GetCurrentDataInfo, Get- and SetModelviewProjectionMatrix;
       EndAppendHighlight without StartAppendHighlight; SetSectionState and
       EndSection without a section; SetPairViewState and EndPairView without
       a pair view
  900  arguments it cannot use: a colour of other than 3 or 4 numbers, no
       element identifiers, too few points (polyline 2, polygon 3), colours or
       texts not one per point, a polygon index out of range, a radius or
       magnification not above 0, an empty path or key, a negative capture
       size, a zero section normal, a key with nothing stored, a file it cannot
       read or write, a negative shading state
  -999 the first "LoadModel" with --busy-once 1
Every other command is answered 0. "PlayScript" runs the script's commands
against these same answers.

Exit code: 0 after "Terminate" (or when the console left, with
--leave-on-disconnect 1); 1 the console's replies could not be read; 2 the link
could not be opened; 3 no "Terminate" came in time.
)usage";

// Reasons printed by Refuse after "refused => code:"; shared by several handlers so that the same
// refusal reads the same everywhere.
constexpr const char* kNoModel = "no model is loaded";
constexpr const char* kBadColor = "a colour needs 3 or 4 numbers";
constexpr const char* kNoIds = "no element identifiers";
constexpr const char* kEmptyKey = "an empty key";
constexpr const char* kEmptyPath = "an empty path";
constexpr const char* kNothingStored = "nothing is stored under the key";
constexpr const char* kNoSection = "no section is active";
constexpr const char* kNoPairView = "no pair view is running";
constexpr const char* kFewPolylinePoints = "a polyline needs 2 points or more";

// The viewer's channel to the console. Both reply paths, the asynchronous NotifyReady callback and
// Guarded synchronous calls, set malformed when the library throws kpc::KPCException on a reply,
// and main's loop and exit code are driven by that flag.
class ConsoleProxy : public KPCZelkConsoleCommandProxy
{
public:
    std::wstring GetAppId() override { return demo::kConsoleId; }
    // Never cleared once set; main disconnects and returns 1 when it finds it after its loop.
    bool malformed = false;   // the console answered something the library cannot read

    // Runs when the reply to NotifyReadyAsync arrives, outside any Guarded call, so it catches the
    // library's exception itself and only raises the flag that ends main's loop.
    void OnNotifyReadyAsyncFinished(const DataPack& reply, void*) override
    {
        try
        {
            Say("viewer:  NotifyReady answered => %d", reply.Get(L"$HandlerReturnCode").GetInt32());
        }
        catch (const kpc::KPCException& e)
        {
            malformed = true;
            Say("viewer:  NotifyReady answered with a malformed reply (kpc::KPCException code %d)", e.code);
        }
    }

    // Runs one call to the console; a reply the library cannot read is thrown
    // to the caller, reported here as a failed step.
    template <class F>
    bool Guarded(const char* call, F&& send)
    {
        try
        {
            send();
            return true;
        }
        catch (const kpc::KPCException& e)
        {
            // Setting the flag here rather than returning alone lets main's loop stop on its next
            // check even when the caller ignores the false result.
            malformed = true;
            Say("viewer  -> %s FAILED: malformed reply (kpc::KPCException code %d)", call, e.code);
            return false;
        }
    }
};

// Answers every viewer command the dispatcher hands it: each override first prints the call
// through Got, then checks state and returns a KPC code. m_model gates most commands through
// NeedModel, Unload drops everything tied to a model, and terminated and readyPending are read by
// main's loop, which does the sending to the console.
class StandinViewer : public KPCZelkViewerCommandHandler
{
public:
    // Set only by Terminate; main's loop ends on it and then sends NotifyTermination.
    bool terminated = false;
    // Set by LoadModel instead of calling the console from inside the handler, so the ready notice
    // follows LoadModel's reply; main clears it and sends NotifyReadyAsync.
    bool readyPending = false;   // a load finished: the console is told from the message loop
    // Cleared by the first LoadModel that sees it, so only that one call is answered busy and a
    // retry goes through.
    bool busyOnce = false;       // answer the next load "call me later" once
    std::wstring GetAppId() override { return demo::kViewerId; }

    // ---- Common commands ----
    int ClearDocument() override
    {
        // Answered 0 and unloaded even when no model is loaded.
        Got(Call("ClearDocument"));
        Unload();
        return KPC_NO_ERROR;
    }
    int SetWindowVisibility(bool visible) override { return Got(Call("SetWindowVisibility", visible)); }
    int Terminate() override
    {
        Got(Call("Terminate"));
        terminated = true;
        return KPC_NO_ERROR;
    }
    int SetNotificationMessage(const std::wstring& message) override
    {
        return Got(Call("SetNotificationMessage", message));
    }

    // ---- Graphics-viewer commands ----
    int Highlight(const std::list<std::wstring>& ids) override
    {
        // Only the model check decides; the identifiers are neither checked nor counted.
        Got(Call("Highlight", ids));
        return NeedModel();
    }
    int ClearHighlight() override
    {
        Got(Call("ClearHighlight"));
        // No model check: with no model this still answers 0.
        m_highlighted = 0;
        return KPC_NO_ERROR;
    }
    int SetCamera(const DataPackMatrix4& camera) override
    {
        Got(Call("SetCamera", camera));
        // NeedModel returns a non-zero code when no model is loaded; the camera is stored only
        // after it passes.
        if (int rc = NeedModel())
            return rc;
        m_camera = camera;
        return KPC_NO_ERROR;
    }

    // ---- Highlights ----
    int StartAppendHighlight() override
    {
        Got(Call("StartAppendHighlight"));
        m_batch = true;
        return NeedModel();
    }
    int EndAppendHighlight() override
    {
        Got(Call("EndAppendHighlight"));
        // Refused only when no StartAppendHighlight came since the last EndAppendHighlight.
        if (!m_batch)
            return Refuse(KPC_INVALID_PRECONDITIONS, "no StartAppendHighlight before it");
        m_batch = false;
        // The printed total counts every highlight since the last ClearHighlight or unload, not
        // only this batch's.
        Say("viewer:    (%d highlights shown)", m_highlighted);
        return KPC_NO_ERROR;
    }
    int AppendHighlightElements(const Color& color, const StringList& elemIds, bool contour, bool zoomable,
                                const DataPackMatrix4* arrangement) override
    {
        Got(Call("AppendHighlightElements", color, elemIds, contour, zoomable, arrangement));
        // The colour is checked before the list, so a 2-number colour with an empty list reports
        // the colour; on success the count grows by the number of identifiers.
        return Highlighted(elemIds.size(), !IsColor(color) ? kBadColor : elemIds.empty() ? kNoIds : nullptr);
    }
    int AppendHighlightRefElements(const StringList& elemIds, bool zoomable) override
    {
        Got(Call("AppendHighlightRefElements", elemIds, zoomable));
        // No colour to check here; only an empty list is refused.
        return Highlighted(elemIds.size(), elemIds.empty() ? kNoIds : nullptr);
    }
    int RemoveHighlightElements(const StringList& elemIds, const DataPackMatrix4* arrangement) override
    {
        Got(Call("RemoveHighlightElements", elemIds, arrangement));
        return NeedModel();
    }
    int AppendHighlightArrow(const Color& color, const DataPackVector3& start, const DataPackVector3& end,
                             bool doubleHeaded, bool reverseHead, double headLength, bool zoomable) override
    {
        Got(Call("AppendHighlightArrow", color, start, end, doubleHeaded, reverseHead, headLength, zoomable));
        // An arrow counts as one highlight; its vector and head arguments are not checked.
        return Highlighted(1, ColorRefusal(color));
    }
    int AppendHighlightCircle(const Color& color, const DataPackVector3& center, const DataPackVector3& normal,
                              double radius, bool zoomable) override
    {
        Got(Call("AppendHighlightCircle", color, center, normal, radius, zoomable));
        // The radius is checked before the colour: radius 0 with a 2-number colour reports the
        // radius.
        return Highlighted(1, radius > 0 ? ColorRefusal(color) : "the radius is not above 0");
    }
    int AppendHighlightText(const Color& color, const DataPackVector3& position, const std::wstring& text,
                            double width, double height, bool zoomable) override
    {
        Got(Call("AppendHighlightText", color, position, text, width, height, zoomable));
        return Highlighted(1, ColorRefusal(color));
    }
    int AppendHighlightPoints(const ColorList& colors, const PointList& points, const StringList& texts,
                              bool zoomable) override
    {
        Got(Call("AppendHighlightPoints", colors, points, texts, zoomable));
        // One colour per point; texts are optional, else one per point.
        const char* refusal = colors.size() != points.size()                        ? "not one colour per point"
                              : !texts.empty() && texts.size() != points.size() ? "not one text per point"
                                                                                : nullptr;
        // Example: 4 points, 4 colours and no texts add 4; 4 points, 4 colours and 2 texts are
        // refused; no points, no colours and no texts add 0 and answer 0 when a model is loaded.
        return Highlighted(points.size(), refusal);
    }
    int AppendHighlightPolyline(const Color& color, const PointList& points, int32_t width, bool zoomable,
                                bool ignoreSection) override
    {
        Got(Call("AppendHighlightPolyline", color, points, width, zoomable, ignoreSection));
        // Fewer than 2 points is reported before a bad colour.
        return Highlighted(1, points.size() < 2 ? kFewPolylinePoints : ColorRefusal(color));
    }
    // One line for the whole call: a line per polyline costs more than the highlight itself.
    int AppendHighlightPolylines(const ColorList& colors, const std::vector<PointList>& polylines, int32_t width,
                                 bool zoomable, bool ignoreSection) override
    {
        Got(Call("AppendHighlightPolylines", colors, polylines, width, zoomable, ignoreSection));
        // The lengths are compared before any polyline is looked at.
        if (colors.size() != polylines.size())
            return Refuse(KPC_INVALID_ARGUMENTS, "not one colour per polyline");
        // Polylines are taken in order and each good one is counted before the next is checked;
        // with three polylines where the second has 1 point, the count grows by 1 and the call is
        // refused.
        for (size_t i = 0; i < polylines.size(); ++i)
            if (int rc = Highlighted(1, polylines[i].size() < 2 ? kFewPolylinePoints : ColorRefusal(colors[i])))
                return rc;
        return KPC_NO_ERROR;
    }
    int AppendHighlightPolygon(const ColorList& colors, const PointList& points, const PointList& normals,
                               const std::vector<int32_t>& pointIndices, const StringList& texts, bool zoomable,
                               const DataPackMatrix4* arrangement) override
    {
        Got(Call("AppendHighlightPolygon", colors, points, normals, pointIndices, texts, zoomable, arrangement));
        // Every index must lie in [0, point count); an empty index list passes. Colours, normals
        // and texts are not checked.
        bool indicesOk = true;
        for (int32_t i : pointIndices)
            indicesOk = indicesOk && i >= 0 && static_cast<size_t>(i) < points.size();
        // The point count is checked before the indices: 2 points with an index of 5 report too
        // few points. Example: 4 points and index 4 is out of range.
        return Highlighted(1, points.size() < 3 ? "a polygon needs 3 points or more"
                              : indicesOk       ? nullptr
                                                : "a point index out of range");
    }
    // Answers 0 without a model check.
    int ClearHighlightNonElements() override { return Got(Call("ClearHighlightNonElements")); }
    int DisplayOnlyAroundHighlighted() override
    {
        Got(Call("DisplayOnlyAroundHighlighted"));
        return NeedModel();
    }
    int ZoomToHighlighted(double magnification) override
    {
        Got(Call("ZoomToHighlighted", magnification));
        // The magnification is checked first, so 0 with no model loaded reports the magnification
        // rather than the missing model.
        return magnification > 0 ? NeedModel() : Refuse(KPC_INVALID_ARGUMENTS, "the magnification is not above 0");
    }
    int ZoomToModel(double magnification) override
    {
        Got(Call("ZoomToModel", magnification));
        return magnification > 0 ? NeedModel() : Refuse(KPC_INVALID_ARGUMENTS, "the magnification is not above 0");
    }
    int SetViewDirection(const DataPackVector3& viewPos, const DataPackVector3& viewDir,
                         const DataPackVector3& viewUp) override
    {
        Got(Call("SetViewDirection", viewPos, viewDir, viewUp));
        return NeedModel();
    }
    int SetVisibleElements(const StringList& elemIds, bool visible) override
    {
        Got(Call("SetVisibleElements", elemIds, visible));
        return NeedModel();
    }
    int CaptureView(const std::wstring& imgPath, DataPackMatrix4* camera, int32_t width, int32_t height) override
    {
        Got(Call("CaptureView", imgPath, width, height));
        if (int rc = NeedModel())
            return rc;
        // Only negative sizes are refused; a width or height of 0 is accepted.
        if (imgPath.empty() || width < 0 || height < 0)
            return Refuse(KPC_INVALID_ARGUMENTS, "an empty image path or a negative size");
        // No image is drawn here; the answer is the camera it would be taken from.
        if (camera)
            *camera = m_camera;
        return KPC_NO_ERROR;
    }

    // ---- Models ----
    int IsModelLoaded(bool* loaded) override
    {
        Got(Call("IsModelLoaded"));
        // Answers 0 in every case; the answer itself is whether m_model is non-empty.
        if (loaded)
            *loaded = !m_model.empty();
        return KPC_NO_ERROR;
    }
    int LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force) override
    {
        Got(Call("LoadModel", pvxPath, camera, force));
        // Checked before the path, so even an empty path gets the busy answer once.
        if (busyOnce) {
            busyOnce = false;
            Say("viewer     (busy, answering -999: call me later)");
            return KPC_I_AM_BUSY_CALL_ME_LATER;
        }
        if (pvxPath.empty())
            return Refuse(KPC_INVALID_ARGUMENTS, kEmptyPath);
        // The same path without force answers 0 with no unload and no readyPending, so the console
        // gets no second NotifyReady; with force the model is reloaded and announced again.
        if (pvxPath == m_model && !force)
            return KPC_NO_ERROR;   // already shown
        // Drops the previous model's section, pair view and highlight count before the new path is
        // taken.
        Unload();
        m_model = pvxPath;
        // With no camera given, the stored camera becomes a default-constructed matrix.
        m_camera = camera ? *camera : DataPackMatrix4();
        readyPending = true;
        return KPC_NO_ERROR;
    }
    int AppendModel(const std::wstring& pvxPath) override
    {
        Got(Call("AppendModel", pvxPath));
        if (int rc = NeedModel())
            return rc;
        // The appended path is only checked for emptiness; m_model keeps naming the first model.
        return pvxPath.empty() ? Refuse(KPC_INVALID_ARGUMENTS, kEmptyPath) : KPC_NO_ERROR;
    }
    int StartPairView(const std::wstring& applicationName2nd, const std::wstring& pvxPath2nd) override
    {
        Got(Call("StartPairView", applicationName2nd, pvxPath2nd));
        if (int rc = NeedModel())
            return rc;
        // Cleared by EndPairView or an unload; a second StartPairView answers 0 as well.
        m_pairView = true;
        return KPC_NO_ERROR;
    }
    int EndPairView() override
    {
        Got(Call("EndPairView"));
        if (!m_pairView)
            return Refuse(KPC_INVALID_PRECONDITIONS, kNoPairView);
        m_pairView = false;
        return KPC_NO_ERROR;
    }
    int SetPairViewState(int32_t synchronize, int32_t singleView, int32_t overlapping,
                         int32_t swapLeftAndRightLocation) override
    {
        Got(Call("SetPairViewState", synchronize, singleView, overlapping, swapLeftAndRightLocation));
        return m_pairView ? KPC_NO_ERROR : Refuse(KPC_INVALID_PRECONDITIONS, kNoPairView);
    }

    // ---- Sections ----
    int StartSection(const DataPackVector3& position, const DataPackVector3& normal,
                     const DataPackVector3& rotateAxis) override
    {
        Got(Call("StartSection", position, normal, rotateAxis));
        if (int rc = NeedModel())
            return rc;
        // An exact zero test: only a normal with all three components 0 is refused, and the normal
        // is stored as given.
        if (normal.x == 0 && normal.y == 0 && normal.z == 0)
            return Refuse(KPC_INVALID_ARGUMENTS, "the normal is zero");
        // Stored only after both checks pass, so a refused StartSection leaves the previous values
        // in place.
        m_section = true;
        m_sectionPosition = position;
        m_sectionNormal = normal;
        m_sectionAxis = rotateAxis;
        return KPC_NO_ERROR;
    }
    int SetSectionState(int32_t showManipulator, int32_t showSectionPlane, int32_t showCap,
                        int32_t showIntersectionLine, int32_t specifyCapColor, const Color& capColor,
                        const Color& intersectionLineColor, int32_t intersectionLineWeight) override
    {
        Got(Call("SetSectionState", showManipulator, showSectionPlane, showCap, showIntersectionLine,
                 specifyCapColor, capColor, intersectionLineColor, intersectionLineWeight));
        // The settings are printed but not stored; only whether a section is active decides the
        // answer.
        return m_section ? KPC_NO_ERROR : Refuse(KPC_INVALID_PRECONDITIONS, kNoSection);
    }
    int EndSection() override
    {
        Got(Call("EndSection"));
        if (!m_section)
            return Refuse(KPC_INVALID_PRECONDITIONS, kNoSection);
        // Position, normal and axis stay stored; GetSection still returns them with active set to
        // false.
        m_section = false;
        return KPC_NO_ERROR;
    }
    int GetSection(bool* active, DataPackVector3* position, DataPackVector3* normal,
                   DataPackVector3* rotateAxis) override
    {
        // No model check; before any StartSection it returns position 0,0,0 and normal 0,0,1.
        Got(Call("GetSection"));
        if (active)
            *active = m_section;
        if (position)
            *position = m_sectionPosition;
        if (normal)
            *normal = m_sectionNormal;
        if (rotateAxis)
            *rotateAxis = m_sectionAxis;
        return KPC_NO_ERROR;
    }

    // ---- Data, storage and properties ----
    int ExportPvxData(const std::wstring& pvxPath) override
    {
        Got(Call("ExportPvxData", pvxPath));
        if (int rc = NeedModel())
            return rc;
        return pvxPath.empty() ? Refuse(KPC_INVALID_ARGUMENTS, kEmptyPath) : KPC_NO_ERROR;
    }
    int GetCurrentDataInfo(std::wstring& componentName, std::wstring& dataVersion) override
    {
        Got(Call("GetCurrentDataInfo"));
        if (int rc = NeedModel())
            return rc;
        // The component is the model file's name without folder and extension.
        componentName = m_model.substr(m_model.find_last_of(L"\\/") + 1);
        componentName = componentName.substr(0, componentName.find_last_of(L'.'));
        dataVersion = L"1.0";
        return KPC_NO_ERROR;
    }
    int WriteToPrivateStorage(const std::wstring& key, const std::wstring& filePath) override
    {
        Got(Call("WriteToPrivateStorage", key, filePath));
        // The key is checked before the file is read; a key that is already stored is overwritten.
        std::string bytes;
        if (key.empty())
            return Refuse(KPC_INVALID_ARGUMENTS, kEmptyKey);
        // The file's whole content is held in memory under the key, not its path.
        if (!LoadBytes(filePath, bytes))
            return Refuse(KPC_INVALID_ARGUMENTS, "the file cannot be read");
        m_files[key] = bytes;
        return KPC_NO_ERROR;
    }
    int ReadFromPrivateStorage(const std::wstring& key, const std::wstring& filePath) override
    {
        Got(Call("ReadFromPrivateStorage", key, filePath));
        auto it = m_files.find(key);
        // An empty key is never stored, because the writes refuse it, so it simply finds nothing
        // here.
        if (it == m_files.end())
            return Refuse(KPC_INVALID_ARGUMENTS, kNothingStored);
        return SaveBytes(filePath, it->second) ? KPC_NO_ERROR
                                               : Refuse(KPC_INVALID_ARGUMENTS, "the file cannot be written");
    }
    int WriteValueToPrivateStorage(const std::wstring& key, const std::wstring& value) override
    {
        Got(Call("WriteValueToPrivateStorage", key, value));
        if (key.empty())
            return Refuse(KPC_INVALID_ARGUMENTS, kEmptyKey);
        // Values live in their own map, apart from stored files and properties, so the same key
        // can hold all three.
        m_values[key] = value;
        return KPC_NO_ERROR;
    }
    int ReadValueFromPrivateStorage(const std::wstring& key, std::wstring& value) override
    {
        Got(Call("ReadValueFromPrivateStorage", key));
        // An unknown key is refused and value is left untouched.
        return Lookup(m_values, key, value);
    }
    int SetProperty(const std::wstring& key, const std::wstring& value) override
    {
        Got(Call("SetProperty", key, value));
        if (key.empty())
            return Refuse(KPC_INVALID_ARGUMENTS, kEmptyKey);
        // Replaces any earlier value under the same key.
        m_properties[key] = value;
        return KPC_NO_ERROR;
    }
    int GetProperty(const std::wstring& key, std::wstring& value) override
    {
        Got(Call("GetProperty", key));
        return Lookup(m_properties, key, value);
    }

    // ---- Notices from the console ----
    int NotifyBeforeChecking(bool* stop) override
    {
        Got(Call("NotifyBeforeChecking"));
        if (stop)
            *stop = false;   // nothing here needs the check held back
        return KPC_NO_ERROR;
    }
    int NotifyAfterChecking() override { return Got(Call("NotifyAfterChecking")); }
    int NotifyConsoleReady() override { return Got(Call("NotifyConsoleReady")); }
    int NotifyTermination() override { return Got(Call("NotifyTermination")); }
    int NotifyModelLoaded(const std::wstring& partName, const std::wstring& partNumber) override
    {
        return Got(Call("NotifyModelLoaded", partName, partNumber));
    }

    // ---- View state ----
    int GetViewerType(std::wstring& viewerType) override
    {
        Got(Call("GetViewerType"));
        // A fixed name; GetViewerType has no state to consult.
        viewerType = L"ZelkViewer stand-in";
        return KPC_NO_ERROR;
    }
    int GetModelviewProjectionMatrix(DataPackMatrix4& modelView, DataPackMatrix4& projection) override
    {
        Got(Call("GetModelviewProjectionMatrix"));
        // Both outputs are written before the model check, so a refused call still hands back the
        // stored matrices.
        modelView = m_camera;
        projection = m_projection;
        return NeedModel();
    }
    int SetModelviewProjectionMatrix(const DataPackMatrix4& modelView, const DataPackMatrix4& projection) override
    {
        Got(Call("SetModelviewProjectionMatrix", modelView, projection));
        if (int rc = NeedModel())
            return rc;
        m_camera = modelView;
        m_projection = projection;
        return KPC_NO_ERROR;
    }
    int GetShadingState(int32_t& shadingState) override
    {
        Got(Call("GetShadingState"));
        // Starts at 1 and changes only through SetShadingState.
        shadingState = m_shading;
        return KPC_NO_ERROR;
    }
    int SetShadingState(int32_t shadingState) override
    {
        Got(Call("SetShadingState", shadingState));
        // Only negatives are refused; 0 is accepted. The console's session 2 relies on this
        // refusal for its -1.
        if (shadingState < 0)
            return Refuse(KPC_INVALID_ARGUMENTS, "a negative shading state");
        m_shading = shadingState;
        return KPC_NO_ERROR;
    }
    int PlayScript(const std::string& script) override
    {
        // Only the script's size is printed; each command the script runs prints its own line
        // through its override.
        Got(Call("PlayScript", std::to_string(script.size()) + " bytes"));
        // The library's script player runs the script against this viewer's operations.
        const int rc = KPCZelkViewerCommandHandler::PlayScript(script);
        Say("viewer     (script done => %d)", rc);
        return rc;
    }

private:
    // Prints the command as received; answers 0 for commands that need nothing else.
    int Got(const std::string& call)
    {
        // Always answers 0, so one-line handlers return its result directly and the others ignore
        // it.
        Say("viewer  <- %s", call.c_str());
        return KPC_NO_ERROR;
    }
    // Prints why a command is refused; answers its code.
    static int Refuse(int code, const char* why)
    {
        // Static so the static helpers such as Lookup can refuse too; the code passes through
        // unchanged.
        Say("viewer     refused => %d: %s", code, why);
        return code;
    }
    // The single model check behind every command the usage text lists under 901.
    int NeedModel() const { return m_model.empty() ? Refuse(KPC_INVALID_PRECONDITIONS, kNoModel) : KPC_NO_ERROR; }
    // A colour is accepted with exactly 3 or 4 numbers; their values are not checked.
    static bool IsColor(const Color& c) { return c.size() == 3 || c.size() == 4; }
    static const char* ColorRefusal(const Color& c) { return IsColor(c) ? nullptr : kBadColor; }
    // A highlight of count items, shown unless a model is missing or refusal names what is wrong.
    int Highlighted(size_t count, const char* refusal)
    {
        // The model check comes before the caller's refusal, so with no model every highlight
        // reports the missing model. The count grows only on success: Highlighted(4, nullptr) with
        // a model adds 4.
        if (int rc = NeedModel())
            return rc;
        if (refusal)
            return Refuse(KPC_INVALID_ARGUMENTS, refusal);
        m_highlighted += static_cast<int>(count);
        return KPC_NO_ERROR;
    }
    void Unload()
    {
        // Only state tied to the model is cleared; camera, projection, storage, properties and
        // shading survive an unload.
        m_model.clear();
        m_section = false;
        m_pairView = false;
        m_highlighted = 0;
    }
    static int Lookup(const std::map<std::wstring, std::wstring>& map, const std::wstring& key, std::wstring& value)
    {
        auto it = map.find(key);
        if (it == map.end())
            return Refuse(KPC_INVALID_ARGUMENTS, kNothingStored);
        value = it->second;
        return KPC_NO_ERROR;
    }
    static bool LoadBytes(const std::wstring& path, std::string& bytes)
    {
        // _wfopen takes the wide path as given; the file is read in 4096-byte chunks until fread
        // returns 0.
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (!f)
            return false;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, n);
        // ferror separates a read error from the end of the file; an empty file gives empty bytes
        // and true.
        const bool ok = !std::ferror(f);
        std::fclose(f);
        return ok;
    }
    static bool SaveBytes(const std::wstring& path, const std::string& bytes)
    {
        FILE* f = _wfopen(path.c_str(), L"wb");
        if (!f)
            return false;
        // The fclose result is included, so a failure when the data is flushed on close also
        // counts as failure; the file is closed even after a short write.
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = std::fclose(f) == 0 && ok;
        return ok;
    }

    // Empty means no model is loaded; every NeedModel check reads this.
    std::wstring m_model;
    // Written by LoadModel, SetCamera and SetModelviewProjectionMatrix; handed out by CaptureView
    // and GetModelviewProjectionMatrix.
    DataPackMatrix4 m_camera;
    DataPackMatrix4 m_projection;
    bool m_batch = false;
    // Grows with each accepted highlight; reset by ClearHighlight and Unload.
    int m_highlighted = 0;
    bool m_pairView = false;
    bool m_section = false;
    // Returned by GetSection until the first accepted StartSection.
    DataPackVector3 m_sectionPosition{0, 0, 0, true};
    DataPackVector3 m_sectionNormal{0, 0, 1, true};
    DataPackVector3 m_sectionAxis{0, 0, 0, true};
    std::map<std::wstring, std::wstring> m_values;
    // Whole file contents by key, as read by WriteToPrivateStorage.
    std::map<std::wstring, std::string> m_files;
    std::map<std::wstring, std::wstring> m_properties;
    int32_t m_shading = 1;
};

} // namespace

int main(int argc, char** argv)
{
    // Handled before anything else, so --help opens no link.
    if (demo::HasOption(argc, argv, "--help"))
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const int seconds = demo::IntOption(argc, argv, "--seconds", 60);
    const bool askExport = demo::IntOption(argc, argv, "--ask-export", 0) != 0;
    const bool leaveOnDisconnect = demo::IntOption(argc, argv, "--leave-on-disconnect", 0) != 0;
    auto* viewer = new StandinViewer;
    viewer->busyOnce = demo::IntOption(argc, argv, "--busy-once", 0) != 0;
    auto* console = new ConsoleProxy;
    // This side answers as the viewer and calls the console through the proxy; neither object is
    // deleted in the shown code.
    demo::Link link(viewer, console, "viewer");
    // --pipes: the named-pipe transport, listening for the console's dial.
    const bool pipes = demo::HasOption(argc, argv, "--pipes");
    // A failure here ends with 2, the code the usage text gives for a link that could not be
    // opened.
    if (!link.Initialize(pipes, false, nullptr))
    {
        Say("viewer: could not open the link window");
        return 2;
    }
    // The console reaches the viewer through this window; it stands for the viewer's main window here.
    auto* processor = dynamic_cast<KPCCommandProcessor*>(link.GetCommandProcessor());
    // Cut to 32 bits for NotifyReadyAsync's int32 parameter; 0 when the processor is not a
    // KPCCommandProcessor.
    const int32_t hwnd = static_cast<int32_t>(reinterpret_cast<intptr_t>(processor ? processor->GetHwnd() : nullptr));
    Say("viewer: ZelkViewer stand-in waiting for ZelkConsole %s(up to %d s)", pipes ? "on its pipe listener " : "",
        seconds);

    // GetTickCount wraps; the signed difference below still works across the wrap. Example:
    // deadline 0x100 and now 0xFFFFFF00 give 0x200, so there is time left.
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    bool wasUp = false;
    // wasUp latches once the link has been connected, so the not-yet-connected start never counts
    // as the console leaving; without --leave-on-disconnect this is always false.
    const auto leaving = [&] {
        wasUp = wasUp || link.connected;
        return leaveOnDisconnect && wasUp && !link.connected;
    };
    while (!viewer->terminated && !leaving() && !console->malformed)
    {
        const DWORD now = GetTickCount();
        if (static_cast<LONG>(deadline - now) <= 0)
            break;
        // readyPending in the predicate wakes the loop so that the notice goes out as soon as the
        // load has been answered.
        PumpMessagesUntil(
            [&] { return viewer->terminated || viewer->readyPending || leaving() || console->malformed; },
            deadline - now);
        // Sent from the loop, after the load's reply, as a model finishing loading would.
        if (viewer->readyPending && !viewer->terminated)
        {
            // Cleared before sending, so each load that sets it sends one notice.
            viewer->readyPending = false;
            // The printed value is the send call's own result; the console's answer arrives later
            // in OnNotifyReadyAsyncFinished.
            Say("viewer  -> NotifyReady async (hwnd 0x%x) => %d", static_cast<unsigned>(hwnd),
                console->NotifyReadyAsync(hwnd));
            if (askExport)
            {
                // A reply the library cannot read sets malformed, and the loop stops at its next
                // check.
                console->Guarded("ExportCheckResults", [&] {
                    std::wstring dataVersion, timestamp;
                    const int rc = console->ExportCheckResults(L"C:\\checks\\result.tmv", dataVersion, timestamp);
                    Say("viewer  -> ExportCheckResults => %d, DataVersion %s, Timestamp %s", rc,
                        demo::Text(dataVersion).c_str(), demo::Text(timestamp).c_str());
                });
            }
        }
    }
    // Checked first, so a malformed reply gives 1 even when Terminate also arrived or the console
    // left.
    if (console->malformed)
    {
        Say("viewer: the console's replies are malformed, disconnecting and leaving");
        link.Disconnect();
        return 1;
    }
    if (leaving())
    {
        Say("viewer: the console left, leaving too");
        // Leaves with 0 without calling Disconnect, since the console has already dropped the
        // link.
        return 0;
    }
    if (!viewer->terminated)
    {
        Say("viewer: no Terminate within %d s, leaving", seconds);
        // The deadline passed with no Terminate, no disconnect and no malformed reply.
        return 3;
    }
    // Sent only after Terminate; if the reply cannot be read, the link is dropped and the exit
    // code is 1.
    if (!console->Guarded("NotifyTermination",
                          [&] { Say("viewer  -> NotifyTermination => %d", console->NotifyTermination()); }))
    {
        link.Disconnect();
        return 1;
    }
    return 0;   // the link says goodbye to the console as it is destroyed
}
