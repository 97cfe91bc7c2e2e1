// Viewer requests of the C interface: argument checks and conversions, one
// sender call (or a busy retry), and the mapping to the interface's results.
#include "qk_request_.h"

#include <cstring>
#include <new>

using namespace qk::request_detail;

namespace {

// Result for a text output that does not fit its caller buffer; TextOut and qk_viewer_getdatainfo
// return it only after the viewer's answer has mapped to 0.
constexpr int kTextTooLong = 3;
// How long a busy viewer is left alone before the same request goes again.
constexpr DWORD kBusyRetryMs = 500;

// Null until qk::SetBusyWaitForTests sets it; while null, WaitWhileBusy pauses with Sleep for
// kBusyRetryMs instead.
qk::BusyWait g_busyWait = nullptr;

// The pause taken between two sends of the same request in SendRetrying.
void WaitWhileBusy()
{
    if (g_busyWait)
        g_busyWait();
    else
        Sleep(kBusyRetryMs);
}

// Sends again while the viewer answers busy; the link is tested before every
// send, so a link lost in between ends the call as down (false).
template <class Send>
bool SendRetrying(qk_state& s, const Send& send, int& answer)
{
    // No retry count bounds this loop: it ends only when the link is down or the viewer gives an
    // answer other than busy.
    for (;;) {
        if (!LinkUp(s))
            return false;
        // answer is overwritten on each pass, so on true it holds the first non-busy answer; on
        // false the callers return kLinkDown and never read it.
        answer = send();
        if (answer != KPC_I_AM_BUSY_CALL_ME_LATER)
            return true;
        WaitWhileBusy();
    }
}

// The output needs room for three doubles, filled as x, y, z; a null output takes nothing.
void PutVector(const DataPackVector3& v, double* out)
{
    if (out) {
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    }
}

void PutMatrix(const DataPackMatrix4& m, double* out)
{
    // Copies sizeof(m.m) bytes, so the caller's array must hold as many doubles as m.m does; a
    // null output is skipped.
    if (out)
        std::memcpy(out, m.m, sizeof(m.m));
}

// Copies a text output (already UTF-8) with its NUL; false when it does not fit
// (the buffer then holds the empty string). A null buffer takes nothing and fits.
// Nothing here allocates, so outputs are never left half written.
bool PutText(const std::string& text, size_t size, char* buffer) noexcept
{
    if (!buffer)
        return true;
    // Strictly less than size leaves room for the NUL: "abc" (3 bytes) fits size 4 but not size 3.
    // A non-null buffer with size 0 never fits, even for an empty text.
    if (text.size() < size) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return true;
    }
    // With size 0 the buffer is not touched at all.
    if (size >= 1)
        buffer[0] = '\0';
    return false;
}

// Requests that send again while the viewer is busy.
template <class Send>
int Retrying(qk_state* state, const Send& send)
{
    return Request(state, [&](qk_state& s) {
        int answer = 0;
        // The inner lambda binds the viewer of the state Request hands over, so each resend goes
        // through s.viewer.
        if (!SendRetrying(s, [&] { return send(*s.viewer); }, answer))
            return kLinkDown;
        return MapAnswer(answer);
    });
}

// Requests that read one text value into a caller buffer.
template <class Send>
int TextOut(qk_state* state, size_t size, char* buffer, const Send& send)
{
    // Unlike Retrying, the send goes once; a busy answer is mapped like any other.
    return Request(state, [&](qk_state& s) {
        std::wstring value;
        const int rc = MapAnswer(send(*s.viewer, value));
        // Any non-zero result returns before the buffer is touched, so it keeps what the caller
        // had in it.
        if (rc != 0)
            return rc;
        // The size check is made on UTF-8 bytes, not wide characters: one wide character outside
        // ASCII takes two or more bytes, so a value of 3 such characters can need more than size
        // 4.
        const std::string text = ToUtf8FromWide(value);
        return PutText(text, size, buffer) ? 0 : kTextTooLong;
    });
}

} // namespace

// Passing nullptr restores the Sleep of kBusyRetryMs.
void qk::SetBusyWaitForTests(BusyWait wait)
{
    g_busyWait = wait;
}

extern "C" {

// ---- Requests without arguments ----

int qk_viewer_starthl(qk_state* state)
{
    // The requests down to qk_viewer_notifyreadyasync each name one viewer method without
    // arguments and go through Simple, not the busy retry.
    return Simple(state, [](qk_viewer_& v) { return v.StartAppendHighlight(); });
}

int qk_viewer_endhl(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.EndAppendHighlight(); });
}

