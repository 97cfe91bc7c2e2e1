// Viewer requests: read the arguments, call the C function once, write its outputs
// into the caller's Arrays and Buffers, return its result.
#include "NodeArgs.h"
#include "NodeFunctions.h"
#include "NodeOutputs.h"

#include <cstring>
#include <functional>
#include <vector>

namespace qknode {

namespace {

// Reads the state alone and calls fn(state).
napi_value StateOnly(napi_env env, napi_callback_info info, int (*fn)(qk_state*))
{
    Args args(env, info);
    qk_state* s = nullptr;
    // Short-circuit order matters: a failed state read returns nullptr before fn is called, so the
    // C function never runs with a null state.
    if (!args.State(0, s))
        return nullptr;
    // The C function's int result is handed back unchanged as a JavaScript number. Errors are not
    // turned into exceptions.
    return Number(env, fn(s));
}

// Shape for entries taking (state, string). The std::string owns the text, so c_str() stays valid
// for the whole call to fn.
napi_value OneString(napi_env env, napi_callback_info info, int (*fn)(qk_state*, const char*))
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::string a;
    // Arguments are read left to right and reading stops at the first failure. A bad state means
    // argument 1 is never converted.
    if (!args.State(0, s) || !args.String(1, a))
        return nullptr;
    return Number(env, fn(s, a.c_str()));
}

// Shape for (state, string, string). The strings are read in argument order, and both are held
// until fn returns.
napi_value TwoStrings(napi_env env, napi_callback_info info, int (*fn)(qk_state*, const char*, const char*))
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::string a, b;
    if (!args.State(0, s) || !args.String(1, a) || !args.String(2, b))
        return nullptr;
    return Number(env, fn(s, a.c_str(), b.c_str()));
}

// Shape for (state, int).
napi_value OneInt(napi_env env, napi_callback_info info, int (*fn)(qk_state*, int))
{
    Args args(env, info);
    qk_state* s = nullptr;
    int a = 0;
    if (!args.State(0, s) || !args.Int(1, a))
        return nullptr;
    return Number(env, fn(s, a));
}

// Turns an empty vector into nullptr. The C function then gets an explicit "absent" instead of
// whatever data() yields for an empty vector.
const double* OrNull(const std::vector<double>& v)
{
    return v.empty() ? nullptr : v.data();
}

const int* OrNull(const std::vector<int>& v)
{
    return v.empty() ? nullptr : v.data();
}

// (path, camera or none, force): loadmodel and loadmodelasync.
napi_value LoadModelWith(napi_env env, napi_callback_info info,
                         int (*fn)(qk_state*, const char*, const double*, int))
{
    // Argument layout is state, path, camera, force. The camera is read as 16 doubles and is
    // optional (the true flag).
    Args args(env, info);
    qk_state* s = nullptr;
    std::string path;
    std::vector<double> camera;
    int force = 0;
    if (!args.State(0, s) || !args.String(1, path) || !args.Doubles(2, camera, 16, true, "camera") ||
        !args.Int(3, force))
        return nullptr;
    // A camera left empty reaches fn as nullptr through OrNull. Otherwise fn gets the 16 doubles.
    return Number(env, fn(s, path.c_str(), OrNull(camera), force));
}

// The camera is an Array: null is refused, an empty one sends no camera.
napi_value SetCameraWith(napi_env env, napi_callback_info info, int (*fn)(qk_state*, const double*))
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::vector<double> camera;
    if (!args.State(0, s))
        return nullptr;
    // Null is turned away here, before Doubles runs with the same optional flag that lets
    // LoadModelWith's camera be absent.
    if (args.IsNull(1)) {
        ThrowError(env, "camera must be an Array");
        return nullptr;
    }
    if (!args.Doubles(1, camera, 16, true, "camera"))
        return nullptr;
    // Only an empty Array reaches this point without values, and OrNull turns it into a null
    // camera pointer.
    return Number(env, fn(s, OrNull(camera)));
}

// Shape for (state, vec3, vec3, vec3). The names n1 to n3 label the arguments in error messages.
napi_value ThreeVectors(napi_env env, napi_callback_info info,
                        int (*fn)(qk_state*, const double*, const double*, const double*), const char* n1,
                        const char* n2, const char* n3)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::vector<double> a, b, c;
    // Each vector is required (optional flag false) and must hold 3 doubles. That is why data() is
    // passed directly rather than through OrNull.
    if (!args.State(0, s) || !args.Doubles(1, a, 3, false, n1) || !args.Doubles(2, b, 3, false, n2) ||
        !args.Doubles(3, c, 3, false, n3))
        return nullptr;
    return Number(env, fn(s, a.data(), b.data(), c.data()));
}

