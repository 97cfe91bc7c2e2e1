#include "KPCCommandProcessor.h"

#include "KPCCommandEnds.h"
#include "KPCException.h"
#include "KPCLog.h"
#include "KPCProcessorKeys.h"
#include "ScopedHandle.h"
#include "SharedBlock.h"

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Longest wait of a synchronous command: no limit while the peer keeps serving messages.
constexpr UINT kSyncSendTimeoutMs = 2147483647u;
constexpr UINT kBroadcastTimeoutMs = 1000;

void* AsPtr(WPARAM v) { return reinterpret_cast<void*>(v); }
void* AsPtr(LPARAM v) { return reinterpret_cast<void*>(v); }
void* AsPtr(KPCAsyncCallback f) { return reinterpret_cast<void*>(f); }

} // namespace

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
    m_pWnd.reset();
    // Calls out that are still on the stack (this destructor ran inside one)
    // see the processor gone from here on.
    m_pLife.reset();
}

HWND KPCCommandProcessor::GetHwnd() const
{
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
    return result = (m_hPeerWnd != nullptr && IsWindow(m_hPeerWnd));
}

void KPCCommandProcessor::SetPeerWnd(HWND peer)
{
    m_hPeerWnd = peer;
    // The peer's process is opened again, on first use, for the next peer.
    if (!peer)
        m_peerProcess.Release();
}

DataPack KPCCommandProcessor::UnpackFromPeerProcess(HANDLE block, bool closeSource)
{
    if (!block)
        return DataPack();
    const PeerProcessRef process = m_peerProcess.For(m_hPeerWnd);
    return UnpackFromProcess(process ? process->get() : nullptr, block, closeSource);
}

void KPCCommandProcessor::ReleasePeerBlock(HANDLE block)
{
    std::vector<uint8_t> discarded;
    const PeerProcessRef process = m_peerProcess.For(m_hPeerWnd);
    if (process)
        ReadSharedBlockFrom(process->get(), block, discarded, true);
}

bool KPCCommandProcessor::IsFromPeer(WPARAM sender)
{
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
    m_dwTargetProcessId = targetProcessId;

    DataPack pack;
    pack.Set(kpc::kKeyMethodVersion, DataPackValue::FromInt32(GetMethodVersion()));
    pack.Set(kpc::kKeySenderAppId, DataPackValue::FromWString(m_strSelfAppId));
    pack.Set(kpc::kKeyTargetAppId, DataPackValue::FromWString(m_strTargetAppId));
    std::vector<uint8_t> bytes(sizeof(int32_t) + pack.SerializedSize());
    const int32_t marker = KPC_DISCOVERY_MARKER;
    std::memcpy(bytes.data(), &marker, sizeof(marker));
    uint8_t* pos = bytes.data() + sizeof(marker);
    pack.Serialize(pos);
    ScopedHandle block(CreateSharedBlock(static_cast<uint32_t>(bytes.size()), bytes.data()));

    // Answers arrive, and may connect this side, while the broadcast waits.
    const LifeWatch life(*this);
    if (g_uMsgFindTargetApp != 0) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(HWND_BROADCAST, g_uMsgFindTargetApp, reinterpret_cast<WPARAM>(GetHwnd()),
                            reinterpret_cast<LPARAM>(block.get()), SMTO_ABORTIFHUNG, kBroadcastTimeoutMs, &ignored);
    }
    if (!life.Alive())
        return result = false;
    m_dwTargetProcessId = 0;
    return result = IsConnected();
}

