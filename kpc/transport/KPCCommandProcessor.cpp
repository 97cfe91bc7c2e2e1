// The window transport's processor: set-up, discovery, connection and
// disconnection. Its commands and asynchronous results are in
// KPCProcessorCommands.cpp.
#include "KPCCommandProcessor.h"

#include "KPCLog.h"
#include "KPCProcessorKeys.h"
#include "ScopedHandle.h"
#include "SharedBlock.h"

#include <cstring>
#include <optional>
#include <vector>

namespace {

// Bounds the wait of the discovery broadcast in Connect. With SMTO_ABORTIFHUNG, windows that do
// not respond are skipped rather than waited on.
constexpr UINT kBroadcastTimeoutMs = 1000;

} // namespace

// The window object exists from here, but Initialize refuses one that already has a window handle,
// so a fresh KPCWnd is expected to have none yet. m_pLife is the shared object that every
// LifeWatch observes; it expires only at the end of the destructor.
KPCCommandProcessor::KPCCommandProcessor()
    : m_pWnd(std::make_unique<KPCWnd>()),
      m_hPeerWnd(nullptr),
      m_nConnectResult(0),
      m_nNextCommandMsgId(static_cast<int32_t>(KPC_COMMAND_MSG_FIRST)),
      m_pCommandHandler(nullptr),
      m_dwTargetProcessId(0),
      m_pLife(std::make_shared<char>(0))
{
    KPCLogEntry(GetHwnd(), "KPCCommandProcessor", "void");
    KPCLogExitGuard exitGuard(GetHwnd(), "KPCCommandProcessor", "void");
}

KPCCommandProcessor::~KPCCommandProcessor()
{
    // The exit line comes after the lines of the disconnect below.
    std::optional<KPCLogExitGuard> exitGuard;
    if (m_pWnd) {
        KPCLogEntry(GetHwnd(), "~KPCCommandProcessor", "void");
        exitGuard.emplace(GetHwnd(), "~KPCCommandProcessor", "void");
    }
    // The derived parts are gone: a connected processor tells its peer, but no
    // owner's hook runs.
    KPCCommandProcessor::Disconnect();
    // The window goes only after the disconnect. SendDisconnect passes GetHwnd() as the sender,
    // and the peer ends the link only when that handle matches its own peer window.
    m_pWnd.reset();
    // Calls out that are still on the stack (this destructor ran inside one)
    // see the processor gone from here on.
    m_pLife.reset();
}

HWND KPCCommandProcessor::GetHwnd() const
{
    // Null once the destructor has dropped the window object, so log lines written after that
    // carry a null window.
    return m_pWnd ? m_pWnd->m_hWnd : nullptr;
}

const char* KPCCommandProcessor::GetLoggerName()
{
    return kKpcLoggerName;
}

bool KPCCommandProcessor::Initialize(const wchar_t* selfAppId, const wchar_t* targetAppId)
{
    KPCLogEntry(GetHwnd(), "Initialize", selfAppId, targetAppId);
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "Initialize", result);
    // A second call is refused once the window has a handle. The ids are stored only after Create
    // succeeds, so a failed call leaves them as they were.
    if (!selfAppId || !targetAppId || !m_pWnd || m_pWnd->m_hWnd)
        return result = false;
    if (!m_pWnd->Create(this))
        return result = false;
    m_strSelfAppId = selfAppId;
    m_strTargetAppId = targetAppId;
    return result = true;
}

void KPCCommandProcessor::SetCommandHandler(KPCCommandHandler* handler)
{
    m_pCommandHandler = handler;
}

bool KPCCommandProcessor::CanAcceptConnect() { return true; }
bool KPCCommandProcessor::CanAcceptFindTargetMessage() { return true; }
void KPCCommandProcessor::OnConnected() {}
void KPCCommandProcessor::OnDisconnected() {}

int32_t KPCCommandProcessor::GetConnectResult()
{
    return m_nConnectResult;
}

bool KPCCommandProcessor::IsConnected()
{
    KPCLogEntry(GetHwnd(), "IsConnected", "void");
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "IsConnected", result);
    // IsWindow catches a peer whose window was destroyed without a disconnect message. m_hPeerWnd
    // then stays non-null until Disconnect clears it.
    return result = (m_hPeerWnd != nullptr && IsWindow(m_hPeerWnd));
}

void KPCCommandProcessor::SetPeerWnd(HWND peer)
{
    m_hPeerWnd = peer;
    // The peer's process is opened again, on first use, for the next peer.
    if (!peer)
        m_peerProcess.Release();
}

