#pragma once
// Real windows in real processes for the layout tests and the demonstration:
// peer programs, the layout module's native entry points, the mouse by SendInput.
#include "EffectWait.h"
#include "MessagePump.h"
#include "PeerWindowProc.h"
#include "ScopedHandle.h"
#include "StartProcess.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace layoutwin {

inline std::wstring HereDir()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// Serves this thread's messages (the layout host's) for a while.
inline void Pump(DWORD ms)
{
    PumpMessagesUntil(nullptr, ms);
}

// How a host thread waits for an effect: PumpMessagesUntil dispatches what it
// retrieves, RetrieveMessagesUntil only retrieves (sent messages are still
// handled, and the thread's hooks are shown what it retrieves). A null done
// waits the whole time.
using WaitFn = bool (*)(const std::function<bool()>& done, DWORD timeoutMs);

inline bool RetrieveMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        if (done && done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return done ? done() : true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

class Process
{
public:
    Process() = default;
    explicit Process(const std::wstring& commandLine)
    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (StartTestProcess(nullptr, commandLine, false, si, pi)) {
            ScopedHandle thread(pi.hThread);
            m_process.reset(pi.hProcess);
            m_id = pi.dwProcessId;
        }
    }
    ~Process() { Kill(); }
    Process(Process&&) noexcept = default;

    bool Started() const { return static_cast<bool>(m_process); }
    DWORD Id() const { return m_id; }
    bool WaitExit(DWORD ms) const { return m_process && WaitForSingleObject(m_process.get(), ms) == WAIT_OBJECT_0; }
    void Kill()
    {
        if (!m_process)
            return;
        if (WaitForSingleObject(m_process.get(), 0) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.get(), 9);
            WaitForSingleObject(m_process.get(), 5000);
        }
        m_process.reset();
        m_id = 0;
    }

private:
    ScopedHandle m_process;
    DWORD m_id = 0;
};

inline HWND WaitPeerWindow(const std::wstring& title, DWORD ms = kEffectWaitMs)
{
    HWND found = nullptr;
    PumpMessagesUntil([&] { return (found = FindWindowW(L"LayoutPeerWindow", title.c_str())) != nullptr; }, ms);
    return found;
}

// A peer window in a process of its own.
struct Peer
{
    Process process;
    HWND window = nullptr;
    HWND second = nullptr;

    Peer(const std::wstring& title, int x, int y, int w, int h, const std::wstring& option = L"")
        : process(L"\"" + HereDir() + L"layout_peer.exe\" " + title + L" " + std::to_wstring(x) + L" " +
                  std::to_wstring(y) + L" " + std::to_wstring(w) + L" " + std::to_wstring(h) + L" " + option)
    {
        window = WaitPeerWindow(title);
        if (option == L"--two")
            second = WaitPeerWindow(title + L"-2");
        // Found as soon as it is made; once its thread answers it has shown and
        // activated its windows, so no late activation of its own restacks a
        // pair that a test starts next.
        if (window && option != L"--busy")
            WaitThreadAnswers(window);
    }
    void Close(DWORD ms = 5000)
    {
        if (window && IsWindow(window))
            PostMessageW(window, WM_CLOSE, 0, 0);
        if (second && IsWindow(second))
            PostMessageW(second, WM_CLOSE, 0, 0);
        if (!process.WaitExit(ms))
            process.Kill();
    }
};

