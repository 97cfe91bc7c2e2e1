// Test and demonstration helper for the layout module under node.exe: an
// owner window on the JavaScript thread, a message pump for it, peer windows
// looked up and moved, and the mouse driven by SendInput while the host thread
// keeps serving its messages.
#include "LayoutWindowsTestSupport.h"

#include <napi.h>

using namespace layoutwin;

namespace {

HWND WindowArg(const Napi::CallbackInfo& info, size_t i)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(info[i].As<Napi::Number>().Uint32Value()));
}

long IntArg(const Napi::CallbackInfo& info, size_t i)
{
    return info[i].As<Napi::Number>().Int32Value();
}

bool NumbersGiven(const Napi::CallbackInfo& info, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (i >= info.Length() || !info[i].IsNumber()) {
            Napi::TypeError::New(info.Env(), "number expected as argument " + std::to_string(i + 1))
                .ThrowAsJavaScriptException();
            return false;
        }
    }
    return true;
}

// ownerWindow(visible): a window of this thread to glue under.
Napi::Value OwnerWindow(const Napi::CallbackInfo& info)
{
    const bool visible = info.Length() > 0 && info[0].ToBoolean().Value();
    const HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"layout owner", WS_POPUP | (visible ? WS_VISIBLE : 0),
                                   -2000, -2000, 40, 20, nullptr, nullptr, nullptr, nullptr);
    return Napi::Number::New(info.Env(), Value(h));
}

Napi::Value DestroyOwner(const Napi::CallbackInfo& info)
{
    if (NumbersGiven(info, 1))
        DestroyWindow(WindowArg(info, 0));
    return info.Env().Undefined();
}

// findWindow(title, ms): a peer window by its title, once its thread answers; 0
// when it did not appear in time.
Napi::Value FindPeerWindow(const Napi::CallbackInfo& info)
{
    if (info.Length() < 2 || !info[0].IsString() || !info[1].IsNumber()) {
        Napi::TypeError::New(info.Env(), "findWindow(title, ms)").ThrowAsJavaScriptException();
        return info.Env().Undefined();
    }
    const std::u16string title = info[0].As<Napi::String>().Utf16Value();
    const DWORD ms = info[1].As<Napi::Number>().Uint32Value();
    const HWND h = WaitPeerWindow(std::wstring(title.begin(), title.end()), ms);
    if (h)
        WaitThreadAnswers(h, ms);
    return Napi::Number::New(info.Env(), Value(h));
}

Napi::Value Rect(const Napi::CallbackInfo& info)
{
    if (!NumbersGiven(info, 1))
        return info.Env().Undefined();
    const RECT r = RectOf(WindowArg(info, 0));
    Napi::Array out = Napi::Array::New(info.Env(), 4);
    out.Set(0u, Napi::Number::New(info.Env(), r.left));
    out.Set(1u, Napi::Number::New(info.Env(), r.top));
    out.Set(2u, Napi::Number::New(info.Env(), r.right));
    out.Set(3u, Napi::Number::New(info.Env(), r.bottom));
    return out;
}

Napi::Value Move(const Napi::CallbackInfo& info)
{
    if (NumbersGiven(info, 5))
        MoveWindow(WindowArg(info, 0), IntArg(info, 1), IntArg(info, 2), IntArg(info, 3), IntArg(info, 4), TRUE);
    return info.Env().Undefined();
}

Napi::Value PostClose(const Napi::CallbackInfo& info)
{
    if (NumbersGiven(info, 1))
        PostMessageW(WindowArg(info, 0), WM_CLOSE, 0, 0);
    return info.Env().Undefined();
}

Napi::Value IsWindowAlive(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(), NumbersGiven(info, 1) && IsWindow(WindowArg(info, 0)));
}

Napi::Value PumpMessages(const Napi::CallbackInfo& info)
{
    if (NumbersGiven(info, 1))
        Pump(info[0].As<Napi::Number>().Uint32Value());
    return info.Env().Undefined();
}

// drag(x0, y0, x1, y1): press, move, release, serving this thread's messages.
Napi::Value DragMouse(const Napi::CallbackInfo& info)
{
    if (NumbersGiven(info, 4))
        Drag(POINT{IntArg(info, 0), IntArg(info, 1)}, POINT{IntArg(info, 2), IntArg(info, 3)});
    return info.Env().Undefined();
}

Napi::Value ClickAt(const Napi::CallbackInfo& info)
{
    if (NumbersGiven(info, 2))
        Click(POINT{IntArg(info, 0), IntArg(info, 1)});
    return info.Env().Undefined();
}

// directlyBehind(below, above): adjacent in the z-order of visible windows.
Napi::Value Behind(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(), NumbersGiven(info, 2) && DirectlyBehind(WindowArg(info, 0), WindowArg(info, 1)));
}

// loopsEnded(peerWindow): the move and size loops the peer's windows have ended.
Napi::Value LoopsEnded(const Napi::CallbackInfo& info)
{
    if (!NumbersGiven(info, 1))
        return info.Env().Undefined();
    return Napi::Number::New(info.Env(), static_cast<double>(MoveSizeLoopsEnded(WindowArg(info, 0))));
}

// stacking(): the visible windows from the top, for a failed stacking check.
Napi::Value Stacking(const Napi::CallbackInfo& info)
{
    return Napi::String::New(info.Env(), StackingText());
}

Napi::Object Init(Napi::Env env, Napi::Object exports)
{
    exports.Set("ownerWindow", Napi::Function::New(env, OwnerWindow));
    exports.Set("destroyOwner", Napi::Function::New(env, DestroyOwner));
    exports.Set("findWindow", Napi::Function::New(env, FindPeerWindow));
    exports.Set("rect", Napi::Function::New(env, Rect));
    exports.Set("move", Napi::Function::New(env, Move));
    exports.Set("postClose", Napi::Function::New(env, PostClose));
    exports.Set("isWindow", Napi::Function::New(env, IsWindowAlive));
    exports.Set("pump", Napi::Function::New(env, PumpMessages));
    exports.Set("drag", Napi::Function::New(env, DragMouse));
    exports.Set("click", Napi::Function::New(env, ClickAt));
    exports.Set("directlyBehind", Napi::Function::New(env, Behind));
    exports.Set("loopsEnded", Napi::Function::New(env, LoopsEnded));
    exports.Set("stacking", Napi::Function::New(env, Stacking));
    return exports;
}

}  // namespace

NODE_API_MODULE(layout_node_helper, Init)
