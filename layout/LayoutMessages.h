#pragma once
// The registered messages between the layout host and the layout clients:
// ids, codes, the packing of coordinates into lParam, and the guarded sends.
#include <windows.h>

#include <cstdint>

// Registered on first use per process; a failed registration is tried again next time.
UINT GetSystemMessageId();
UINT GetFunctionMessageId();
UINT GetMonitorPosRequestMessageId();
UINT GetMonitorSizeRequestMessageId();
UINT GetMonitorPosReplyMessageId();
UINT GetMonitorSizeReplyMessageId();

enum SystemMessageCode : int
{
    Connect = 1,
    Disconnect = 2,
    ClientDpiAware = 3,
    SuspendNotify = 4,
    ResumeNotify = 5,
    PairMaximized = 6,
    PairNormal = 7,
    MoveTo = 8,
    ResizeTo = 9,
    ClientDestroyed = 10,
};

enum FunctionMessageCode : int
{
    Moved = 1,
    Sizing = 2,
    Activated = 3,
    Restored = 4,
    Minimized = 5,
    Maximized = 6,
    RestorePair = 7,
    RestorePairAtPosition = 8,
    DragStarted = 9,
    DragEnded = 10,
};

enum MonitorMessageKindValue : int
{
    kNotMonitorMessage = 0,
    kMonitorPosRequest = 1,
    kMonitorSizeRequest = 2,
    kMonitorPosReply = 3,
    kMonitorSizeReply = 4,
};

// How long a send between host and client may wait for the other thread. A
// hung peer must not freeze this one; a timed-out send counts as no answer.
constexpr UINT kLayoutSendTimeoutMs = 1000;
// Shorter while ending a layout: that may run under the loader lock.
constexpr UINT kLayoutShutdownSendTimeoutMs = 200;
UINT LayoutSendTimeoutMs();

// Sends made while one of these lives use the shutdown bound.
class ShortSendScope
{
public:
    ShortSendScope();
    ~ShortSendScope();
    ShortSendScope(const ShortSendScope&) = delete;
    ShortSendScope& operator=(const ShortSendScope&) = delete;

private:
    UINT m_previous;
};

// Packed pair: two signed 16-bit values in one lParam. Values outside the
// 16-bit range cannot be carried: packing then fails.
bool PackPair(long first, long second, LPARAM* out);
inline bool PackPoint(POINT pt, LPARAM* out) { return PackPair(pt.x, pt.y, out); }
inline bool PackSize(SIZE size, LPARAM* out) { return PackPair(size.cx, size.cy, out); }
POINT UnpackPoint(LPARAM lParam);
SIZE UnpackSize(LPARAM lParam);

bool IsSystemMessage(UINT message);
bool IsFunctionMessage(UINT message);
bool IsLayoutMonitorMessage(UINT message);
int GetSystemMessageCode(const MSG& msg);
// The low word of wParam as a signed 16-bit number.
int GetFunctionMessageCode(const MSG& msg);
int GetFunctionMessageExtra(const MSG& msg);
int MonitorMessageKind(const MSG& msg);

// Every send returns true only when the receiver answered within the bound.
bool SendSystemMessage(HWND window, int code, LPARAM lParam);
bool SendConnect(HWND window, HWND owner);
bool SendDisconnect(HWND window);
bool SendClientDpiAware(HWND owner, HWND client);
bool SendSuspendNotify(HWND window);
bool SendResumeNotify(HWND window);
bool SendPairMaximized(HWND window);
bool SendPairNormal(HWND window);
bool SendMoveTo(HWND window, POINT topLeft);
bool SendResizeTo(HWND window, SIZE size);
bool SendClientDestroyed(HWND owner, HWND client);

bool PostFunctionMessage(HWND owner, LPARAM clientWindow, int code, int extra);
bool PostMoved(HWND owner, HWND client);
bool PostSizing(HWND owner, HWND client, int edge);
bool PostActivated(HWND owner, HWND client);
bool PostRestored(HWND owner, HWND client);
bool PostMinimized(HWND owner, HWND client);
bool PostMaximized(HWND owner, HWND client);
bool PostRestorePair(HWND owner, HWND client);
bool PostRestorePairAtPosition(HWND owner, HWND client);
bool PostDragStarted(HWND owner, HWND client);
bool PostDragEnded(HWND owner, HWND client);

bool SendMonitorPosRequest(HWND window, uint32_t monitor);
bool SendMonitorSizeRequest(HWND window, uint32_t monitor);
bool SendMonitorPosReply(HWND owner, uint32_t monitor, POINT topLeft);
bool SendMonitorSizeReply(HWND owner, uint32_t monitor, SIZE size);

// Keeps a client silent about changes the host makes to its window: system
// message 4 now, 5 to the same window when the scope ends (also by an exception).
class ClientSuspendGuard
{
public:
    explicit ClientSuspendGuard(HWND window);
    ~ClientSuspendGuard();
    ClientSuspendGuard(const ClientSuspendGuard&) = delete;
    ClientSuspendGuard& operator=(const ClientSuspendGuard&) = delete;

private:
    HWND m_window;
};
