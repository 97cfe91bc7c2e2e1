// The Node-API module: its two entry points, the exports object and the state,
// version and connection functions.
#include "NodeArgs.h"
#include "NodeCallbacks.h"
#include "NodeFunctions.h"
#include "NodeRegistry.h"

#include <exception>
#include <new>
#include <string>

namespace qknode {

napi_value StateNew(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    std::string consoleId, viewerId;
    if (!args.String(0, consoleId) || !args.String(1, viewerId))
        return nullptr;
    qk_state* state = qk_state_new(consoleId.c_str(), viewerId.c_str());
    if (state != nullptr) {
        AddState(state, env);
        WatchLink(state);
    }
    napi_value result = nullptr;
    if (napi_create_bigint_uint64(env, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(state)), &result) != napi_ok)
        ThrowLastError(env);
    return result;
}

// Callbacks are aborted and forgotten first, so the disconnection raised while the
// link closes reaches no JavaScript function.
napi_value StateDelete(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* state = nullptr;
    if (!args.State(0, state))
        return nullptr;
    // Nothing of this call runs after the delete: holding the state would only
    // make the delete wait for this call.
    args.ReleaseState();
    RemoveState(state);
    qk_state_delete(state);
    return nullptr;
}

napi_value InfoGetInterfaceVer(napi_env env, napi_callback_info)
{
    return Number(env, qk_info_getinterfacever());
}

napi_value ConnSetRetryCount(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* state = nullptr;
    int count = 0;
    if (!args.State(0, state) || !args.Int(1, count))
        return nullptr;
    qk_conn_setretrycount(state, count);
    return nullptr;
}

namespace {

napi_value ConnCall(napi_env env, napi_callback_info info, int (*fn)(qk_state*))
{
    Args args(env, info);
    qk_state* state = nullptr;
    if (!args.State(0, state))
        return nullptr;
    const int rc = fn(state);
    SetLinkUp(state, qk_conn_isconnected(state) == 1);
    return Number(env, rc);
}

// A C++ exception must not cross into Node: it would end the process. An
// allocation failure becomes a RangeError, anything else an Error (a pending
// exception, when there is one, stays the one the caller sees).
template <class F>
napi_value Contained(napi_env env, const F& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        ThrowRangeError(env, "not enough memory for this call");
    } catch (const std::exception& e) {
        ThrowError(env, std::string("internal error: ") + e.what());
    } catch (...) {
        ThrowError(env, "internal error");
    }
    return nullptr;
}

// Every exported function runs through here; its entry in the table is the data.
napi_value Guarded(napi_env env, napi_callback_info info)
{
    void* data = nullptr;
    if (napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data) != napi_ok || data == nullptr)
        return nullptr;
    const napi_callback callback = static_cast<const ExportedFunction*>(data)->callback;
    return Contained(env, [&] { return callback(env, info); });
}

// A failed definition stops the initialisation: with the exception pending every
// further Node-API call would fail too, and the load reports it.
napi_value DefineFunctions(napi_env env, napi_value exports)
{
    for (const ExportedFunction& f : kExportedFunctions) {
        napi_value fn;
        void* data = const_cast<ExportedFunction*>(&f);
        if (napi_create_function(env, "", 0, Guarded, data, &fn) != napi_ok ||
            napi_set_named_property(env, exports, f.name, fn) != napi_ok) {
            ThrowLastError(env);
            return nullptr;
        }
    }
    WatchEnvironment(env);
    return exports;
}

napi_value ModuleInit(napi_env env, napi_value exports)
{
    return Contained(env, [&] { return DefineFunctions(env, exports); });
}

}  // namespace

napi_value ConnConnect(napi_env env, napi_callback_info info) { return ConnCall(env, info, qk_conn_connect); }
napi_value ConnDisconnect(napi_env env, napi_callback_info info) { return ConnCall(env, info, qk_conn_disconnect); }
napi_value ConnIsConnected(napi_env env, napi_callback_info info) { return ConnCall(env, info, qk_conn_isconnected); }

}  // namespace qknode

extern "C" {

__declspec(dllexport) int32_t node_api_module_get_api_version_v1(void)
{
    return 8;
}

__declspec(dllexport) napi_value napi_register_module_v1(napi_env env, napi_value exports)
{
    return qknode::ModuleInit(env, exports);
}

}