void KPCCommandProcessor::AnswerFindTarget(HWND sender, int32_t answer, bool* acknowledged)
{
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
    if (peerVersion / 100 == ownVersion / 100 && peerVersion % 100 == ownVersion % 100) {
        // The answer is a send: messages that arrive meanwhile may connect this
        // side to someone else, or delete it.
        const HWND before = m_hPeerWnd;
        bool acknowledged = false;
        AnswerFindTarget(sender, KPC_CONNECT_ACCEPTED, &acknowledged);
        if (!life.Alive())
            return result = true;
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
    default:
        SetPeerWnd(answering);
        OnConnected();
        return result = true;
    }
}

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
    if (!IsConnected())
        return result = true;
    if (reinterpret_cast<HWND>(wParam) != m_hPeerWnd)
        return result = false;
    SetPeerWnd(nullptr);
    OnDisconnected();
    return result = true;
}

// ---- Commands ----

int32_t KPCCommandProcessor::SendCommandSync(const DataPack& command, DataPack& reply, int32_t& handlerResult)
{
    const std::wstring name = command.Get(kpc::kKeyCommand).GetWString();
    KPCLogEntry(GetHwnd(), "SendCommandSync", name, static_cast<void*>(&reply), handlerResult);
    int32_t result = KPC_PROC_FAILED;
    KPCLogExitGuard exitGuard(GetHwnd(), "SendCommandSync", result);
    if (!IsConnected())
        return result = KPC_PROC_FAILED;
    if (IsCommandInProcessing(name))
        return result = KPC_PROC_BUSY;
    if (g_uMsgCommand == 0)
        return result = KPC_PROC_FAILED;
    ScopedHandle block(PackToSharedMemory(command));
    if (!block)
        return result = KPC_PROC_FAILED;
    // The reply block lives in the process we sent to, even if a nested message
    // changes the peer (or deletes this processor) while we wait: from here on
    // only locals are used.
    HWND peer = m_hPeerWnd;
    const PeerProcessRef peerProcess = m_peerProcess.For(peer);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(peer, g_uMsgCommand, reinterpret_cast<WPARAM>(GetHwnd()),
                             reinterpret_cast<LPARAM>(block.release()), SMTO_NOTIMEOUTIFNOTHUNG | SMTO_ABORTIFHUNG,
                             kSyncSendTimeoutMs, &answer))
        answer = 0;
    const LRESULT replyBlock = static_cast<LRESULT>(answer);
    // The request block is left alone on failure: the peer may still read (and close) it.
    if (replyBlock == 0)
        return result = KPC_PROC_FAILED;
    DataPack received = UnpackFromProcess(peerProcess ? peerProcess->get() : nullptr,
                                          reinterpret_cast<HANDLE>(replyBlock), true);
    if (received.empty()) {
        reply.clear();
        return result = KPC_PROC_FAILED;
    }
    reply = std::move(received);
    handlerResult = reply.Get(kpc::kKeyHandlerReturnCode).GetInt32();
    return result = KPC_PROC_OK;
}

int32_t KPCCommandProcessor::SendCommandAsync(const DataPack& command, KPCAsyncCallback callback, void* userData,
                                              bool lastComeFirstServed)
{
    const std::wstring name = command.Get(kpc::kKeyCommand).GetWString();
    KPCLogEntry(GetHwnd(), "SendCommandAsync", name, AsPtr(callback), userData, lastComeFirstServed);
    int32_t result = KPC_PROC_FAILED;
    KPCLogExitGuard exitGuard(GetHwnd(), "SendCommandAsync", result);
    if (!IsConnected())
        return result = KPC_PROC_FAILED;
    if (IsCommandInProcessing(name))
        return result = KPC_PROC_BUSY;
    if (callback)
        AddPendingAsync(callback, userData);
    result = SendCommandAsync_Impl(command, callback, userData, lastComeFirstServed);
    if (result != KPC_PROC_OK && callback)
        TakePendingAsync(callback, userData);
    return result;
}

