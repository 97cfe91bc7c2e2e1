/*
 * Carries the command processor's sends and notices over named pipes instead of window messages,
 * through a pipe handler it owns. Each outgoing command, async result or disconnect request is
 * stored in the handler as a hand-over item under a key, and the key is then sent or posted to the
 * handler's pipe window; if that message cannot be delivered, the key is taken back so the item is
 * not left behind. Reports from the pipe side come back as messages to this processor's own
 * window: DeliverConnected and DeliverDisconnect count a notice before sending, and the handlers
 * act only when they can take one, so an unannounced message changes nothing. Initialize must
 * succeed before Connect, which needs both windows; teardown runs disconnect, then listener,
 * reader and message loop thread.
 */
#include "KPCRemoteCommandProcessor.h"

#include "KPCLog.h"
#include "KPCNamedPipeHandler.h"
#include "KPCProcessorKeys.h"
#include "KPCProcessorSend.h"
#include "SharedBlock.h"

#include <memory>

namespace {

// Fixed pause, in milliseconds, that Disconnect takes after its request, whatever the request's
// outcome.
constexpr DWORD kAfterDisconnectMs = 100;

// Takes one pending notice; false when none was announced.
bool TakeNotice(std::atomic<int>& notices)
{
    // Decrements only while the count is positive, so it never goes below zero; a failed
    // compare_exchange_weak, spurious or not, reloads n and retries. With a count of 1 and two
    // callers, exactly one gets true.
    int n = notices.load();
    while (n > 0) {
        if (notices.compare_exchange_weak(n, n - 1))
            return true;
    }
    return false;
}

} // namespace

IKPCPipeOwner* PipeOwnerOf(KPCRemoteCommandProcessor* owner)
{
    return owner;
}

// The handler gets this processor as its owner, and the access flag and security attributes are
// passed through unchanged.
KPCRemoteCommandProcessor::KPCRemoteCommandProcessor(bool openPipeAccess, SECURITY_ATTRIBUTES* pipeSecurity)
    : m_pPipeHandler(std::make_unique<KPCNamedPipeHandler>(this, openPipeAccess, pipeSecurity))
{
}

KPCRemoteCommandProcessor::~KPCRemoteCommandProcessor()
{
    // Set first, so a disconnect report served during the Disconnect below does not restart the
    // listener.
    m_bStopping.store(true);
    Disconnect();
    m_pPipeHandler->StopListener();
    m_pPipeHandler->StopReader();
    m_pPipeHandler->ClosePipes();
    m_pPipeHandler->StopMessageLoopThread();
    m_pPipeHandler.reset();
    // The base's own disconnect must not take our window for a peer.
    SetPeerWnd(nullptr);
}

bool KPCRemoteCommandProcessor::Initialize(const wchar_t* selfAppId, const wchar_t* targetAppId)
{
    if (!KPCCommandProcessor::Initialize(selfAppId, targetAppId))
        return false;   // without its window nothing received could ever be run
    if (!m_pPipeHandler->StartMessageLoopThread())
        return false;
    m_pPipeHandler->StartListener();
    return true;
}

bool KPCRemoteCommandProcessor::Connect(uint32_t targetProcessId, const wchar_t* serverName)
{
    KPCLogEntry(GetHwnd(), "Connect", static_cast<int32_t>(targetProcessId), serverName);
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "Connect", result);
    if (IsConnected())
        return result = true;
    if (!GetHwnd() || !m_pPipeHandler->GetPipeWnd())
        return result = false;   // not initialised: nothing could be delivered
    // A null server name means the local machine.
    const std::wstring server = serverName ? serverName : L".";
    // Stopped before dialling out so this side is not also waiting as a listener; a failed dial
    // restarts it below.
    m_pPipeHandler->StopListener();
    if (IsConnected())
        return result = true;   // a peer dialled in while the listener was stopping
    // Stays -1 if the handler never sets it; the switch then leaves m_nConnectResult as it was.
    int32_t status = -1;
    const bool linked = m_pPipeHandler->ConnectToListener(server, status);
    if (linked)
        m_pPipeHandler->StartReader(false);
    else
        m_pPipeHandler->StartListener();
    switch (status) {
    case 0:
        m_nConnectResult = KPC_CONNECT_ACCEPTED;
        break;
    case 1:
        // A version mismatch already recorded is kept: a result of KPC_CONNECT_VERSION_DIFFERS
        // followed by status 1 stays KPC_CONNECT_VERSION_DIFFERS.
        if (m_nConnectResult != KPC_CONNECT_VERSION_DIFFERS)
            m_nConnectResult = KPC_CONNECT_BAD_REQUEST;
        break;
    case 2:
        m_nConnectResult = KPC_CONNECT_VERSION_DIFFERS;
        break;
    default:
        break;
    }
    // Only status 1 or 2 refuses a linked pipe; 0 or any other value, including the unset -1,
    // counts as connected.
    if (linked && status != 1 && status != 2) {
        OnConnected();
        return result = true;
    }
    return result = false;
}

