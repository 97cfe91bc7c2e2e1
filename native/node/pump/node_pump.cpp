// Test and demo helper: a plain Node.js main thread never retrieves its window
// messages, so replies and commands sent to its hidden windows would wait forever
// (and after a few seconds the thread counts as hung). pump(ms) serves them for
// ms milliseconds. A qorviWrapper callback that throws meanwhile is raised by that
// module as an uncaught exception at once, since no call of its is below; an
// exception that other native code leaves pending ends the pump early and is
// thrown from this call.
#include <napi.h>

#include "MessagePump.h"

namespace {

Napi::Value Pump(const Napi::CallbackInfo& info)
{
    Napi::Env env = info.Env();
    if (info.Length() < 1 || !info[0].IsNumber()) {
        Napi::TypeError::New(env, "pump(ms): ms must be a number").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    const double ms = info[0].As<Napi::Number>().DoubleValue();
    if (!(ms >= 0 && ms <= 3600000)) {
        Napi::RangeError::New(env, "pump(ms): ms must lie in 0..3600000").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    PumpMessagesUntil([&env] { return env.IsExceptionPending(); }, static_cast<DWORD>(ms));
    return env.Undefined();
}

Napi::Object Init(Napi::Env env, Napi::Object exports)
{
    exports.Set("pump", Napi::Function::New(env, Pump, "pump"));
    return exports;
}

}  // namespace

NODE_API_MODULE(node_pump, Init)