// One int output into element 0 of the caller's Array.
napi_value IntOutput(napi_env env, napi_callback_info info, int (*fn)(qk_state*, int*), const char* what)
{
    Args args(env, info);
    qk_state* s = nullptr;
    napi_value out;
    // The output Array is checked before the C call, so an unusable output never runs the
    // function.
    if (!args.State(0, s) || !args.OutputArray(1, out, what))
        return nullptr;
    // Starts at 0, so 0 is written when the C function leaves the value untouched.
    int value = 0;
    const int rc = fn(s, &value);
    // Room for element 0 is checked again after the call, just before writing. The value is
    // written whatever rc is.
    if (!OutputsStillFit(env, {{out, 1, what}}) || !SetNumber(env, out, 0, value))
        return nullptr;
    return Number(env, rc);
}

// Text output of at most size bytes, into an optional trailing Buffer.
napi_value TextOutput(Args& args, size_t sizeAt, const std::function<int(size_t, char*)>& call)
{
    // sizeAt is the index of the byte count. The optional Buffer sits at sizeAt + 1, and the
    // lambda supplies the C call itself.
    napi_env env = args.Env();
    int64_t size = 0;
    if (!args.Size(sizeAt, size))
        return nullptr;
    // Both null and undefined count as "no Buffer". The C function is then still called and only
    // rc is returned.
    const bool withBuffer = !args.IsNullish(sizeAt + 1);
    // A given Buffer is checked against the requested size before anything is called.
    if (withBuffer && !args.Buffer(sizeAt + 1, size, "value Buffer"))
        return nullptr;
    // The C function writes into this zero-filled scratch memory, owned here, not into the Buffer
    // itself. The scratch has exactly size bytes.
    std::vector<char> scratch(static_cast<size_t>(size), '\0');
    const int rc = call(scratch.size(), scratch.data());
    if (withBuffer) {
        const napi_value buffer = args.At(sizeAt + 1);
        // The Buffer is checked again after the call. Then the scratch text is copied in through
        // WriteText.
        if (!OutputsStillFit(env, {{buffer, scratch.size(), "value Buffer"}}) || !WriteText(env, buffer, scratch))
            return nullptr;
    }
    return Number(env, rc);
}

}  // namespace

napi_value ViewerUnloadModel(napi_env e, napi_callback_info i) { return StateOnly(e, i, qk_viewer_unloadmodel); }
napi_value ViewerEndPairView(napi_env e, napi_callback_info i) { return StateOnly(e, i, qk_viewer_endpairview); }
napi_value ViewerEndPairViewAsync(napi_env e, napi_callback_info i)
{
    return StateOnly(e, i, qk_viewer_endpairviewasync);
}
napi_value ViewerEndSec(napi_env e, napi_callback_info i) { return StateOnly(e, i, qk_viewer_endsec); }
napi_value ViewerNotifyAfterChecking(napi_env e, napi_callback_info i)
{
    return StateOnly(e, i, qk_viewer_notifyafterchecking);
}
napi_value ViewerNotifyReady(napi_env e, napi_callback_info i) { return StateOnly(e, i, qk_viewer_notifyready); }
napi_value ViewerNotifyReadyAsync(napi_env e, napi_callback_info i)
{
    return StateOnly(e, i, qk_viewer_notifyreadyasync);
}
napi_value ViewerNotifyTermination(napi_env e, napi_callback_info i)
{
    return StateOnly(e, i, qk_viewer_notifytermination);
}
napi_value ViewerTerminate(napi_env e, napi_callback_info i) { return StateOnly(e, i, qk_viewer_terminate); }
napi_value ViewerStartHl(napi_env e, napi_callback_info i) { return StateOnly(e, i, qk_viewer_starthl); }
napi_value ViewerEndHl(napi_env e, napi_callback_info i) { return StateOnly(e, i, qk_viewer_endhl); }
napi_value ViewerClearHl(napi_env e, napi_callback_info i) { return StateOnly(e, i, qk_viewer_clearhl); }
napi_value ViewerAroundHl(napi_env e, napi_callback_info i) { return StateOnly(e, i, qk_viewer_aroundhl); }