// Makes no connection through the window; it only reports whether the pipe link is already up.
bool KPCRemoteCommandProcessor::ConnectWithWnd(HWND hWnd)
{
    KPCLogEntry(GetHwnd(), "ConnectWithWnd", hWnd);
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "ConnectWithWnd", result);
    return result = IsConnected();
}

bool KPCRemoteCommandProcessor::Disconnect()
{
    KPCLogEntry(GetHwnd(), "Disconnect", "void");
    bool result = true;
    KPCLogExitGuard exitGuard(GetHwnd(), "Disconnect", result);
    if (!IsConnected())
        return result = true;
    HWND pipeWnd = m_pPipeHandler->GetPipeWnd();
    // The disconnect item carries no data; its key travels in lParam.
    const WPARAM token = m_pPipeHandler->PutHandOver(std::unique_ptr<KPCPipeHandOver>(new KPCPipeHandOver()));
    // Serves the messages sent to this thread while the request goes out.
    if (!pipeWnd || !SendMessageW(pipeWnd, KPC_PIPE_MSG_DISCONNECT, 0, static_cast<LPARAM>(token)))
        m_pPipeHandler->TakeHandOver(token);
    Sleep(kAfterDisconnectMs);
    return result = true;
}

// False once the handler has been released, as at the end of the destructor.
bool KPCRemoteCommandProcessor::IsConnected()
{
    KPCLogEntry(GetHwnd(), "IsConnected", "void");
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "IsConnected", result);
    return result = (m_pPipeHandler != nullptr && m_pPipeHandler->IsConnected());
}

// Returns false without condition, so this processor never accepts find-target messages.
bool KPCRemoteCommandProcessor::CanAcceptFindTargetMessage()
{
    return false;
}

int32_t KPCRemoteCommandProcessor::SendCommandSync(const DataPack& command, DataPack& reply, int32_t& handlerResult)
{
    return CheckedSend(
        "SendCommandSync", command,
        [&](const std::wstring&) -> int32_t {
            HWND pipeWnd = m_pPipeHandler->GetPipeWnd();
            if (!pipeWnd)
                return KPC_PROC_FAILED;
            // A send from a handler that runs while our own send waits: the pipe
            // window is blocked on the outer answer, which waits for this
            // handler, so the nested send could never go out.
            if (m_nSyncSendsWaiting > 0)
                return KPC_PROC_FAILED;
            // The command is copied into the item; the pipe window reads it by key.
            std::unique_ptr<KPCPipeHandOver> item(new KPCPipeHandOver());
            item->pack = command;
            const WPARAM key = m_pPipeHandler->PutHandOver(std::move(item));
            // Commands the peer sends meanwhile run on this thread while it waits here.
            ++m_nSyncSendsWaiting;
            const LRESULT sent = SendMessageW(pipeWnd, KPC_PIPE_MSG_SEND_SYNC, key, 0);
            --m_nSyncSendsWaiting;
            if (sent == 0) {
                m_pPipeHandler->TakeHandOver(key);   // never reached the window
                return KPC_PROC_FAILED;
            }
            // The pipe window answers with a heap DataPack that this side now owns and deletes.
            std::unique_ptr<DataPack> answer(reinterpret_cast<DataPack*>(sent));
            reply = std::move(*answer);
            // An answer without a readable processor code is a failed delivery, not a crash.
            auto code = reply.find(kpc::kKeyProcessorReturnCode);
            if (code == reply.end() || code->second.tag != DPK_INT32)
                return KPC_PROC_FAILED;
            const int32_t peerResult = code->second.int32Val;
            // The handler code is read only after a processor code of KPC_PROC_OK; any other code,
            // say KPC_PROC_BUSY, is returned as is with handlerResult untouched.
            if (peerResult == KPC_PROC_OK) {
                auto handlerCode = reply.find(kpc::kKeyHandlerReturnCode);
                if (handlerCode == reply.end() || handlerCode->second.tag != DPK_INT32)
                    return KPC_PROC_FAILED;
                handlerResult = handlerCode->second.int32Val;
            }
            return peerResult;
        },
        static_cast<void*>(&reply), handlerResult);
}