int32_t KPCCommandProcessor::SendCommandAsync_Impl(const DataPack& command, KPCAsyncCallback callback,
                                                   void* userData, bool lastComeFirstServed)
{
    const std::wstring name = command.Get(kpc::kKeyCommand).GetWString();
    KPCLogEntry(GetHwnd(), "SendCommandAsync_Impl", name, AsPtr(callback), userData, lastComeFirstServed);
    int32_t result = KPC_PROC_FAILED;
    KPCLogExitGuard exitGuard(GetHwnd(), "SendCommandAsync_Impl", result);
    DataPack copy(command);
    copy.Set(kpc::kKeyCallbackFuncPtr, DataPackValue::FromInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(callback))));
    copy.Set(kpc::kKeyUserDataPtr, DataPackValue::FromInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(userData))));
    ScopedHandle block(PackToSharedMemory(copy));
    if (!block)
        return result = KPC_PROC_FAILED;
    const UINT msg = lastComeFirstServed ? g_uMsgCommandAsyncLcfs : g_uMsgCommandAsync;
    if (msg == 0 || !m_hPeerWnd ||
        !PostMessageW(m_hPeerWnd, msg, reinterpret_cast<WPARAM>(GetHwnd()), reinterpret_cast<LPARAM>(block.get())))
        return result = KPC_PROC_FAILED;   // the block closes with its owner
    block.release();   // the receiver closes it when it reads it
    return result = KPC_PROC_OK;
}

int32_t KPCCommandProcessor::OnReceiveCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = request.Get(kpc::kKeyCommand).GetWString();
    int32_t result = 0;
    if (m_pWnd)
        KPCLogEntry(GetHwnd(), "OnReceiveCommand", name, static_cast<void*>(&reply));
    // The handler may delete this processor: the exit line asks the watch first.
    struct ExitLine
    {
        KPCCommandProcessor* self;
        LifeWatch life;
        const int32_t& result;
        ~ExitLine()
        {
            if (life.Alive() && self->m_pWnd)
                KPCLog(kKpcLoggerName, 0, "[{}] {} => {}", static_cast<const void*>(self->GetHwnd()),
                       "OnReceiveCommand", result);
        }
    } exitLine{this, LifeWatch(*this), result};
    if (!m_pCommandHandler)
        throw kpc::KPCException(3, std::wstring());
    return result = kpc::HandleCommand(*m_pCommandHandler, request, reply);
}

void KPCCommandProcessor::GetParams(DataPack& params, HANDLE block)
{
    KPCLogEntry(GetHwnd(), "GetParams", block);
    KPCLogExitGuard exitGuard(GetHwnd(), "GetParams", "DataPack");
    params = UnpackFromPeerProcess(block, true);
}

LRESULT KPCCommandProcessor::OnReceiveWndMsg_Command(WPARAM wParam, LPARAM lParam)
{
    static const char* const op = "OnReceiveWndMsg_Command";
    KPCLogEntry(GetHwnd(), op, AsPtr(wParam), AsPtr(lParam));
    HANDLE result = nullptr;
    KPCLogExitGuard exitGuard(GetHwnd(), op, result);
    // Only the connected peer may hand us a block: reading one closes the
    // handle in the sender's process.
    if (!IsFromPeer(wParam))
        return 0;
    // A nested command must give the outer command its name back, or the busy
    // rule would stop protecting it.
    const std::wstring outerCommand = m_strCommandInProcessing;
    const LifeWatch life(*this);
    bool nameSet = false;
    try {
        // Read here rather than through GetParams, whose own trace lines do not
        // belong to this operation.
        DataPack request = UnpackFromPeerProcess(reinterpret_cast<HANDLE>(lParam), true);
        if (request.empty())
            return 0;
        const std::wstring name = request.Get(kpc::kKeyCommand).GetWString();
        {
            KPCLogTrace(GetHwnd(), op, "m_strCommandInProcessing", m_strCommandInProcessing);
        }
        SetCommandInProcessing(name);
        nameSet = true;
        {
            KPCLogTrace(GetHwnd(), op, "m_strCommandInProcessing", m_strCommandInProcessing);
        }
        DataPack reply;
        const int32_t code = OnReceiveCommand(request, reply);
        // Deleted by its handler: its window is gone with it, so a reply block
        // could never be fetched by the peer. Answer as for no reply.
        if (!life.Alive())
            return 0;
        reply.Set(kpc::kKeyHandlerReturnCode, DataPackValue::FromInt32(code));
        if (request.find(kpc::kKeyCallbackFuncPtr) != request.end()) {
            reply.Set(kpc::kKeyCallbackFuncPtr, request.Get(kpc::kKeyCallbackFuncPtr));
            reply.Set(kpc::kKeyUserDataPtr, request.Get(kpc::kKeyUserDataPtr));
        }
        SetCommandInProcessing(outerCommand);
        nameSet = false;
        result = PackToSharedMemory(reply);
        return reinterpret_cast<LRESULT>(result);
    } catch (...) {
        // Answered as an empty request: no reply.
        if (nameSet && life.Alive())
            SetCommandInProcessing(outerCommand);
        result = nullptr;
        return 0;
    }
}