// JavaScript arguments: state, string.
napi_value ViewerExportPvxData(napi_env e, napi_callback_info i) { return OneString(e, i, qk_viewer_exportpvxdata); }
napi_value ViewerPlayScriptAsync(napi_env e, napi_callback_info i)
{
    return OneString(e, i, qk_viewer_playscriptasync);
}
// JavaScript arguments: state, string, string.
napi_value ViewerNotifyModelLoaded(napi_env e, napi_callback_info i)
{
    return TwoStrings(e, i, qk_viewer_notifymodelloaded);
}
napi_value ViewerStartPairView(napi_env e, napi_callback_info i) { return TwoStrings(e, i, qk_viewer_startpairview); }
napi_value ViewerStartPairViewAsync(napi_env e, napi_callback_info i)
{
    return TwoStrings(e, i, qk_viewer_startpairviewasync);
}
napi_value ViewerWriteToStorage(napi_env e, napi_callback_info i) { return TwoStrings(e, i, qk_viewer_writetostorage); }
napi_value ViewerReadFromStorage(napi_env e, napi_callback_info i)
{
    return TwoStrings(e, i, qk_viewer_readfromstorage);
}
napi_value ViewerSetToStorage(napi_env e, napi_callback_info i) { return TwoStrings(e, i, qk_viewer_settostorage); }
napi_value ViewerSetProperty(napi_env e, napi_callback_info i) { return TwoStrings(e, i, qk_viewer_setproperty); }
// JavaScript arguments: state, int.
napi_value ViewerShowWindow(napi_env e, napi_callback_info i) { return OneInt(e, i, qk_viewer_showwindow); }
napi_value ViewerSetShadingState(napi_env e, napi_callback_info i) { return OneInt(e, i, qk_viewer_setshadingstate); }

// Four ints are read from arguments 1 to 4 and passed to the C function in the same order.
napi_value ViewerSetPairViewState(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    int a = 0, b = 0, c = 0, d = 0;
    if (!args.State(0, s) || !args.Int(1, a) || !args.Int(2, b) || !args.Int(3, c) || !args.Int(4, d))
        return nullptr;
    return Number(env, qk_viewer_setpairviewstate(s, a, b, c, d));
}

// JavaScript arguments: state, path, camera or null, force.
napi_value ViewerLoadModel(napi_env e, napi_callback_info i) { return LoadModelWith(e, i, qk_viewer_loadmodel); }
napi_value ViewerLoadModelAsync(napi_env e, napi_callback_info i)
{
    return LoadModelWith(e, i, qk_viewer_loadmodelasync);
}
// JavaScript arguments: state, camera Array (may be empty, never null).
napi_value ViewerSetCamera(napi_env e, napi_callback_info i) { return SetCameraWith(e, i, qk_viewer_setcamera); }
napi_value ViewerSetCameraAsync(napi_env e, napi_callback_info i)
{
    return SetCameraWith(e, i, qk_viewer_setcameraasync);
}

// Elements 0 to 15 of each matrix, each a Number as it stands (no ToNumber). Any
// object serves; only an Array says how many numbers it holds.
napi_value ViewerSetModelViewProj(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    if (!args.State(0, s))
        return nullptr;
    // Two 16-element matrices, zero-filled before any element is read.
    double m[2][16] = {};
    const char* names[2] = {"model-view matrix", "projection matrix"};
    for (int k = 0; k < 2; ++k) {
        // Loop pass k reads argument k + 1: the model-view matrix is argument 1 and the projection
        // matrix is argument 2.
        napi_value list = args.At(static_cast<size_t>(k) + 1);
        napi_valuetype type = napi_undefined;
        bool isArray = false;
        if (napi_typeof(env, list, &type) != napi_ok || napi_is_array(env, list, &isArray) != napi_ok) {
            ThrowLastError(env);
            return nullptr;
        }
        // null, functions and primitives all fail here, since napi_typeof reports them as
        // something other than napi_object.
        if (type != napi_object) {
            ThrowTypeError(env, std::string(names[k]) + " must be an Array of 16 numbers");
            return nullptr;
        }
        // Non-Array objects keep the assumed length 16. Their elements are then read directly, and
        // a missing one fails as undefined.
        uint32_t length = 16;
        if (isArray && !args.ArrayLength(list, length))
            return nullptr;
        // An Array of 15 gets a RangeError. An Array of 20 passes, and elements 16 to 19 are
        // ignored.
        if (length < 16) {
            ThrowRangeError(env, std::string(names[k]) + " needs 16 numbers");
            return nullptr;
        }
        for (uint32_t j = 0; j < 16; ++j) {
            napi_value e;
            // napi_get_value_double accepts only Numbers. An element such as "1" or undefined
            // fails, and ThrowLastError reports it.
            if (napi_get_element(env, list, j, &e) != napi_ok || napi_get_value_double(env, e, &m[k][j]) != napi_ok) {
                ThrowLastError(env);
                return nullptr;
            }
        }
    }
    return Number(env, qk_viewer_setmodelviewproj(s, m[0], m[1]));
}

