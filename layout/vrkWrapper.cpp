// The Node-API module: "Start", "End" and "IsRunning". Node-API is only
// called here, inside the module's init and these three functions; the same
// module also runs inside glued windows' processes, where nothing calls them.
#include "LayoutApi.h"

#include <napi.h>

#include <string>

namespace {

const char* const kWindowArgs[] = {"owner", "first", "second"};

// Checks every argument before anything changes: a bad one throws a TypeError naming it.
bool ReadWindows(const Napi::CallbackInfo& info, uint32_t out[3])
{
    Napi::Env env = info.Env();
    if (info.Length() < 3) {
        Napi::TypeError::New(env, "Start(owner, first, second): 3 window numbers expected, " +
                                      std::to_string(info.Length()) + " given")
            .ThrowAsJavaScriptException();
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (!info[i].IsNumber()) {
            Napi::TypeError::New(env, std::string("Start: argument '") + kWindowArgs[i] +
                                          "' must be a window number (unsigned 32-bit)")
                .ThrowAsJavaScriptException();
            return false;
        }
        out[i] = info[i].As<Napi::Number>().Uint32Value();
    }
    return true;
}

// Nothing may leave a Node-API callback.
void ThrowInternal(Napi::Env env)
{
    Napi::Error::New(env, "vrkWrapper: internal error").ThrowAsJavaScriptException();
}

Napi::Value Start(const Napi::CallbackInfo& info)
{
    Napi::Env env = info.Env();
    try {
        uint32_t windows[3] = {};
        if (!ReadWindows(info, windows))
            return env.Undefined();
        return Napi::Number::New(env, ApiTable::Get().Start(windows[0], windows[1], windows[2]));
    } catch (...) {
        ThrowInternal(env);
        return env.Undefined();
    }
}

Napi::Value End(const Napi::CallbackInfo& info)
{
    Napi::Env env = info.Env();
    try {
        return Napi::Number::New(env, ApiTable::Get().End());
    } catch (...) {
        ThrowInternal(env);
        return env.Undefined();
    }
}

Napi::Value IsRunning(const Napi::CallbackInfo& info)
{
    Napi::Env env = info.Env();
    try {
        int running = 0;
        const bool answered = ApiTable::Get().IsRunning(&running) == 0;
        return Napi::Boolean::New(env, answered && running != 0);
    } catch (...) {
        ThrowInternal(env);
        return env.Undefined();
    }
}

Napi::Object Init(Napi::Env env, Napi::Object exports)
{
    exports.Set("Start", Napi::Function::New(env, Start, "Start"));
    exports.Set("End", Napi::Function::New(env, End, "End"));
    exports.Set("IsRunning", Napi::Function::New(env, IsRunning, "IsRunning"));
    return exports;
}

}  // namespace

// Symbol-based registration (no static constructor); also reports Node-API version 8.
NAPI_MODULE_INIT()
{
    try {
        return Init(Napi::Env(env), Napi::Object(env, exports));
    } catch (...) {
        return nullptr;
    }
}