bool KPCCommandProcessor::OnReceiveWndMsg_CommandAsync(WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnReceiveWndMsg_CommandAsync", AsPtr(wParam), AsPtr(lParam));
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "OnReceiveWndMsg_CommandAsync", result);
    if (!IsConnected())
        return result = true;
    if (reinterpret_cast<HWND>(wParam) != m_hPeerWnd)
        return result = false;
    const LifeWatch life(*this);
    const LRESULT replyBlock = OnReceiveWndMsg_Command(wParam, lParam);
    if (replyBlock == 0)
        return result = false;
    if (!life.Alive()) {
        ScopedHandle orphan(reinterpret_cast<HANDLE>(replyBlock));   // no window left to send it from
        return result = false;
    }
    PostNotifyAsyncResult(reinterpret_cast<HANDLE>(replyBlock));
    return result = true;
}

void KPCCommandProcessor::PostNotifyAsyncResult(HANDLE replyBlock)
{
    KPCLogEntry(GetHwnd(), "PostNotifyAsyncResult", replyBlock);
    KPCLogExitGuard exitGuard(GetHwnd(), "PostNotifyAsyncResult", "void");
    ScopedHandle block(replyBlock);
    // With no peer a null window would post to our own thread instead.
    if (g_uMsgNotifyAsyncResult != 0 && m_hPeerWnd &&
        PostMessageW(m_hPeerWnd, g_uMsgNotifyAsyncResult, reinterpret_cast<WPARAM>(GetHwnd()),
                     reinterpret_cast<LPARAM>(block.get())))
        block.release();   // the peer closes it when it reads it
}

void KPCCommandProcessor::OnReceiveWndMsg_NotifyAsyncResult(WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnReceiveWndMsg_NotifyAsyncResult", AsPtr(wParam), AsPtr(lParam));
    KPCLogExitGuard exitGuard(GetHwnd(), "OnReceiveWndMsg_NotifyAsyncResult", "void");
    if (!IsFromPeer(wParam))
        return;
    try {
        DataPack reply = UnpackFromPeerProcess(reinterpret_cast<HANDLE>(lParam), true);
        if (reply.empty() || reply.find(kpc::kKeyCallbackFuncPtr) == reply.end())
            return;
        const int64_t func = reply.Get(kpc::kKeyCallbackFuncPtr).GetInt64();
        if (func == 0)
            return;
        const int64_t user = reply.Get(kpc::kKeyUserDataPtr).GetInt64();
        KPCAsyncCallback callback = reinterpret_cast<KPCAsyncCallback>(static_cast<intptr_t>(func));
        void* userData = reinterpret_cast<void*>(static_cast<intptr_t>(user));
        // Only a pair this processor sent, and only once per send.
        if (!TakePendingAsync(callback, userData))
            return;
        callback(reply, userData);
    } catch (...) {
    }
}