// A null block yields an empty pack without opening the peer's process. If the cache cannot give
// the process, a null process handle is passed on.
DataPack KPCCommandProcessor::UnpackFromPeerProcess(HANDLE block, bool closeSource)
{
    if (!block)
        return DataPack();
    const PeerProcessRef process = m_peerProcess.For(m_hPeerWnd);
    return UnpackFromProcess(process ? process->get() : nullptr, block, closeSource);
}

void KPCCommandProcessor::ReleasePeerBlock(HANDLE block)
{
    // The block is read with closeSource true only so that its handle in the peer's process
    // closes. The bytes are thrown away, and without a peer process nothing happens.
    std::vector<uint8_t> discarded;
    const PeerProcessRef process = m_peerProcess.For(m_hPeerWnd);
    if (process)
        ReadSharedBlockFrom(process->get(), block, discarded, true);
}

bool KPCCommandProcessor::IsFromPeer(WPARAM sender)
{
    // The sender is the window handle carried in wParam. While not connected, no sender counts as
    // the peer.
    return IsConnected() && reinterpret_cast<HWND>(sender) == m_hPeerWnd;
}

// ---- Discovery and connection ----

bool KPCCommandProcessor::Connect(uint32_t targetProcessId, const wchar_t* text)
{
    KPCLogEntry(GetHwnd(), "Connect", static_cast<int32_t>(targetProcessId), text);
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "Connect", result);
    if (IsConnected())
        return result = true;
    // While the broadcast runs, replies from windows of other processes are ignored by
    // OnReceiveWndMsg_FindTargetAppReply. A value of 0 accepts a reply from any process.
    m_dwTargetProcessId = targetProcessId;

    DataPack pack;
    pack.Set(kpc::kKeyMethodVersion, DataPackValue::FromInt32(GetMethodVersion()));
    pack.Set(kpc::kKeySenderAppId, DataPackValue::FromWString(m_strSelfAppId));
    pack.Set(kpc::kKeyTargetAppId, DataPackValue::FromWString(m_strTargetAppId));
    // The block is the marker followed by the serialized pack; for example, a 60-byte pack gives a
    // 64-byte block.
    std::vector<uint8_t> bytes(sizeof(int32_t) + pack.SerializedSize());
    const int32_t marker = KPC_DISCOVERY_MARKER;
    std::memcpy(bytes.data(), &marker, sizeof(marker));
    uint8_t* pos = bytes.data() + sizeof(marker);
    pack.Serialize(pos);
    // The handle closes when this call returns. Receivers read the block out of this process
    // during the broadcast without closing it, because every receiver reads the same block.
    ScopedHandle block(CreateSharedBlock(static_cast<uint32_t>(bytes.size()), bytes.data()));

    // Answers arrive, and may connect this side, while the broadcast waits.
    const LifeWatch life(*this);
    // With a zero message id nothing is broadcast, and the result is just the current link state.
    if (g_uMsgFindTargetApp != 0) {
        DWORD_PTR ignored = 0;
        // The broadcast's own return value is ignored: success is judged only by whether some
        // reply connected this side.
        SendMessageTimeoutW(HWND_BROADCAST, g_uMsgFindTargetApp, reinterpret_cast<WPARAM>(GetHwnd()),
                            reinterpret_cast<LPARAM>(block.get()), SMTO_ABORTIFHUNG, kBroadcastTimeoutMs, &ignored);
    }
    // If a nested message deleted the processor, return at once, reading no member.
    if (!life.Alive())
        return result = false;
    // Back to 0, so the process filter applies only while this broadcast is running.
    m_dwTargetProcessId = 0;
    return result = IsConnected();
}

void KPCCommandProcessor::AnswerFindTarget(HWND sender, int32_t answer, bool* acknowledged)
{
    // The result is what the broadcaster's window returns. Its reply handler in this class returns
    // true only when it takes the answering window as its peer.
    LRESULT ack = SendMessageTimeoutSafe(sender, g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(GetHwnd()),
                                         static_cast<LPARAM>(answer), false);
    if (acknowledged)
        *acknowledged = ack != 0;
}

