// Benchmark helper: the native side of the JavaScript module's benchmark, in the
// same node.exe process. callExport(state, n) calls the C export
// qk_viewer_setshadingstate n times from native code and sendTrip(hwnd, n) sends
// WM_NULL n times to a window of another process; each returns microseconds per
// call. The C export is found in the already loaded qorviWrapper.node by name.
#include <napi.h>
#include <windows.h>

#include <chrono>
#include <functional>

namespace {

using SetShading = int (*)(void*, int);

double MicrosPerCall(int n, const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
}

Napi::Value CallExport(const Napi::CallbackInfo& info)
{
    Napi::Env env = info.Env();
    if (info.Length() < 2 || !info[0].IsBigInt() || !info[1].IsNumber()) {
        Napi::TypeError::New(env, "callExport(state, n)").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    bool lossless = false;
    void* state = reinterpret_cast<void*>(static_cast<uintptr_t>(info[0].As<Napi::BigInt>().Uint64Value(&lossless)));
    const int n = info[1].As<Napi::Number>().Int32Value();
    HMODULE module = GetModuleHandleW(L"qorviWrapper.node");
    auto fn = module ? reinterpret_cast<SetShading>(reinterpret_cast<void*>(GetProcAddress(module, "qk_viewer_setshadingstate")))
                     : nullptr;
    if (fn == nullptr || n < 1) {
        Napi::Error::New(env, "qorviWrapper.node is not loaded").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    int failures = 0;
    const double us = MicrosPerCall(n, [&] { failures += fn(state, 2) != 0; });
    if (failures) {
        Napi::Error::New(env, "requests failed").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    return Napi::Number::New(env, us);
}

Napi::Value SendTrip(const Napi::CallbackInfo& info)
{
    Napi::Env env = info.Env();
    if (info.Length() < 2 || !info[0].IsNumber() || !info[1].IsNumber()) {
        Napi::TypeError::New(env, "sendTrip(hwnd, n)").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    HWND hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(info[0].As<Napi::Number>().Int64Value()));
    const int n = info[1].As<Napi::Number>().Int32Value();
    if (!IsWindow(hwnd) || n < 1) {
        Napi::Error::New(env, "no such window").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    return Napi::Number::New(env, MicrosPerCall(n, [&] { SendMessageW(hwnd, WM_NULL, 0, 0); }));
}

Napi::Object Init(Napi::Env env, Napi::Object exports)
{
    exports.Set("callExport", Napi::Function::New(env, CallExport, "callExport"));
    exports.Set("sendTrip", Napi::Function::New(env, SendTrip, "sendTrip"));
    return exports;
}

}  // namespace

NODE_API_MODULE(node_bench, Init)
