/*
 * Connects the C library's callbacks to JavaScript functions that are stored per state and per
 * callback name. Each setter creates a thread-safe function (and, for console callbacks, a strong
 * reference too), records them with StoreCallback, then installs an extern "C" trampoline whose
 * name is the callback name plus "Impl". Completion and connection trampolines copy their
 * arguments into a closure and queue it through QueueCall, so JavaScript runs it later. Console
 * trampolines call the function at once through RunNow: its Number result, and any array or Buffer
 * outputs it filled, become the C return value and outputs. Connection trampolines also keep the
 * link flag current through SetLinkUp.
 */
#include "NodeCallbacks.h"

#include "NodeArgs.h"
#include "NodeRegistry.h"
#include "qk_console_.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qknode {

namespace {

// A console callback that cannot be delivered (no function, a function already
// released, an exception still pending, or an environment that can no longer run
// JavaScript) declines its call: the viewer is told -900.
int NotDelivered()
{
    qk::DeclineConsoleCallback();
    return KPC_NOT_IMPLEMENT;
}

// The answer when the JavaScript callback threw.
constexpr int kCallbackThrew = 1;
// The size of each C text output filled by the export callback and of each Buffer handed to
// JavaScript for it; CopyBack keeps at most one byte less, leaving room for the terminator.
constexpr size_t kExportBufferSize = 1024;

// Derives the registry key from a trampoline's name by dropping its last four characters:
// "QkConnOnConnectedImpl" becomes "QkConnOnConnected", which is the #Name string the setter macros
// store. A name shorter than four characters is kept whole.
std::string CallbackName(const char* implName)
{
    const size_t n = std::strlen(implName);
    return std::string(implName, n >= 4 ? n - 4 : n);   // without "Impl"
}

// Calls a queued callback with undefined as its receiver; its return value and the call's status
// are both ignored.
void CallWith(napi_env env, napi_value fn, std::initializer_list<napi_value> args)
{
    napi_value undefined;
    napi_get_undefined(env, &undefined);
    std::vector<napi_value> argv(args);
    napi_call_function(env, undefined, fn, argv.size(), argv.data(), nullptr);
}

// Every queued trampoline goes through here, so the name it passes must be its own function name
// for the lookup to match.
void Queue(qk_state* state, const char* implName, CallItem item)
{
    QueueCall(state, CallbackName(implName).c_str(), std::move(item));
}

// An exception that a console callback left pending is raised by the function of
// this module that was retrieving messages when it returns. With none below (the
// messages were served by other native code, such as a message pump of another
// addon), nothing would raise it until some later, unrelated call: it becomes an
// uncaught exception at once instead.
void SurfacePending(napi_env env)
{
    bool pending = false;
    // Inside a call of this module, the exception is left pending for that call to raise when it
    // returns; otherwise only an exception that is really pending is taken.
    if (InsideModuleCall() || napi_is_exception_pending(env, &pending) != napi_ok || !pending)
        return;
    napi_value error;
    // Clearing first and then reporting turns the pending exception into an uncaught one for Node
    // to handle now.
    if (napi_get_and_clear_last_exception(env, &error) == napi_ok)
        napi_fatal_exception(env, error);
}

using ArgsBuilder = std::function<bool(napi_env env, std::vector<napi_value>& argv)>;
using OutputReader = std::function<void(napi_env env)>;

// Calls the console callback now, on this (the JavaScript) thread, inside a handle
// scope of its own. An exception it throws surfaces from the request of this module
// that was retrieving messages (see SurfacePending).
int RunNow(qk_state* state, const char* implName, const ArgsBuilder& build, const OutputReader& readOutputs = nullptr)
{
    napi_env env = nullptr;
    napi_ref fnRef = nullptr;
    // Without a stored reference for this state and name (no setter has run, or it ran as a queued
    // callback) the call is declined.
    if (!FindSyncCallback(state, CallbackName(implName).c_str(), env, fnRef))
        return NotDelivered();
    bool pending = false;
    // Calling JavaScript while an exception is already pending would fail, so the console is
    // declined instead.
    if (napi_is_exception_pending(env, &pending) != napi_ok || pending)
        return NotDelivered();
    // Every value made for this call (arguments, result, output arrays) belongs to this scope and
    // is freed when it closes.
    napi_handle_scope scope;
    if (napi_open_handle_scope(env, &scope) != napi_ok)
        return NotDelivered();
    bool delivered = false;
    int result = 0;
    napi_value fn = nullptr, undefined = nullptr, returned = nullptr;
    std::vector<napi_value> argv;
    if (napi_get_reference_value(env, fnRef, &fn) == napi_ok && fn != nullptr &&
        napi_get_undefined(env, &undefined) == napi_ok && build(env, argv)) {
        // A failed call counts as delivered only when it left an exception pending, i.e. the
        // callback threw; the console then gets 1. A failure with nothing pending is declined like
        // the others.
        if (napi_call_function(env, undefined, fn, argv.size(), argv.data(), &returned) != napi_ok) {
            napi_is_exception_pending(env, &pending);
            delivered = pending;
            result = kCallbackThrew;
        } else {
            delivered = true;
            // Outputs are read before the result, while the arrays and Buffers the builder made
            // are still valid in this scope.
            if (readOutputs)
                readOutputs(env);
            int32_t value = 0;
            if (napi_get_value_int32(env, returned, &value) != napi_ok) {
                ThrowLastError(env);   // a result that is not a Number reads as 0
                value = 0;
            }
            result = value;
        }
    }
    // Runs before the scope closes, so an exception raised by ThrowLastError above or by the
    // callback is surfaced from this call when no module call is underway.
    SurfacePending(env);
    napi_close_handle_scope(env, scope);
    // When building arguments or looking up the function failed, delivered stays false and the
    // console is declined.
    return delivered ? result : NotDelivered();
}

// Always creates an array of length 16, but sets only as many elements as the copy holds: 16 for a
// camera, none when the C pointer was null.
bool MakeCamera(napi_env env, const std::vector<double>& camera, napi_value& out)
{
    if (napi_create_array_with_length(env, 16, &out) != napi_ok)
        return false;
    for (size_t i = 0; i < camera.size(); ++i) {
        napi_value n;
        if (napi_create_double(env, camera[i], &n) != napi_ok ||
            napi_set_element(env, out, static_cast<uint32_t>(i), n) != napi_ok)
            return false;
    }
    return true;
}

// Copies exactly 16 doubles when the pointer is non-null; a null camera gives an empty vector.
std::vector<double> CopyCamera(const double* camera)
{
    return camera ? std::vector<double>(camera, camera + 16) : std::vector<double>();
}

bool MakeString(napi_env env, const std::string& s, napi_value& out)
{
    return napi_create_string_utf8(env, s.data(), s.size(), &out) == napi_ok;
}

// A null C string becomes "", so the JavaScript side always receives a String.
std::string Copy(const char* text)
{
    return text ? std::string(text) : std::string();
}

// ---- Trampolines: the C callbacks, named after their callback with "Impl" ----

// The two connection trampolines are installed with every state (see WatchLink):
// they also tell the registry whether the link is up.
extern "C" void QkConnOnConnectedImpl(qk_state* state)
{
    // The link is marked up before the queued call is made, so the registry reflects it from the
    // moment the C library reports it, whenever JavaScript later runs the call.
    SetLinkUp(state, true);
    Queue(state, "QkConnOnConnectedImpl", [](napi_env env, napi_value fn) { CallWith(env, fn, {}); });
}

// Queued before the link counts as down: the state holds the loop until the call has run.
extern "C" void QkConnOnDisconnectedImpl(qk_state* state)
{
    Queue(state, "QkConnOnDisconnectedImpl", [](napi_env env, napi_value fn) { CallWith(env, fn, {}); });
    SetLinkUp(state, false);
}

extern "C" void QkViewerOnModelLoadedAsyncImpl(qk_state* state, int code, int busy)
{
    // code and busy are captured by value because the closure runs after this trampoline has
    // returned.
    Queue(state, "QkViewerOnModelLoadedAsyncImpl",
          [code, busy](napi_env env, napi_value fn) { CallWith(env, fn, {Number(env, code), Number(env, busy)}); });
}

extern "C" void QkViewerOnStartPairViewAsyncFinishedImpl(qk_state* state)
{
    Queue(state, "QkViewerOnStartPairViewAsyncFinishedImpl",
          [](napi_env env, napi_value fn) { CallWith(env, fn, {}); });
}

extern "C" void QkViewerOnEndPairViewAsyncFinishedImpl(qk_state* state)
{
    Queue(state, "QkViewerOnEndPairViewAsyncFinishedImpl", [](napi_env env, napi_value fn) { CallWith(env, fn, {}); });
}

extern "C" void QkViewerOnPlayScriptFinishedImpl(qk_state* state)
{
    Queue(state, "QkViewerOnPlayScriptFinishedImpl", [](napi_env env, napi_value fn) { CallWith(env, fn, {}); });
}

extern "C" void QkViewerOnCaptViewAsyncFinishedImpl(qk_state* state)
{
    Queue(state, "QkViewerOnCaptViewAsyncFinishedImpl", [](napi_env env, napi_value fn) { CallWith(env, fn, {}); });
}

extern "C" int QkConsoleOnIsModelLoadedImpl(qk_state* state, int* loaded)
{
    // The array lives outside both lambdas so the output reader sees the one the builder passed;
    // reference capture is sound because RunNow finishes before this function returns.
    napi_value flags = nullptr;
    return RunNow(
        state, "QkConsoleOnIsModelLoadedImpl",
        [&](napi_env env, std::vector<napi_value>& argv) {
            if (napi_create_array(env, &flags) != napi_ok)
                return false;
            argv.push_back(flags);
            return true;
        },
        [&](napi_env env) {
            napi_value e;
            int32_t v = 0;
            // The callback answers by setting element 0 of the array; a missing or non-Number
            // element raises an error and reports 0.
            if (napi_get_element(env, flags, 0, &e) != napi_ok || napi_get_value_int32(env, e, &v) != napi_ok) {
                ThrowLastError(env);
                v = 0;
            }
            // A null output pointer is allowed; the read above still runs.
            if (loaded)
                *loaded = v;
        });
}

extern "C" int QkConsoleOnLoadModelImpl(qk_state* state, const char* pvxPath, const double* camera, int force)
{
    // The path and camera are copied into owned values before the call; a null path gives "" and a
    // null camera an array with no elements set.
    const std::string path = Copy(pvxPath);
    const std::vector<double> cam = CopyCamera(camera);
    return RunNow(state, "QkConsoleOnLoadModelImpl", [&](napi_env env, std::vector<napi_value>& argv) {
        napi_value p, c;
        if (!MakeString(env, path, p) || !MakeCamera(env, cam, c))
            return false;
        // force goes to JavaScript as a Number, unchanged.
        argv = {p, c, Number(env, force)};
        return true;
    });
}

extern "C" int QkConsoleOnSelRelatedImpl(qk_state* state, const char** elemIds, int count)
{
    std::vector<std::string> ids;
    // A null list or a count of 0 or less gives an empty Array; each null identifier becomes "".
    for (int i = 0; elemIds != nullptr && i < count; ++i)
        ids.push_back(Copy(elemIds[i]));
    return RunNow(state, "QkConsoleOnSelRelatedImpl", [&](napi_env env, std::vector<napi_value>& argv) {
        napi_value list;
        if (napi_create_array_with_length(env, ids.size(), &list) != napi_ok)
            return false;
        for (size_t i = 0; i < ids.size(); ++i) {
            napi_value s;
            if (!MakeString(env, ids[i], s) || napi_set_element(env, list, static_cast<uint32_t>(i), s) != napi_ok)
                return false;
        }
        argv = {list};
        return true;
    });
}

extern "C" int QkConsoleOnSyncCameraImpl(qk_state* state, const double* camera)
{
    const std::vector<double> cam = CopyCamera(camera);
    return RunNow(state, "QkConsoleOnSyncCameraImpl", [&](napi_env env, std::vector<napi_value>& argv) {
        napi_value c;
        if (!MakeCamera(env, cam, c))
            return false;
        argv = {c};
        return true;
    });
}

extern "C" int QkConsoleOnNotifyReadyImpl(qk_state* state, long hwnd)
{
    return RunNow(state, "QkConsoleOnNotifyReadyImpl", [&](napi_env env, std::vector<napi_value>& argv) {
        // The window handle is narrowed to int before it becomes a Number.
        argv = {Number(env, static_cast<int>(hwnd))};
        return true;
    });
}

extern "C" int QkConsoleOnNotifyTerminationImpl(qk_state* state)
{
    // The callback gets no arguments; only its returned Number matters.
    return RunNow(state, "QkConsoleOnNotifyTerminationImpl", [](napi_env, std::vector<napi_value>&) { return true; });
}

extern "C" int QkConsoleOnNotifyWarningImpl(qk_state* state, const char* message)
{
    const std::string text = Copy(message);
    return RunNow(state, "QkConsoleOnNotifyWarningImpl", [&](napi_env env, std::vector<napi_value>& argv) {
        napi_value s;
        if (!MakeString(env, text, s))
            return false;
        argv = {s};
        return true;
    });
}

// Copies a Buffer's text (up to its first zero byte, at most 1023 bytes) into a
// C output of 1024 bytes, zero-terminated.
void CopyBack(napi_env env, napi_value buffer, char* out)
{
    if (out == nullptr)
        return;
    void* data = nullptr;
    size_t length = 0;
    if (napi_get_buffer_info(env, buffer, &data, &length) != napi_ok || data == nullptr)
        return;
    // Worked case: a 1024-byte Buffer holding "abc" then zeros gives n = 3; with no zero among the
    // first 1023 bytes, n = 1023 and out[1023] is the terminator.
    const size_t limit = length < kExportBufferSize - 1 ? length : kExportBufferSize - 1;
    const void* zero = std::memchr(data, 0, limit);
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - static_cast<const char*>(data)) : limit;
    std::memcpy(out, data, n);
    out[n] = '\0';
}