bool KPCCommandProcessor::OnReceiveWndMsg_CommandAsyncLcfs(WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnReceiveWndMsg_CommandAsyncLcfs", AsPtr(wParam), AsPtr(lParam));
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "OnReceiveWndMsg_CommandAsyncLcfs", result);
    if (!IsFromPeer(wParam))
        return result = false;
    std::wstring name;
    try {
        // Peeked only: the block must stay valid for the re-posted message.
        DataPack request = UnpackFromPeerProcess(reinterpret_cast<HANDLE>(lParam), false);
        if (request.empty())
            return result = false;
        name = request.Get(kpc::kKeyCommand).GetWString();
    } catch (...) {
        return result = false;
    }
    auto it = m_mapCommandMsgId.find(name);
    if (it == m_mapCommandMsgId.end()) {
        if (m_nNextCommandMsgId > static_cast<int32_t>(KPC_COMMAND_MSG_LAST)) {
            // No private identifier left for a new name: run it as a plain asynchronous command.
            return result = OnReceiveWndMsg_CommandAsync(wParam, lParam);
        }
        it = m_mapCommandMsgId.emplace(name, m_nNextCommandMsgId++).first;
    }
    const UINT msg = static_cast<UINT>(it->second);
    if (PostMessageW(GetHwnd(), msg, wParam, lParam)) {
        m_setLcfsReposts.emplace(msg, lParam);
    } else {
        // Never to be run: release the sender's block now rather than never.
        ReleasePeerBlock(reinterpret_cast<HANDLE>(lParam));
    }
    return result = true;
}

void KPCCommandProcessor::OnUserMsg_CommandInternal(UINT msg, WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnUserMsg_CommandInternal", static_cast<uint32_t>(msg), static_cast<uint64_t>(wParam),
                static_cast<int64_t>(lParam));
    KPCLogExitGuard exitGuard(GetHwnd(), "OnUserMsg_CommandInternal", "void");
    auto repost = m_setLcfsReposts.find(std::make_pair(msg, lParam));
    if (repost == m_setLcfsReposts.end())
        return;   // not one of our re-posts
    m_setLcfsReposts.erase(repost);
    if (!IsFromPeer(wParam))
        return;
    // Only a re-post of our own counts as newer: a message that anyone can post
    // with this identifier must not make a genuine command be dropped. Both
    // must hold: one of ours is outstanding, and the queue still holds a
    // message of this identifier (an outstanding entry whose message a foreign
    // loop removed unseen must not drop every later command of the name).
    const auto ours = m_setLcfsReposts.lower_bound(std::make_pair(msg, std::numeric_limits<LPARAM>::min()));
    const bool newerOfOurs = ours != m_setLcfsReposts.end() && ours->first == msg;
    MSG newer;
    if (newerOfOurs && PeekMessageA(&newer, GetHwnd(), msg, msg, PM_NOREMOVE)) {
        // A newer command of this name is queued: release this one unrun.
        ReleasePeerBlock(reinterpret_cast<HANDLE>(lParam));
        return;
    }
    OnReceiveWndMsg_CommandAsync(wParam, lParam);
}

LRESULT KPCCommandProcessor::OnUserMsg(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)msg;
    (void)wParam;
    (void)lParam;
    return 0;
}

bool KPCCommandProcessor::IsCommandInProcessing(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(m_csCommandInProcessing);
    return name == m_strCommandInProcessing;
}

void KPCCommandProcessor::SetCommandInProcessing(const std::wstring& name)
{
    std::lock_guard<std::mutex> lock(m_csCommandInProcessing);
    m_strCommandInProcessing = name;
}

void KPCCommandProcessor::AddPendingAsync(KPCAsyncCallback callback, void* userData)
{
    m_setPendingAsync.emplace(callback, userData);
}

bool KPCCommandProcessor::TakePendingAsync(KPCAsyncCallback callback, void* userData)
{
    auto it = m_setPendingAsync.find(std::make_pair(callback, userData));
    if (it == m_setPendingAsync.end())
        return false;
    m_setPendingAsync.erase(it);
    return true;
}