// A window like the peer's on a thread of this process: a host may change the
// show state of a window of another thread of its own process, which Wine does
// not let it do to another process's window.
class ThreadWindow
{
public:
    ThreadWindow(const std::wstring& title, int x, int y, int w, int h)
    {
        const ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        m_thread = std::thread([&] {
            peerwindow::RegisterWindowClass(L"LayoutThreadWindow", Proc);
            window = CreateWindowExW(0, L"LayoutThreadWindow", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y,
                                     w, h, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            SetEvent(ready.get());
            MSG msg;
            while (window && GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        WaitForSingleObject(ready.get(), kEffectWaitMs);
    }
    ~ThreadWindow() { Close(); }
    ThreadWindow(const ThreadWindow&) = delete;
    ThreadWindow& operator=(const ThreadWindow&) = delete;

    void Close()
    {
        if (window && IsWindow(window))
            PostMessageW(window, WM_CLOSE, 0, 0);
        if (m_thread.joinable())
            m_thread.join();
    }

    HWND window = nullptr;

private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        if (m == WM_DESTROY)
            PostQuitMessage(0);
        LRESULT result = 0;
        if (peerwindow::HandleMessage(h, m, w, l, &result))
            return result;
        return DefWindowProcW(h, m, w, l);
    }

    std::thread m_thread;
};

// Asks a test window (a peer's or a thread window) one of the queries of
// PeerWindowProc.h; 0 when its thread does not answer.
inline LRESULT AskWindow(HWND window, UINT query, WPARAM wParam = 0)
{
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, query, wParam, 0, SMTO_NORMAL, kEffectWaitMs, &answer);
    return static_cast<LRESULT>(answer);
}

// The layout's system messages with this code that the window received.
inline LRESULT SystemSeen(HWND window, int code)
{
    return AskWindow(window, peerwindow::kSystemCountQuery, static_cast<WPARAM>(code));
}

// The show state (1 normal, 2 minimised, 3 maximised), 0 when unreadable.
inline UINT ShowOf(HWND window)
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    return GetWindowPlacement(window, &wp) ? wp.showCmd : 0;
}

// The layout module's native entry points, from the test hook module. It stays
// loaded for the life of the process: the hooks it installed name it.
struct LayoutModule
{
    HMODULE module = nullptr;
    int (*Start)(uint32_t, uint32_t, uint32_t) = nullptr;
    int (*End)() = nullptr;
    int (*IsRunning)() = nullptr;
    int (*Flags)() = nullptr;
    int (*ClientMonitorRect)(HWND, HMONITOR, RECT*) = nullptr;

    template <typename F>
    F Proc(F, const char* name)
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    static std::wstring Path() { return HereDir() + L"vrk_layout_testmodule.dll"; }
    bool Load()
    {
        module = LoadLibraryW(Path().c_str());
        if (!module)
            return false;
        Start = Proc(Start, "TestApiStart");
        End = Proc(End, "TestApiEnd");
        IsRunning = Proc(IsRunning, "TestApiIsRunning");
        Flags = Proc(Flags, "TestLayoutFlags");
        ClientMonitorRect =
            Proc(ClientMonitorRect, "TestClientMonitorRect");
        return Start && End && IsRunning && Flags && ClientMonitorRect;
    }
};

// The module, loaded once for the process; its entry points are null when it
// did not load.
inline LayoutModule& LoadedLayoutModule()
{
    static LayoutModule module;
    static const bool loaded = module.Load();
    static_cast<void>(loaded);
    return module;
}

// The host's owner window: this thread's, hidden and off the screen.
inline HWND MakeOwnerWindow()
{
    return CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"layout test owner", WS_POPUP, -2000, -2000, 40, 20, nullptr,
                           nullptr, nullptr, nullptr);
}

inline uint32_t Value(HWND h)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
}

inline RECT RectOf(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

inline std::string Text(const RECT& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
    return text;
}

// The second window flush right of the first, with its top and height.
inline bool Docked(HWND first, HWND second)
{
    const RECT a = RectOf(first), b = RectOf(second);
    return b.left == a.right && b.top == a.top && b.bottom == a.bottom;
}

// "title" class, process and place of a window, for a failed check.
inline std::string WindowText(HWND w)
{
    char title[64] = {}, cls[64] = {};
    GetWindowTextA(w, title, sizeof title);
    GetClassNameA(w, cls, sizeof cls);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char text[256];
    std::snprintf(text, sizeof text, "window %p \"%s\" of class %s, process %lu, at %s%s", static_cast<void*>(w),
                  title, cls, pid, Text(RectOf(w)).c_str(), IsWindowVisible(w) ? "" : ", hidden");
    return text;
}

// Visible unowned top-level windows from the top.
inline std::vector<HWND> VisibleTopLevel()
{
    std::vector<HWND> list;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (IsWindowVisible(w) && !GetWindow(w, GW_OWNER))
            list.push_back(w);
    return list;
}

// The visible windows from the top, as "title (process id)" each, for a failed
// stacking check.
inline std::string StackingText()
{
    std::string text;
    for (HWND w : VisibleTopLevel()) {
        char title[64] = {};
        GetWindowTextA(w, title, sizeof title);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        text += (text.empty() ? "" : ", ") + std::string(title) + " (" + std::to_string(pid) + ")";
    }
    return text;
}

// Whether `below` comes right after `above` among the visible windows.
inline bool DirectlyBehind(HWND below, HWND above)
{
    const std::vector<HWND> list = VisibleTopLevel();
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i] == above)
            return list[i + 1] == below;
    return false;
}

inline void MouseTo(POINT pt, DWORD extraFlags = 0)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Rounded up: the window system scales back down, truncating, and so lands
    // on the pixel asked for.
    in.mi.dx = static_cast<LONG>((pt.x * 65536LL + w - 1) / w);
    in.mi.dy = static_cast<LONG>((pt.y * 65536LL + h - 1) / h);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | extraFlags;
    SendInput(1, &in, sizeof in);
}