extern "C" int QkConsoleOnExportCheckResultsImpl(qk_state* state, const char* tmvPath, char* dataVersion,
                                                 char* timestamp)
{
    const std::string path = Copy(tmvPath);
    // Both Buffers are declared outside the lambdas so the output reader can copy from the ones
    // the builder created.
    napi_value version = nullptr, stamp = nullptr;
    return RunNow(
        state, "QkConsoleOnExportCheckResultsImpl",
        [&](napi_env env, std::vector<napi_value>& argv) {
            napi_value p;
            void* d1 = nullptr;
            void* d2 = nullptr;
            // If the path or either Buffer cannot be made, the builder fails and RunNow declines
            // the call.
            if (!MakeString(env, path, p) || napi_create_buffer(env, kExportBufferSize, &d1, &version) != napi_ok ||
                napi_create_buffer(env, kExportBufferSize, &d2, &stamp) != napi_ok)
                return false;
            // Node's Buffers are not cleared.
            std::memset(d1, 0, kExportBufferSize);
            std::memset(d2, 0, kExportBufferSize);
            argv = {p, version, stamp};
            return true;
        },
        [&](napi_env env) {
            // Runs only after the callback returned normally; a callback that threw leaves the C
            // outputs untouched.
            CopyBack(env, version, dataVersion);
            CopyBack(env, stamp, timestamp);
        });
}