int qk_viewer_clearhl(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.ClearHighlight(); });
}

int qk_viewer_aroundhl(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.DisplayOnlyAroundHighlighted(); });
}

int qk_viewer_endsec(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.EndSection(); });
}

int qk_viewer_unloadmodel(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.ClearDocument(); });
}

int qk_viewer_terminate(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.Terminate(); });
}

int qk_viewer_notifyafterchecking(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.NotifyAfterChecking(); });
}

int qk_viewer_notifyready(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.NotifyConsoleReady(); });
}

int qk_viewer_notifytermination(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.NotifyTermination(); });
}

int qk_viewer_notifyreadyasync(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.NotifyConsoleReadyAsync(); });
}

// ---- Requests with values ----

int qk_viewer_zoomtohl(qk_state* state, double magnification)
{
    return Simple(state, [&](qk_viewer_& v) { return v.ZoomToHighlighted(magnification); });
}

int qk_viewer_showwindow(qk_state* state, int visible)
{
    // Any non-zero visible shows the window; only 0 hides it.
    return Simple(state, [&](qk_viewer_& v) { return v.SetWindowVisibility(visible != 0); });
}

int qk_viewer_setshadingstate(qk_state* state, int shadingState)
{
    return Simple(state, [&](qk_viewer_& v) { return v.SetShadingState(shadingState); });
}

int qk_viewer_setpairviewstate(qk_state* state, int synchronize, int singleView, int overlapping,
                               int swapLeftAndRight)
{
    return Simple(state, [&](qk_viewer_& v) {
        return v.SetPairViewState(synchronize, singleView, overlapping, swapLeftAndRight);
    });
}

int qk_viewer_setviewdir(qk_state* state, const double* viewPos, const double* viewDir, const double* viewUp)
{
    return Simple(state, [&](qk_viewer_& v) {
        // The three vectors are converted in the order the viewer method takes them: position,
        // direction, up.
        return v.SetViewDirection(VectorOf(viewPos), VectorOf(viewDir), VectorOf(viewUp));
    });
}

int qk_viewer_startsec(qk_state* state, const double* position, const double* normal, const double* rotateAxis)
{
    return Simple(state, [&](qk_viewer_& v) {
        return v.StartSection(VectorOf(position), VectorOf(normal), VectorOf(rotateAxis));
    });
}

int qk_viewer_setsecstate(qk_state* state, int showManipulator, int showSectionPlane, int showCap,
                          int showIntersectionLine, int specifyCapColor, const int* capColor,
                          const int* intersectionLineColor, int intersectionLineWeight)
{
    return Simple(state, [&](qk_viewer_& v) {
        // A colour left out travels as an empty list.
        const Color cap = capColor ? ColorOf(capColor) : Color();
        // Each colour is tested on its own, so a cap colour can be given without a line colour and
        // the reverse.
        const Color line = intersectionLineColor ? ColorOf(intersectionLineColor) : Color();
        return v.SetSectionState(showManipulator, showSectionPlane, showCap, showIntersectionLine, specifyCapColor,
                                 cap, line, intersectionLineWeight);
    });
}

int qk_viewer_setmodelviewproj(qk_state* state, const double* modelView, const double* projection)
{
    return Simple(state, [&](qk_viewer_& v) {
        return v.SetModelviewProjectionMatrix(MatrixOf(modelView), MatrixOf(projection));
    });
}

int qk_viewer_exportpvxdata(qk_state* state, const char* pvxPath)
{
    // Text turns each char argument into the wide string the viewer methods take.
    return Simple(state, [&](qk_viewer_& v) { return v.ExportPvxData(Text(pvxPath)); });
}

int qk_viewer_writetostorage(qk_state* state, const char* key, const char* filePath)
{
    return Simple(state, [&](qk_viewer_& v) { return v.WriteToPrivateStorage(Text(key), Text(filePath)); });
}

int qk_viewer_readfromstorage(qk_state* state, const char* key, const char* filePath)
{
    return Simple(state, [&](qk_viewer_& v) { return v.ReadFromPrivateStorage(Text(key), Text(filePath)); });
}

int qk_viewer_settostorage(qk_state* state, const char* key, const char* value)
{
    return Simple(state, [&](qk_viewer_& v) { return v.WriteValueToPrivateStorage(Text(key), Text(value)); });
}