inline void MouseButton(bool down)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
}

// Releases the left button when a test leaves with it down (a step that
// failed), so that later tests do not start with it held; `down` is cleared
// once the test has released it itself.
struct HeldButton
{
    bool down = true;
    ~HeldButton()
    {
        if (down)
            MouseButton(false);
    }
};

// Whether the thread of a peer's window sees the left button down.
inline bool SeesLeftButtonDown(HWND peerWindow)
{
    return AskWindow(peerWindow, peerwindow::kLeftButtonQuery) != 0;
}

// Press at `from` on a peer's window and take a first one-pixel step towards
// `towards` (across when it lies to the side, else up or down); returns the
// pressed window. The client tells an edge drag from a move by the button it
// sees while the cursor is on its window, and Wine shows another process the
// button a little late (later under load): once the peer sees the press, the
// step (still on the pressed window) lets the client see it too, and the drag
// goes on once the window has followed that step.
inline HWND Press(POINT from, POINT towards, DWORD stepMs = 25)
{
    const HWND pressed = GetAncestor(WindowFromPoint(from), GA_ROOT);
    const std::string pressedText = WindowText(pressed);
    MouseTo(from);
    Pump(stepMs);
    MouseButton(true);
    if (!PumpMessagesUntil([&] { return SeesLeftButtonDown(pressed); }, kEffectWaitMs))
        std::printf("drag: the pressed window's thread never saw the button down (%s)\n", pressedText.c_str());
    const auto sign = [](long d) { return d > 0 ? 1 : d < 0 ? -1 : 0; };
    const int nudgeX = sign(towards.x - from.x);
    const int nudgeY = nudgeX == 0 ? sign(towards.y - from.y) : 0;
    const RECT before = RectOf(pressed);
    MouseTo(POINT{from.x + nudgeX, from.y + nudgeY});
    if (nudgeX == 0 && nudgeY == 0)
        Pump(stepMs * 2);
    else if (!PumpMessagesUntil([&] { const RECT r = RectOf(pressed); return !EqualRect(&r, &before); }, kEffectWaitMs))
        std::printf("drag: the pressed window never followed the first step\n");
    return pressed;
}

// Release the button over `at`; once the pressed window's peer sees the
// release, a last move lets the client see it too.
inline void Release(HWND pressed, POINT at, DWORD stepMs = 25, WaitFn wait = PumpMessagesUntil)
{
    MouseButton(false);
    if (!wait([&] { return !SeesLeftButtonDown(pressed); }, kEffectWaitMs))
        std::printf("drag: the pressed window's thread never saw the button up\n");
    MouseTo(POINT{at.x, at.y + 1});
    wait(nullptr, stepMs * 2);
}

// Press at `from` on a peer's window, move in steps to `to`, release; the host
// serves its messages throughout.
inline void Drag(POINT from, POINT to, int steps = 8, DWORD stepMs = 25)
{
    const HWND pressed = Press(from, to, stepMs);
    for (int i = 1; i <= steps; ++i) {
        MouseTo(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        Pump(stepMs);
    }
    Release(pressed, to, stepMs);
}

// Gives `window` the foreground and waits until it holds it. Wine now and then
// hands the foreground straight back to the window that had it: once both
// threads have answered the hand-over has settled, and it is given again if it
// went back.
inline bool TakeForeground(HWND window, HWND from)
{
    return PumpMessagesUntil(
        [&] {
            SetForegroundWindow(window);
            WaitThreadAnswers(window);
            WaitThreadAnswers(from);
            return GetForegroundWindow() == window;
        },
        kEffectWaitMs);
}

inline void Click(POINT at)
{
    Drag(at, at, 1);
}

// The move and size loops a peer's windows have ended. A drag's input may
// reach a busy peer late: the drag is over once its loop has ended.
inline LRESULT MoveSizeLoopsEnded(HWND peerWindow)
{
    return AskWindow(peerWindow, peerwindow::kMoveSizeEndsQuery);
}

inline UINT SystemMessage()
{
    return RegisterWindowMessageW(L"TOLVARN_LayoutManagerSystemMessage");
}

inline bool SendSystem(HWND to, int code, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(to, SystemMessage(), static_cast<WPARAM>(code), lParam,
                               SMTO_NORMAL | SMTO_ABORTIFHUNG, kEffectWaitMs, &result) != 0;
}

}  // namespace layoutwin