extern "C" int QkConsoleOnShowWindowImpl(qk_state* state, int visible)
{
    return RunNow(state, "QkConsoleOnShowWindowImpl", [&](napi_env env, std::vector<napi_value>& argv) {
        argv = {Number(env, visible)};
        return true;
    });
}

extern "C" int QkConsoleOnTerminateImpl(qk_state* state)
{
    return RunNow(state, "QkConsoleOnTerminateImpl", [](napi_env, std::vector<napi_value>&) { return true; });
}

// ---- Setters ----

template <class Callback>
napi_value SetCallback(napi_env env, napi_callback_info info, const char* name, bool answersNow,
                       void (*setter)(qk_state*, Callback), Callback trampoline)
{
    // Argument 0 must be a state and argument 1 the JavaScript function; a state that does not
    // read stops here with nothing stored.
    Args args(env, info);
    qk_state* state = nullptr;
    if (!args.State(0, state))
        return nullptr;
    napi_value resource;
    napi_threadsafe_function tsfn = nullptr;
    // The thread-safe function has no queue limit and one initial thread, and RunQueuedCall runs
    // each queued closure on the JavaScript thread.
    if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resource) != napi_ok ||
        napi_create_threadsafe_function(env, args.At(1), nullptr, resource, 0, 1, nullptr, nullptr, nullptr,
                                        RunQueuedCall, &tsfn) != napi_ok) {
        ThrowLastError(env);
        return nullptr;
    }
    napi_ref fnRef = nullptr;
    // Console callbacks also need a strong reference (count 1) so RunNow can call the function
    // directly instead of through the queue.
    if (answersNow && napi_create_reference(env, args.At(1), 1, &fnRef) != napi_ok) {
        ThrowLastError(env);
        // The thread-safe function just created is released so a failed setter leaves nothing
        // behind.
        napi_release_threadsafe_function(tsfn, napi_tsfn_abort);
        return nullptr;
    }
    // Stored before the trampoline is installed, so a callback fired right after installation
    // finds its function.
    StoreCallback(state, name, tsfn, fnRef);
    setter(state, trampoline);
    // Returning nullptr gives JavaScript undefined.
    return nullptr;
}

}  // namespace

