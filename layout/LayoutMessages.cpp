/*
 * Implements the message protocol shared by the layout host and its clients. Six registered
 * message ids are fetched on first use and cached, each in its own getter. Codes and 16-bit
 * coordinate pairs are packed into wParam and lParam. Every send goes through one
 * SendMessageTimeoutW under a process-wide bound, which ShortSendScope lowers while it lives.
 * System messages are sent and wait for the receiver, while function messages are posted to the
 * owner window without waiting.
 */
#include "LayoutMessages.h"

#include <atomic>

namespace {

// Caches the id in the getter's own atomic. A zero from RegisterWindowMessageW is stored as zero,
// so the next call registers again. Two threads arriving together both register and store the same
// id, since the system returns one id per name.
UINT RegisteredId(std::atomic<UINT>& id, const wchar_t* name)
{
    UINT value = id.load();
    if (value == 0) {
        value = RegisterWindowMessageW(name);
        id.store(value);
    }
    return value;
}

// The current bound for every layout send, in milliseconds. It starts at kLayoutSendTimeoutMs and
// only ShortSendScope changes it.
std::atomic<UINT> g_sendTimeoutMs{kLayoutSendTimeoutMs};

// A null window or an unregistered id of zero fails without sending. SMTO_ABORTIFHUNG gives up at
// once on a hung receiver. The return only tells whether the receiver answered within the bound;
// the answer's value is ignored.
bool SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window || message == 0)
        return false;
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, LayoutSendTimeoutMs(),
                               &result) != 0;
}

}  // namespace

#define LAYOUT_MESSAGE_ID(getter, name)      \
    UINT getter()                            \
    {                                        \
        static std::atomic<UINT> id{0};      \
        return RegisteredId(id, name);       \
    }

LAYOUT_MESSAGE_ID(GetSystemMessageId, L"TOLVARN_LayoutManagerSystemMessage")
LAYOUT_MESSAGE_ID(GetFunctionMessageId, L"TOLVARN_LayoutManagerFunctionMessage")
LAYOUT_MESSAGE_ID(GetMonitorPosRequestMessageId, L"TOLVARN_LayoutManagerMonitorInfoRequestPosMessage")
LAYOUT_MESSAGE_ID(GetMonitorSizeRequestMessageId, L"TOLVARN_LayoutManagerMonitorInfoRequestSizeMessage")
LAYOUT_MESSAGE_ID(GetMonitorPosReplyMessageId, L"TOLVARN_LayoutManagerMonitorInfoReplyPosMessage")
LAYOUT_MESSAGE_ID(GetMonitorSizeReplyMessageId, L"TOLVARN_LayoutManagerMonitorInfoReplySizeMessage")

#undef LAYOUT_MESSAGE_ID

UINT LayoutSendTimeoutMs()
{
    return g_sendTimeoutMs.load();
}

// Only lowers the bound. With nested scopes, the inner one saves 200, finds it not above 200 and
// stores nothing, then restores 200 on exit. The outer scope's restore of 1000 is the one that
// counts.
ShortSendScope::ShortSendScope() : m_previous(g_sendTimeoutMs.load())
{
    if (m_previous > kLayoutShutdownSendTimeoutMs)
        g_sendTimeoutMs.store(kLayoutShutdownSendTimeoutMs);
}

ShortSendScope::~ShortSendScope()
{
    g_sendTimeoutMs.store(m_previous);
}

// Both values are checked before anything is written, so a refused pair leaves *out untouched.
bool PackPair(long first, long second, LPARAM* out)
{
    if (first < -32768 || first > 32767 || second < -32768 || second > 32767)
        return false;
    // Example: a first value of -20 becomes the low word 0xFFEC, and a second value of 40 adds 40
    // * 65536, giving 0x0028FFEC. Multiplying rather than shifting keeps a negative second value
    // well defined.
    const uint32_t low = static_cast<uint16_t>(static_cast<int16_t>(first));
    // The second value sign-extended to the full lParam width.
    *out = static_cast<LPARAM>(low) | (static_cast<LPARAM>(second) * 65536);
    return true;
}

POINT UnpackPoint(LPARAM lParam)
{
    POINT pt;
    // Each word is read back as a signed 16-bit value, so 0xFFEC gives -20. This undoes PackPair
    // for every pair it accepts.
    pt.x = static_cast<int16_t>(static_cast<uint16_t>(lParam & 0xFFFF));
    pt.y = static_cast<int16_t>(static_cast<uint16_t>((lParam >> 16) & 0xFFFF));
    return pt;
}

SIZE UnpackSize(LPARAM lParam)
{
    const POINT pt = UnpackPoint(lParam);
    SIZE size;
    size.cx = pt.x;
    size.cy = pt.y;
    return size;
}

bool IsSystemMessage(UINT message)
{
    return message != 0 && message == GetSystemMessageId();
}

bool IsFunctionMessage(UINT message)
{
    return message != 0 && message == GetFunctionMessageId();
}

// Builds a MSG only to reuse MonitorMessageKind, which looks at nothing but the message id.
bool IsLayoutMonitorMessage(UINT message)
{
    MSG msg{};
    msg.message = message;
    return MonitorMessageKind(msg) != kNotMonitorMessage;
}

int GetSystemMessageCode(const MSG& msg)
{
    // All of the low 32 bits of wParam count as the code, unlike function messages, which keep
    // only the low word.
    return IsSystemMessage(msg.message) ? static_cast<int>(static_cast<int32_t>(msg.wParam & 0xFFFFFFFF)) : 0;
}

int GetFunctionMessageCode(const MSG& msg)
{
    return IsFunctionMessage(msg.message) ? static_cast<int16_t>(static_cast<uint16_t>(msg.wParam & 0xFFFF)) : 0;
}