// JavaScript arguments: state, three 3-number Arrays (position, direction, up).
napi_value ViewerSetViewDir(napi_env e, napi_callback_info i)
{
    return ThreeVectors(e, i, qk_viewer_setviewdir, "view position", "view direction", "view up");
}
// JavaScript arguments: state, three 3-number Arrays (position, normal, rotation axis).
napi_value ViewerStartSec(napi_env e, napi_callback_info i)
{
    return ThreeVectors(e, i, qk_viewer_startsec, "position", "normal", "rotation axis");
}

napi_value ViewerSetSecState(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    int flags[5] = {};
    std::vector<int> cap, line;
    int weight = 0;
    if (!args.State(0, s))
        return nullptr;
    // flags[k] comes from argument k + 1, so arguments 1 to 5 are read. CoercedInt is used here,
    // unlike the plain Int for the weight.
    for (size_t k = 0; k < 5; ++k)
        if (!args.CoercedInt(k + 1, flags[k]))
            return nullptr;
    // Both colours are optional 3-int Arrays. Absent colours become nullptr through OrNull at the
    // call.
    if (!args.Ints(6, cap, 3, true, "cap colour") || !args.Ints(7, line, 3, true, "intersection line colour") ||
        !args.Int(8, weight))
        return nullptr;
    return Number(env, qk_viewer_setsecstate(s, flags[0], flags[1], flags[2], flags[3], flags[4], OrNull(cap),
                                             OrNull(line), weight));
}

// The camera Array is an output only: its elements are never read.
napi_value ViewerCaptView(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::string path;
    int width = 0, height = 0;
    uint32_t length = 0;
    // Only null opts out. Undefined or any other value still goes through ArrayLength.
    const bool withCamera = !args.IsNull(2);
    if (!args.State(0, s) || !args.String(1, path) || (withCamera && !args.ArrayLength(args.At(2), length)))
        return nullptr;
    // Length 0 (an empty Array, or null) means no camera. Lengths 1 to 15 are refused, and 16 or
    // more is accepted.
    if (length > 0 && length < 16) {
        ThrowRangeError(env, "camera needs room for 16 numbers");
        return nullptr;
    }
    if (!args.Int(3, width) || !args.Int(4, height))
        return nullptr;
    // The C function gets a buffer of the Array's full length, for example 20 doubles for a
    // 20-element Array. Length 0 gives nullptr.
    std::vector<double> camera(length, 0.0);
    const int rc = qk_viewer_captview(s, path.c_str(), camera.empty() ? nullptr : camera.data(), width, height);
    // The Array is re-checked after the call, before any element is written.
    if (withCamera && !OutputsStillFit(env, {{args.At(2), length, "camera"}}))
        return nullptr;
    // Every element is overwritten. With length 20 and rc 0, elements 0 to 15 get the camera and
    // 16 to 19 get 0. With a nonzero rc, all 20 get 0.
    for (uint32_t k = 0; k < length; ++k)
        if (!SetNumber(env, args.At(2), k, rc == 0 && k < 16 ? camera[k] : 0.0))
            return nullptr;
    return Number(env, rc);
}

napi_value ViewerCaptViewAsync(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::string path;
    std::vector<double> camera;
    int width = 0, height = 0;
    // Unlike ViewerCaptView, the camera here is an input: 16 numbers or none, and nothing is
    // written back.
    if (!args.State(0, s) || !args.String(1, path) || !args.Doubles(2, camera, 16, true, "camera") ||
        !args.Int(3, width) || !args.Int(4, height))
        return nullptr;
    return Number(env, qk_viewer_captviewasync(s, path.c_str(), camera.empty() ? nullptr : camera.data(), width,
                                               height));
}

// Returns rc and writes the loaded flag into element 0 of argument 1.
napi_value ViewerIsModelLoaded(napi_env e, napi_callback_info i)
{
    return IntOutput(e, i, qk_viewer_ismodelloaded, "loaded");
}
napi_value ViewerNotifyBeforeChecking(napi_env e, napi_callback_info i)
{
    return IntOutput(e, i, qk_viewer_notifybeforechecking, "stop");
}
napi_value ViewerGetShadingState(napi_env e, napi_callback_info i)
{
    return IntOutput(e, i, qk_viewer_getshadingstate, "shading state");
}