int32_t KPCRemoteCommandProcessor::SendCommandAsync(const DataPack& command, KPCAsyncCallback callback,
                                                    void* userData, bool lastComeFirstServed)
{
    return CheckedSendAsync(command, callback, userData, lastComeFirstServed, [&](const std::wstring& name) {
        std::unique_ptr<KPCPipeHandOver> item(new KPCPipeHandOver());
        item->pack = command;
        // Callback and user data travel as 64-bit integers so the completion can name the pair
        // that TakePendingAsync checks.
        item->pack.Set(kpc::kKeyCallbackFuncPtr,
                       DataPackValue::FromInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(callback))));
        item->pack.Set(kpc::kKeyUserDataPtr,
                       DataPackValue::FromInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(userData))));
        UINT msg = KPC_PIPE_MSG_SEND_ASYNC;
        if (lastComeFirstServed) {
            // Each name gets one private message id for good: if the next free id is N, the first
            // queued command "A" takes N and the counter moves to N+1; later sends of "A" reuse N.
            auto it = m_mapCommandMsgId.find(name);
            if (it == m_mapCommandMsgId.end() && m_nNextCommandMsgId <= static_cast<int32_t>(KPC_COMMAND_MSG_LAST))
                it = m_mapCommandMsgId.emplace(name, m_nNextCommandMsgId++).first;
            // Past the last private id a name still goes out, without the newest-only rule.
            msg = it != m_mapCommandMsgId.end() ? static_cast<UINT>(it->second) : KPC_PIPE_MSG_SEND_ASYNC_LCFS;
        }
        HWND pipeWnd = m_pPipeHandler->GetPipeWnd();
        const WPARAM key = m_pPipeHandler->PutHandOver(std::move(item));
        // lParam carries this processor's window; on failure CheckedSendAsync removes the pending
        // pair.
        if (!pipeWnd || !PostMessageW(pipeWnd, msg, key, reinterpret_cast<LPARAM>(GetHwnd()))) {
            m_pPipeHandler->TakeHandOver(key);
            return KPC_PROC_FAILED;
        }
        return KPC_PROC_OK;
    });
}

// Forwards a reply made by the receive path as a hand-over item; on an unpack exception, an empty
// reply or no pipe window the reply is dropped and no completion goes out.
void KPCRemoteCommandProcessor::PostNotifyAsyncResult(HANDLE replyBlock)
{
    KPCLogEntry(GetHwnd(), "PostNotifyAsyncResult", replyBlock);
    KPCLogExitGuard exitGuard(GetHwnd(), "PostNotifyAsyncResult", "void");
    std::unique_ptr<KPCPipeHandOver> item(new KPCPipeHandOver());
    try {
        // The block was made in this process by the receive path.
        item->pack = UnpackFromPeer(GetHwnd(), replyBlock, true);
    } catch (...) {
        return;
    }
    if (item->pack.empty())
        return;
    HWND pipeWnd = m_pPipeHandler ? m_pPipeHandler->GetPipeWnd() : nullptr;
    if (!pipeWnd)
        return;
    const WPARAM key = m_pPipeHandler->PutHandOver(std::move(item));
    if (!PostMessageW(pipeWnd, KPC_PIPE_MSG_NOTIFY_ASYNC_RESULT, key, 0))
        m_pPipeHandler->TakeHandOver(key);
}