int GetFunctionMessageExtra(const MSG& msg)
{
    // Reads the high word as a signed 16-bit value, whatever the message is. A Sizing report
    // carries its edge here.
    return static_cast<int16_t>(static_cast<uint16_t>((msg.wParam >> 16) & 0xFFFF));
}

int MonitorMessageKind(const MSG& msg)
{
    // An id of zero is refused first, so a failed registration cannot make WM_NULL look like a
    // monitor message.
    if (msg.message == 0)
        return kNotMonitorMessage;
    if (msg.message == GetMonitorPosRequestMessageId())
        return kMonitorPosRequest;
    if (msg.message == GetMonitorSizeRequestMessageId())
        return kMonitorSizeRequest;
    if (msg.message == GetMonitorPosReplyMessageId())
        return kMonitorPosReply;
    if (msg.message == GetMonitorSizeReplyMessageId())
        return kMonitorSizeReply;
    return kNotMonitorMessage;
}

bool SendSystemMessage(HWND window, int code, LPARAM lParam)
{
    return SendBounded(window, GetSystemMessageId(), static_cast<WPARAM>(code), lParam);
}

bool SendConnect(HWND window, HWND owner)
{
    return SendSystemMessage(window, Connect, reinterpret_cast<LPARAM>(owner));
}

bool SendDisconnect(HWND window)
{
    return SendSystemMessage(window, Disconnect, 0);
}

bool SendClientDpiAware(HWND owner, HWND client)
{
    return SendSystemMessage(owner, ClientDpiAware, reinterpret_cast<LPARAM>(client));
}

bool SendSuspendNotify(HWND window)
{
    return SendSystemMessage(window, SuspendNotify, 0);
}

bool SendResumeNotify(HWND window)
{
    return SendSystemMessage(window, ResumeNotify, 0);
}

bool SendPairMaximized(HWND window)
{
    return SendSystemMessage(window, PairMaximized, 0);
}

bool SendPairNormal(HWND window)
{
    return SendSystemMessage(window, PairNormal, 0);
}

bool SendMoveTo(HWND window, POINT topLeft)
{
    LPARAM packed = 0;
    // A point outside the 16-bit range is refused before anything is sent, and the call returns
    // false.
    return PackPoint(topLeft, &packed) && SendSystemMessage(window, MoveTo, packed);
}

bool SendResizeTo(HWND window, SIZE size)
{
    LPARAM packed = 0;
    return PackSize(size, &packed) && SendSystemMessage(window, ResizeTo, packed);
}

bool SendClientDestroyed(HWND owner, HWND client)
{
    return SendSystemMessage(owner, ClientDestroyed, reinterpret_cast<LPARAM>(client));
}

bool PostFunctionMessage(HWND owner, LPARAM clientWindow, int code, int extra)
{
    // The code goes in the low word and extra in the high word, each cut to 16 bits; the client
    // window travels in lParam. Posting does not wait, so true means only that the message was
    // queued.
    const WPARAM wParam = static_cast<WPARAM>(static_cast<uint16_t>(code)) |
                          (static_cast<WPARAM>(static_cast<uint16_t>(extra)) << 16);
    return owner && PostMessageW(owner, GetFunctionMessageId(), wParam, clientWindow) != 0;
}

#define LAYOUT_POST(name, code)                                                \
    bool Post##name(HWND owner, HWND client)                                   \
    {                                                                          \
        return PostFunctionMessage(owner, reinterpret_cast<LPARAM>(client), code, 0); \
    }

LAYOUT_POST(Moved, Moved)
LAYOUT_POST(Activated, Activated)
LAYOUT_POST(Restored, Restored)
LAYOUT_POST(Minimized, Minimized)
LAYOUT_POST(Maximized, Maximized)
LAYOUT_POST(RestorePair, RestorePair)
LAYOUT_POST(RestorePairAtPosition, RestorePairAtPosition)
LAYOUT_POST(DragStarted, DragStarted)
LAYOUT_POST(DragEnded, DragEnded)

#undef LAYOUT_POST

bool PostSizing(HWND owner, HWND client, int edge)
{
    // The edge takes the extra word, which GetFunctionMessageExtra reads back.
    return PostFunctionMessage(owner, reinterpret_cast<LPARAM>(client), Sizing, edge);
}

bool SendMonitorPosRequest(HWND window, uint32_t monitor)
{
    // The monitor value rides in wParam. The answer comes back as a separate reply message sent to
    // the owner, not as the result of this send.
    return SendBounded(window, GetMonitorPosRequestMessageId(), monitor, 0);
}

bool SendMonitorSizeRequest(HWND window, uint32_t monitor)
{
    return SendBounded(window, GetMonitorSizeRequestMessageId(), monitor, 0);
}

bool SendMonitorPosReply(HWND owner, uint32_t monitor, POINT topLeft)
{
    LPARAM packed = 0;
    return PackPoint(topLeft, &packed) && SendBounded(owner, GetMonitorPosReplyMessageId(), monitor, packed);
}

bool SendMonitorSizeReply(HWND owner, uint32_t monitor, SIZE size)
{
    LPARAM packed = 0;
    return PackSize(size, &packed) && SendBounded(owner, GetMonitorSizeReplyMessageId(), monitor, packed);
}

// Sends code 4 under the current bound. A failed send is not remembered, so the destructor sends
// code 5 either way.
ClientSuspendGuard::ClientSuspendGuard(HWND window) : m_window(window)
{
    SendSuspendNotify(m_window);
}

ClientSuspendGuard::~ClientSuspendGuard()
{
    SendResumeNotify(m_window);
}
