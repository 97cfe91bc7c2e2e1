// Benchmark helper: the native side of the JavaScript module's benchmark, in the
// same node.exe process. callExport(state, n) calls the C export
// qk_viewer_setshadingstate n times from native code and sendTrip(hwnd, n) sends
// WM_NULL n times to a window of another process; each returns microseconds per
// call. The C export is found in the already loaded qorviWrapper.node by name.
// callPoints(state, n) times qk_viewer_hlpoints with n points made natively.
// watchMemory() starts sampling this process's working set every millisecond and
// memoryGrowth() stops it, returning the highest sample less the first, in bytes.
#include <napi.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using SetShading = int (*)(void*, int);

double MicrosPerCall(int n, const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
}

// Reads (state, n) and finds the C export by name in the loaded module; null with
// an exception raised when either fails.
void* ExportCall(const Napi::CallbackInfo& info, const char* self, const char* exportName, void*& state, int& n)
{
    Napi::Env env = info.Env();
    if (info.Length() < 2 || !info[0].IsBigInt() || !info[1].IsNumber()) {
        Napi::TypeError::New(env, std::string(self) + "(state, n)").ThrowAsJavaScriptException();
        return nullptr;
    }
    bool lossless = false;
    state = reinterpret_cast<void*>(static_cast<uintptr_t>(info[0].As<Napi::BigInt>().Uint64Value(&lossless)));
    n = info[1].As<Napi::Number>().Int32Value();
    HMODULE module = GetModuleHandleW(L"qorviWrapper.node");
    void* fn = module ? reinterpret_cast<void*>(GetProcAddress(module, exportName)) : nullptr;
    if (fn == nullptr || n < 1) {
        Napi::Error::New(env, "qorviWrapper.node is not loaded").ThrowAsJavaScriptException();
        return nullptr;
    }
    return fn;
}

Napi::Value CallExport(const Napi::CallbackInfo& info)
{
    Napi::Env env = info.Env();
    void* state = nullptr;
    int n = 0;
    auto fn = reinterpret_cast<SetShading>(ExportCall(info, "callExport", "qk_viewer_setshadingstate", state, n));
    if (fn == nullptr)
        return env.Undefined();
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

using HlPoints = int (*)(void*, const int**, const double**, int, const char**, int);

// callPoints(state, n): qk_viewer_hlpoints with n points made natively (no
// JavaScript values read), returning milliseconds: the call's cost without the
// reading of the arguments.
Napi::Value CallPoints(const Napi::CallbackInfo& info)
{
    Napi::Env env = info.Env();
    void* state = nullptr;
    int n = 0;
    auto fn = reinterpret_cast<HlPoints>(ExportCall(info, "callPoints", "qk_viewer_hlpoints", state, n));
    if (fn == nullptr)
        return env.Undefined();
    std::vector<int> colors(3 * static_cast<size_t>(n), 7);
    std::vector<double> points(3 * static_cast<size_t>(n), 0.5);
    std::vector<const int*> colorRows(static_cast<size_t>(n));
    std::vector<const double*> pointRows(static_cast<size_t>(n));
    for (size_t i = 0; i < colorRows.size(); ++i) {
        colorRows[i] = &colors[3 * i];
        pointRows[i] = &points[3 * i];
    }
    int rc = 0;
    const double us = MicrosPerCall(1, [&] { rc = fn(state, colorRows.data(), pointRows.data(), n, nullptr, 0); });
    if (rc != 0) {
        Napi::Error::New(env, "the request failed").ThrowAsJavaScriptException();
        return env.Undefined();
    }
    return Napi::Number::New(env, us / 1000);
}

size_t WorkingSet()
{
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    return GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c) ? c.WorkingSetSize : 0;
}

// The process-wide peak counter cannot be reset between repetitions: a sampler
// thread keeps the highest working set seen while it runs instead.
struct MemoryWatch
{
    std::thread sampler;
    std::atomic<bool> stop{false};
    size_t start = 0;
    size_t peak = 0;
} g_watch;

void StopWatch()
{
    if (g_watch.sampler.joinable()) {
        g_watch.stop = true;
        g_watch.sampler.join();
    }
}

Napi::Value WatchMemory(const Napi::CallbackInfo& info)
{
    StopWatch();
    g_watch.stop = false;
    g_watch.start = g_watch.peak = WorkingSet();
    g_watch.sampler = std::thread([] {
        while (!g_watch.stop) {
            g_watch.peak = std::max(g_watch.peak, WorkingSet());
            Sleep(1);
        }
        g_watch.peak = std::max(g_watch.peak, WorkingSet());
    });
    return info.Env().Undefined();
}

Napi::Value MemoryGrowth(const Napi::CallbackInfo& info)
{
    StopWatch();
    return Napi::Number::New(info.Env(), static_cast<double>(g_watch.peak - g_watch.start));
}

Napi::Object Init(Napi::Env env, Napi::Object exports)
{
    exports.Set("callExport", Napi::Function::New(env, CallExport, "callExport"));
    exports.Set("sendTrip", Napi::Function::New(env, SendTrip, "sendTrip"));
    exports.Set("callPoints", Napi::Function::New(env, CallPoints, "callPoints"));
    exports.Set("watchMemory", Napi::Function::New(env, WatchMemory, "watchMemory"));
    exports.Set("memoryGrowth", Napi::Function::New(env, MemoryGrowth, "memoryGrowth"));
    env.AddCleanupHook(StopWatch);
    return exports;
}

}  // namespace

NODE_API_MODULE(node_bench, Init)