int qk_viewer_setproperty(qk_state* state, const char* key, const char* value)
{
    return Simple(state, [&](qk_viewer_& v) { return v.SetProperty(Text(key), Text(value)); });
}

int qk_viewer_notifymodelloaded(qk_state* state, const char* partName, const char* partNumber)
{
    return Simple(state, [&](qk_viewer_& v) { return v.NotifyModelLoaded(Text(partName), Text(partNumber)); });
}

int qk_viewer_playscriptasync(qk_state* state, const char* script)
{
    return Simple(state, [&](qk_viewer_& v) {
        // A null script is rejected before any send.
        if (!script)
            throw BadArgument();
        // The script's bytes pass unconverted.
        return v.PlayScriptAsync(std::string(script));
    });
}

// ---- Requests with outputs ----

int qk_viewer_ismodelloaded(qk_state* state, int* loaded)
{
    return Request(state, [&](qk_state& s) {
        bool value = false;
        // The loaded flag is filled only when the answer maps to 0; a null loaded still sends the
        // request and returns its result.
        const int rc = MapAnswer(s.viewer->IsModelLoaded(&value));
        if (rc == 0 && loaded)
            *loaded = value ? 1 : 0;
        return rc;
    });
}

int qk_viewer_notifybeforechecking(qk_state* state, int* stop)
{
    return Request(state, [&](qk_state& s) {
        bool value = false;
        // As in qk_viewer_ismodelloaded, stop is written only on 0 and only as 1 or 0.
        const int rc = MapAnswer(s.viewer->NotifyBeforeChecking(&value));
        if (rc == 0 && stop)
            *stop = value ? 1 : 0;
        return rc;
    });
}

int qk_viewer_getshadingstate(qk_state* state, int* shadingState)
{
    return Request(state, [&](qk_state& s) {
        int32_t value = 0;
        // The value is written back only on success, so a failed request leaves the caller's int
        // as it was.
        const int rc = MapAnswer(s.viewer->GetShadingState(value));
        if (rc == 0 && shadingState)
            *shadingState = value;
        return rc;
    });
}

int qk_viewer_getmodelviewproj(qk_state* state, double* modelView, double* projection)
{
    return Request(state, [&](qk_state& s) {
        DataPackMatrix4 mv, proj;
        const int rc = MapAnswer(s.viewer->GetModelviewProjectionMatrix(mv, proj));
        // Either matrix output may be null on its own; PutMatrix skips it.
        if (rc == 0) {
            PutMatrix(mv, modelView);
            PutMatrix(proj, projection);
        }
        return rc;
    });
}

int qk_viewer_getsec(qk_state* state, int* active, double* position, double* normal, double* rotateAxis)
{
    return Request(state, [&](qk_state& s) {
        // An output left out is not asked of the reply.
        bool act = false;
        DataPackVector3 pos, nor, axis;
        const int rc = MapAnswer(s.viewer->GetSection(active ? &act : nullptr, position ? &pos : nullptr,
                                                      normal ? &nor : nullptr, rotateAxis ? &axis : nullptr));
        if (rc == 0) {
            // An output given as null was asked for with nullptr, so its local stays unused and
            // PutVector skips it.
            if (active)
                *active = act ? 1 : 0;
            PutVector(pos, position);
            PutVector(nor, normal);
            PutVector(axis, rotateAxis);
        }
        return rc;
    });
}

int qk_viewer_getdatainfo(qk_state* state, size_t size, char* componentName, char* dataVersion)
{
    return Request(state, [&](qk_state& s) {
        std::wstring component, version;
        const int rc = MapAnswer(s.viewer->GetCurrentDataInfo(component, version));
        if (rc != 0)
            return rc;
        const std::string text1 = ToUtf8FromWide(component), text2 = ToUtf8FromWide(version);
        // Both copies run even when the first fails, so the second buffer is still filled; both
        // share one size. With size 8, a component of 8 bytes leaves componentName empty and
        // returns kTextTooLong while a shorter version is still written.
        const bool fits1 = PutText(text1, size, componentName);
        const bool fits2 = PutText(text2, size, dataVersion);
        return fits1 && fits2 ? 0 : kTextTooLong;
    });
}

int qk_viewer_getfromstorage(qk_state* state, const char* key, size_t size, char* value)
{
    // The key is converted inside the send lambda, once per request.
    return TextOut(state, size, value,
                   [&](qk_viewer_& v, std::wstring& out) { return v.ReadValueFromPrivateStorage(Text(key), out); });
}