napi_value ViewerGetModelViewProj(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    napi_value mv, pr;
    // Both output Arrays are validated before the call, so a bad second Array stops the C function
    // from running.
    if (!args.State(0, s) || !args.OutputArray(1, mv, "model-view matrix") ||
        !args.OutputArray(2, pr, "projection matrix"))
        return nullptr;
    // Zero-filled, so zeros are written for anything the C function leaves unset.
    double m[16] = {}, p[16] = {};
    const int rc = qk_viewer_getmodelviewproj(s, m, p);
    // Both Arrays are re-checked before the first write, so neither is partly filled when the
    // other no longer fits.
    if (!OutputsStillFit(env, {{mv, 16, "model-view matrix"}, {pr, 16, "projection matrix"}}))
        return nullptr;
    for (uint32_t k = 0; k < 16; ++k)
        if (!SetNumber(env, mv, k, m[k]))
            return nullptr;
    for (uint32_t k = 0; k < 16; ++k)
        if (!SetNumber(env, pr, k, p[k]))
            return nullptr;
    return Number(env, rc);
}

napi_value ViewerGetSec(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    napi_value active, pos, normal, axis;
    // Four output Arrays are expected: active (1 element) and position, normal and rotation axis
    // (3 each).
    if (!args.State(0, s) || !args.OutputArray(1, active, "active") || !args.OutputArray(2, pos, "position") ||
        !args.OutputArray(3, normal, "normal") || !args.OutputArray(4, axis, "rotation axis"))
        return nullptr;
    int on = 0;
    double p[3] = {}, n[3] = {}, a[3] = {};
    const int rc = qk_viewer_getsec(s, &on, p, n, a);
    // All four fits are confirmed before any element is written.
    if (!OutputsStillFit(env, {{active, 1, "active"}, {pos, 3, "position"}, {normal, 3, "normal"},
                               {axis, 3, "rotation axis"}}))
        return nullptr;
    if (!SetNumber(env, active, 0, on))
        return nullptr;
    // Index k of all three vectors is written in one pass, and the loop stops at the first failed
    // write.
    for (uint32_t k = 0; k < 3; ++k)
        if (!SetNumber(env, pos, k, p[k]) || !SetNumber(env, normal, k, n[k]) || !SetNumber(env, axis, k, a[k]))
            return nullptr;
    return Number(env, rc);
}

napi_value ViewerGetDataInfo(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    int64_t size = 0;
    const char* names[2] = {"component name Buffer", "data version Buffer"};
    // Both Buffers are required and both are checked against the single size argument.
    if (!args.State(0, s) || !args.Size(1, size) || !args.Buffer(2, size, names[0]) || !args.Buffer(3, size, names[1]))
        return nullptr;
    std::vector<char> a(static_cast<size_t>(size), '\0'), b(static_cast<size_t>(size), '\0');
    // Only a.size() is passed. The C function gets one capacity for both texts, and b was
    // allocated to match it.
    const int rc = qk_viewer_getdatainfo(s, a.size(), a.data(), b.data());
    const napi_value name = args.At(2), version = args.At(3);
    if (!OutputsStillFit(env, {{name, a.size(), names[0]}, {version, b.size(), names[1]}}) ||
        !WriteText(env, name, a) || !WriteText(env, version, b))
        return nullptr;
    return Number(env, rc);
}

napi_value ViewerGetFromStorage(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::string key;
    if (!args.State(0, s) || !args.String(1, key))
        return nullptr;
    // Arguments are state, key, size, optional Buffer. Capturing by reference is fine because
    // TextOutput calls the lambda before this frame returns.
    return TextOutput(args, 2, [&](size_t size, char* out) {
        return qk_viewer_getfromstorage(s, key.c_str(), size, out);
    });
}

napi_value ViewerGetProperty(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::string key;
    if (!args.State(0, s) || !args.String(1, key))
        return nullptr;
    // Same layout as ViewerGetFromStorage: state, key, size, optional Buffer.
    return TextOutput(args, 2,
                      [&](size_t size, char* out) { return qk_viewer_getproperty(s, key.c_str(), size, out); });
}

napi_value ViewerGetViewerType(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    if (!args.State(0, s))
        return nullptr;
    // No key here, so the size is argument 1 and the optional Buffer is argument 2.
    return TextOutput(args, 1, [&](size_t size, char* out) { return qk_viewer_getviewertype(s, size, out); });
}

}  // namespace qknode