// Unlike the destructor, does not set m_bStopping, close the pipes or release the handler.
void KPCRemoteCommandProcessor::Stop()
{
    Disconnect();
    m_pPipeHandler->StopListener();
    m_pPipeHandler->StopReader();
    m_pPipeHandler->StopMessageLoopThread();
}

// Hook run from OnUserMsg when the pipe side refuses an async command; here the code is ignored.
void KPCRemoteCommandProcessor::OnAsyncCommandFailed(int32_t code)
{
    (void)code;
}

bool KPCRemoteCommandProcessor::OnReceiveWndMsg_FindTargetAppReply(WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnReceiveWndMsg_FindTargetAppReply", AsPtr(wParam), static_cast<int32_t>(lParam));
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "OnReceiveWndMsg_FindTargetAppReply", result);
    // Never looked for anyone by broadcast: an answer can only be forged.
    return result = false;
}

// Returns false for every window-message connect: links form only through the pipes.
bool KPCRemoteCommandProcessor::OnReceiveWndMsg_Connect(WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnReceiveWndMsg_Connect", AsPtr(wParam));
    (void)lParam;
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "OnReceiveWndMsg_Connect", result);
    return result = false;
}

bool KPCRemoteCommandProcessor::OnReceiveWndMsg_Disconnect(WPARAM wParam, LPARAM lParam)
{
    KPCLogEntry(GetHwnd(), "OnReceiveWndMsg_Disconnect", AsPtr(wParam));
    (void)lParam;
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "OnReceiveWndMsg_Disconnect", result);
    // Only our reader's report of the link's end counts.
    if (!TakeNotice(m_nDisconnectNotices))
        return result = false;
    // The listener is reopened for the next peer unless the destructor is running or the handler
    // is gone.
    SetPeerWnd(nullptr);
    if (!m_bStopping.load() && m_pPipeHandler)
        m_pPipeHandler->StartListener();
    OnDisconnected();
    return result = true;
}

// Answers 0 to every message.
LRESULT KPCRemoteCommandProcessor::OnUserMsg(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == KPC_PIPE_MSG_CONNECTED) {
        if (TakeNotice(m_nConnectNotices))
            OnConnected();
    } else if (msg == KPC_PIPE_MSG_ASYNC_REFUSED && m_pPipeHandler) {
        // lParam carries the refused item's key and wParam the failure code; a key already taken
        // back yields nothing.
        std::unique_ptr<KPCPipeHandOver> refused = m_pPipeHandler->TakeHandOver(static_cast<WPARAM>(lParam));
        if (refused) {
            // No completion will come for it.
            if (refused->callback)
                TakePendingAsync(refused->callback, refused->userData);
            OnAsyncCommandFailed(static_cast<int32_t>(wParam));
        }
    }
    return 0;
}

void KPCRemoteCommandProcessor::DeliverConnected()
{
    // Counted before the send so the handler finds the notice; TakeNotice never goes below zero,
    // so withdrawing after a zero answer is harmless even if the handler already took it.
    m_nConnectNotices.fetch_add(1);
    if (!SendMessageW(GetHwnd(), KPC_PIPE_MSG_CONNECTED, 0, 0))
        TakeNotice(m_nConnectNotices);
}

void KPCRemoteCommandProcessor::DeliverDisconnect()
{
    KPCLogEntry(GetHwnd(), "SendDisconnect", "void");
    bool result = false;
    KPCLogExitGuard exitGuard(GetHwnd(), "SendDisconnect", result);
    // Without the registered message no report can be delivered, so none is counted.
    if (g_uMsgDisconnect == 0)
        return;
    m_nDisconnectNotices.fetch_add(1);
    // No time-out: a handler may keep this thread busy for long, and the
    // report must not be lost (the stopping side serves it while it waits).
    result = SendMessageW(GetHwnd(), g_uMsgDisconnect, reinterpret_cast<WPARAM>(GetHwnd()), 0) != 0;
    if (!result)
        TakeNotice(m_nDisconnectNotices);
}