void WatchLink(qk_state* state)
{
    // Installs the same trampolines that the connection setters install, so connection and
    // disconnection update the link flag before any JavaScript callback is set.
    qk_conn_onconnected(state, &QkConnOnConnectedImpl);
    qk_conn_ondisconnected(state, &QkConnOnDisconnectedImpl);
}

// The two macros differ only in answersNow: queued setters pass false, console setters true. #Name
// supplies the registry key and Name##Impl the trampoline.
#define QK_QUEUED_SETTER(Fn, Name, Setter)                                     \
    napi_value Fn(napi_env env, napi_callback_info info)                       \
    {                                                                          \
        return SetCallback(env, info, #Name, false, Setter, &Name##Impl);      \
    }
#define QK_CONSOLE_SETTER(Fn, Name, Setter)                                    \
    napi_value Fn(napi_env env, napi_callback_info info)                       \
    {                                                                          \
        return SetCallback(env, info, #Name, true, Setter, &Name##Impl);       \
    }

// Each setter pairs a JavaScript-facing function with its stored name, the C setter and its
// trampoline; a new callback needs a trampoline named after it with "Impl", or the key will not
// match.
QK_QUEUED_SETTER(ConnOnConnected, QkConnOnConnected, qk_conn_onconnected)
QK_QUEUED_SETTER(ConnOnDisconnected, QkConnOnDisconnected, qk_conn_ondisconnected)
QK_QUEUED_SETTER(ViewerOnModelLoadedAsync, QkViewerOnModelLoadedAsync, qk_viewer_onmodelloadedasync)
QK_QUEUED_SETTER(ViewerOnStartPairViewAsyncFinished, QkViewerOnStartPairViewAsyncFinished,
                 qk_viewer_onstartpairviewasyncfinished)
QK_QUEUED_SETTER(ViewerOnEndPairViewAsyncFinished, QkViewerOnEndPairViewAsyncFinished,
                 qk_viewer_onendpairviewasyncfinished)
QK_QUEUED_SETTER(ViewerOnPlayScriptFinished, QkViewerOnPlayScriptFinished, qk_viewer_onplayscriptfinished)
QK_QUEUED_SETTER(ViewerOnCaptViewAsyncFinished, QkViewerOnCaptViewAsyncFinished, qk_viewer_oncaptviewasyncfinished)
QK_CONSOLE_SETTER(ConsoleOnIsModelLoaded, QkConsoleOnIsModelLoaded, qk_console_onismodelloaded)
QK_CONSOLE_SETTER(ConsoleOnLoadModel, QkConsoleOnLoadModel, qk_console_onloadmodel)
QK_CONSOLE_SETTER(ConsoleOnSelRelated, QkConsoleOnSelRelated, qk_console_onselrelated)
QK_CONSOLE_SETTER(ConsoleOnSyncCamera, QkConsoleOnSyncCamera, qk_console_onsynccamera)
QK_CONSOLE_SETTER(ConsoleOnNotifyReady, QkConsoleOnNotifyReady, qk_console_onnotifyready)
QK_CONSOLE_SETTER(ConsoleOnNotifyTermination, QkConsoleOnNotifyTermination, qk_console_onnotifytermination)
QK_CONSOLE_SETTER(ConsoleOnNotifyWarning, QkConsoleOnNotifyWarning, qk_console_onnotifywarning)
QK_CONSOLE_SETTER(ConsoleOnExportCheckResults, QkConsoleOnExportCheckResults, qk_console_onexportcheckresults)
QK_CONSOLE_SETTER(ConsoleOnShowWindow, QkConsoleOnShowWindow, qk_console_onshowwindow)
QK_CONSOLE_SETTER(ConsoleOnTerminate, QkConsoleOnTerminate, qk_console_onterminate)

}  // namespace qknode