bool KPCCommandProcessor::OnReceiveWndMsg_FindTargetApp(WPARAM wParam, LPARAM lParam)
{
    static const char* const op = "OnReceiveWndMsg_FindTargetApp";
    KPCLogEntry(GetHwnd(), op, AsPtr(wParam), AsPtr(lParam));
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), op, result);
    // A connected processor ignores discovery silently, sending no answer.
    if (IsConnected())
        return result = false;
    const LifeWatch life(*this);
    const HWND self = GetHwnd();
    if (!CanAcceptFindTargetMessage()) {
        KPCLogTrace(self, op, "CanAcceptFindTargetMessage", false);
        return result = false;
    }
    if (!life.Alive())
        return result = false;
    HWND sender = reinterpret_cast<HWND>(wParam);

    bool readable = false;
    DataPack pack;
    std::wstring senderAppId;
    std::wstring targetAppId;
    try {
        std::vector<uint8_t> bytes;
        int32_t marker = 0;
        // The block stays open in the sender's process (closeSource false). A block that cannot be
        // read, is shorter than the marker, has another marker, or fails to deserialize gets a
        // bad-request answer, even though it cannot be told which application it looks for.
        if (ReadPeerSharedBlock(sender, reinterpret_cast<HANDLE>(lParam), bytes, false) &&
            bytes.size() >= sizeof(marker)) {
            std::memcpy(&marker, bytes.data(), sizeof(marker));
            if (marker == KPC_DISCOVERY_MARKER) {
                const uint8_t* pos = bytes.data() + sizeof(marker);
                pack.Deserialize(pos, bytes.data() + bytes.size());
                senderAppId = pack.Get(kpc::kKeySenderAppId).GetWString();
                targetAppId = pack.Get(kpc::kKeyTargetAppId).GetWString();
                readable = true;
            }
        }
    } catch (...) {
        readable = false;
    }
    if (!readable) {
        AnswerFindTarget(sender, KPC_CONNECT_BAD_REQUEST, nullptr);
        return result = false;
    }
    KPCLogTrace(GetHwnd(), op, "strSenderAppId", senderAppId);
    KPCLogTrace(GetHwnd(), op, "strTargetAppId", targetAppId);
    // The ids must mirror each other. A broadcast from self "A" to target "B" matches only a
    // processor whose self is "B" and whose target is "A". No answer is sent on a mismatch, so
    // broadcasts meant for others are left to them.
    if (senderAppId != m_strTargetAppId || targetAppId != m_strSelfAppId)
        return result = false;   // looks for another application
    if (!CanAcceptConnect() || !life.Alive())
        return result = false;

    // The version is read only once the broadcast is known to look for us.
    int32_t peerVersion = 0;
    try {
        peerVersion = pack.Get(kpc::kKeyMethodVersion).GetInt32();
    } catch (...) {
        AnswerFindTarget(sender, KPC_CONNECT_BAD_REQUEST, nullptr);
        return result = false;
    }
    const int32_t ownVersion = GetMethodVersion();
    // Major is version / 100 and minor is version % 100. For example, 203 against 203 accepts,
    // while 203 against 204 answers that the versions differ.
    if (peerVersion / 100 == ownVersion / 100 && peerVersion % 100 == ownVersion % 100) {
        // The answer is a send: messages that arrive meanwhile may connect this
        // side to someone else, or delete it.
        const HWND before = m_hPeerWnd;
        bool acknowledged = false;
        AnswerFindTarget(sender, KPC_CONNECT_ACCEPTED, &acknowledged);
        // The processor was deleted during the send; result is a local, so returning touches
        // nothing of it.
        if (!life.Alive())
            return result = true;
        // Link only when the broadcaster took this window (nonzero answer) and no nested message
        // linked this side meanwhile. Otherwise true is still returned, but no link is made.
        if (acknowledged && m_hPeerWnd == before) {
            SetPeerWnd(sender);
            OnConnected();
        }
        return result = true;
    }
    AnswerFindTarget(sender, KPC_CONNECT_VERSION_DIFFERS, nullptr);
    return result = false;
}

bool KPCCommandProcessor::OnReceiveWndMsg_FindTargetAppReply(WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnReceiveWndMsg_FindTargetAppReply", AsPtr(wParam), static_cast<int32_t>(lParam));
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "OnReceiveWndMsg_FindTargetAppReply", result);
    // During one broadcast the first accepting answer wins.
    if (IsConnected())
        return result = false;
    HWND answering = reinterpret_cast<HWND>(wParam);
    // The filter holds only during a Connect broadcast to a nonzero process id.
    if (m_dwTargetProcessId != 0) {
        DWORD pid = 0;
        GetWindowThreadProcessId(answering, &pid);
        if (pid != m_dwTargetProcessId)
            return result = false;
    }
    const int32_t answer = static_cast<int32_t>(lParam);
    switch (answer) {
    case KPC_CONNECT_ACCEPTED:
        m_nConnectResult = KPC_CONNECT_ACCEPTED;
        SetPeerWnd(answering);
        OnConnected();
        return result = true;
    case KPC_CONNECT_BAD_REQUEST:
        // A version mismatch, once seen, tells more than a bad request.
        if (m_nConnectResult != KPC_CONNECT_VERSION_DIFFERS)
            m_nConnectResult = KPC_CONNECT_BAD_REQUEST;
        return result = false;
    case KPC_CONNECT_VERSION_DIFFERS:
        m_nConnectResult = KPC_CONNECT_VERSION_DIFFERS;
        return result = false;
    // Any other answer value also takes the link, but it leaves m_nConnectResult as it was. For
    // example, an answer of 7 connects while GetConnectResult still reports the previous value.
    default:
        SetPeerWnd(answering);
        OnConnected();
        return result = true;
    }
}