int qk_viewer_getproperty(qk_state* state, const char* key, size_t size, char* value)
{
    return TextOut(state, size, value,
                   [&](qk_viewer_& v, std::wstring& out) { return v.GetProperty(Text(key), out); });
}

int qk_viewer_getviewertype(qk_state* state, size_t size, char* viewerType)
{
    return TextOut(state, size, viewerType, [&](qk_viewer_& v, std::wstring& out) { return v.GetViewerType(out); });
}

// ---- Synchronous (retrying) and asynchronous forms ----

int qk_viewer_setcamera(qk_state* state, const double* camera)
{
    // The synchronous camera request sends again while the viewer is busy; its asynchronous form
    // below sends once through Simple.
    return Retrying(state, [&](qk_viewer_& v) { return v.SetCamera(MatrixOf(camera)); });
}

int qk_viewer_setcameraasync(qk_state* state, const double* camera)
{
    return Simple(state, [&](qk_viewer_& v) { return v.SetCameraAsync(MatrixOf(camera)); });
}

int qk_viewer_loadmodel(qk_state* state, const char* pvxPath, const double* camera, int force)
{
    return Request(state, [&](qk_state& s) {
        // The path and matrix are converted once, outside the retry lambda, so every resend
        // carries the same values.
        const std::wstring path = Text(pvxPath);
        const DataPackMatrix4 m = MatrixOf(camera);
        int answer = 0;
        // The matrix goes only when camera is non-null; otherwise the viewer receives nullptr. Any
        // non-zero force becomes true.
        if (!SendRetrying(s, [&] { return s.viewer->LoadModel(path, camera ? &m : nullptr, force != 0); }, answer))
            return kLinkDown;
        return MapAnswer(answer);
    });
}

int qk_viewer_loadmodelasync(qk_state* state, const char* pvxPath, const double* camera, int force)
{
    return Simple(state, [&](qk_viewer_& v) {
        const DataPackMatrix4 m = MatrixOf(camera);
        return v.LoadModelAsync(Text(pvxPath), camera ? &m : nullptr, force != 0);
    });
}

int qk_viewer_startpairview(qk_state* state, const char* applicationName2nd, const char* pvxPath2nd)
{
    return Request(state, [&](qk_state& s) {
        // Both texts are converted once before the retry loop, not on each resend.
        const std::wstring app = Text(applicationName2nd);
        const std::wstring path = Text(pvxPath2nd);
        int answer = 0;
        if (!SendRetrying(s, [&] { return s.viewer->StartPairView(app, path); }, answer))
            return kLinkDown;
        return MapAnswer(answer);
    });
}

int qk_viewer_startpairviewasync(qk_state* state, const char* applicationName2nd, const char* pvxPath2nd)
{
    return Simple(state,
                  [&](qk_viewer_& v) { return v.StartPairViewAsync(Text(applicationName2nd), Text(pvxPath2nd)); });
}

int qk_viewer_endpairview(qk_state* state)
{
    // EndPairView takes no arguments, so the lambda captures nothing.
    return Retrying(state, [](qk_viewer_& v) { return v.EndPairView(); });
}

int qk_viewer_endpairviewasync(qk_state* state)
{
    return Simple(state, [](qk_viewer_& v) { return v.EndPairViewAsync(); });
}

int qk_viewer_captview(qk_state* state, const char* imgPath, double* camera, int width, int height)
{
    return Request(state, [&](qk_state& s) {
        const std::wstring path = Text(imgPath);
        // m is both the camera sent and the camera read back; it is passed only when camera is
        // non-null.
        DataPackMatrix4 m = MatrixOf(camera);
        int answer = 0;
        // A busy reply has no "Camera", which the sender answers as missing
        // (-9997): against this viewer side the loop ends after one send.
        if (!SendRetrying(s, [&] { return s.viewer->CaptureView(path, camera ? &m : nullptr, width, height); },
                          answer))
            return kLinkDown;
        const int rc = MapAnswer(answer);
        // The caller's camera is overwritten only on success; PutMatrix skips a null camera.
        if (rc == 0)
            PutMatrix(m, camera);
        return rc;
    });
}

int qk_viewer_captviewasync(qk_state* state, const char* imgPath, double* camera, int width, int height)
{
    return Simple(state, [&](qk_viewer_& v) {
        // The asynchronous capture does not copy m back into camera.
        DataPackMatrix4 m = MatrixOf(camera);
        return v.CaptureViewAsync(Text(imgPath), &m, width, height);
    });
}

} // extern "C"