// Links directly, with no ids or version check on either side; the peer decides only by its
// CanAcceptConnect.
bool KPCCommandProcessor::ConnectWithWnd(HWND hWnd)
{
    KPCLogEntry(GetHwnd(), "ConnectWithWnd", hWnd);
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "ConnectWithWnd", result);
    if (IsConnected())
        return result = true;
    const LifeWatch life(*this);
    const HWND before = m_hPeerWnd;
    LRESULT answer = g_uMsgConnect == 0
                         ? 0
                         : SendMessageTimeoutSafe(hWnd, g_uMsgConnect, reinterpret_cast<WPARAM>(GetHwnd()), 0, false);
    if (!life.Alive())
        return result = false;
    // A link made by a message served during the send is left as it is.
    if (m_hPeerWnd == before)
        SetPeerWnd(static_cast<uint32_t>(answer) != 0 ? hWnd : nullptr);
    return result = IsConnected();
}

bool KPCCommandProcessor::OnReceiveWndMsg_Connect(WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnReceiveWndMsg_Connect", AsPtr(wParam));
    (void)lParam;
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "OnReceiveWndMsg_Connect", result);
    if (IsConnected())
        return result = false;
    // A direct request obeys the same consent as discovery.
    const LifeWatch life(*this);
    // CanAcceptConnect is application code that may serve messages, so both the processor's life
    // and the link are checked again after it.
    if (!CanAcceptConnect() || !life.Alive() || IsConnected())
        return result = false;
    SetPeerWnd(reinterpret_cast<HWND>(wParam));
    OnConnected();
    return result = true;
}

bool KPCCommandProcessor::SendDisconnect()
{
    KPCLogEntry(GetHwnd(), "SendDisconnect", "void");
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "SendDisconnect", result);
    if (g_uMsgDisconnect == 0)
        return result = false;
    // True when the peer's window returns nonzero. The peer's handler returns true when it was not
    // connected or when this window was its peer.
    return result = SendMessageTimeoutSafe(m_hPeerWnd, g_uMsgDisconnect, reinterpret_cast<WPARAM>(GetHwnd()), 0,
                                           false) != 0;
}

bool KPCCommandProcessor::Disconnect()
{
    KPCLogEntry(GetHwnd(), "Disconnect", "void");
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "Disconnect", result);
    if (IsConnected()) {
        // While the peer is told, this thread serves messages: the peer's own
        // disconnect may cross ours (and end the link already), or a handler
        // may delete this processor. The hook runs once, for this peer only.
        const LifeWatch life(*this);
        const HWND peer = m_hPeerWnd;
        SendDisconnect();
        if (!life.Alive())
            return result = true;
        if (m_hPeerWnd == peer) {
            SetPeerWnd(nullptr);
            OnDisconnected();
            if (!life.Alive())
                return result = true;
        }
        // False only when a message served during the send linked this side to a new peer.
        return result = !IsConnected();
    }
    if (m_hPeerWnd) {
        // The peer's window has gone without telling us.
        SetPeerWnd(nullptr);
        OnDisconnected();
    }
    return result = true;
}

bool KPCCommandProcessor::OnReceiveWndMsg_Disconnect(WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnReceiveWndMsg_Disconnect", AsPtr(wParam));
    (void)lParam;
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "OnReceiveWndMsg_Disconnect", result);
    // Nothing to end, as when two disconnects cross: reported as handled.
    if (!IsConnected())
        return result = true;
    // A disconnect from a window other than the peer leaves the link untouched.
    if (reinterpret_cast<HWND>(wParam) != m_hPeerWnd)
        return result = false;
    SetPeerWnd(nullptr);
    OnDisconnected();
    return result = true;
}
