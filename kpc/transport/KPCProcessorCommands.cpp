// The window transport's processor: sending and receiving commands, their
// asynchronous results and the last-come-first-served queue.
#include "KPCCommandProcessor.h"

#include "KPCCommandEnds.h"
#include "KPCException.h"
#include "KPCLog.h"
#include "KPCProcessorKeys.h"
#include "KPCProcessorSend.h"
#include "ScopedHandle.h"
#include "SharedBlock.h"

#include <limits>

namespace {

// Longest wait of a synchronous command: no limit while the peer keeps serving messages.
constexpr UINT kSyncSendTimeoutMs = 2147483647u;

} // namespace

int32_t KPCCommandProcessor::SendCommandSync(const DataPack& command, DataPack& reply, int32_t& handlerResult)
{
    return CheckedSend(
        "SendCommandSync", command,
        [&](const std::wstring&) -> int32_t {
            if (g_uMsgCommand == 0)
                return KPC_PROC_FAILED;
            ScopedHandle block(PackToSharedMemory(command));
            if (!block)
                return KPC_PROC_FAILED;
            // The reply block lives in the process we sent to, even if a nested
            // message changes the peer (or deletes this processor) while we
            // wait: from here on only locals are used.
            HWND peer = m_hPeerWnd;
            const PeerProcessRef peerProcess = m_peerProcess.For(peer);
            DWORD_PTR answer = 0;
            if (!SendMessageTimeoutW(peer, g_uMsgCommand, reinterpret_cast<WPARAM>(GetHwnd()),
                                     reinterpret_cast<LPARAM>(block.release()),
                                     SMTO_NOTIMEOUTIFNOTHUNG | SMTO_ABORTIFHUNG, kSyncSendTimeoutMs, &answer))
                answer = 0;
            const LRESULT replyBlock = static_cast<LRESULT>(answer);
            // The request block is left alone on failure: the peer may still read (and close) it.
            if (replyBlock == 0)
                return KPC_PROC_FAILED;
            DataPack received = UnpackFromProcess(peerProcess ? peerProcess->get() : nullptr,
                                                  reinterpret_cast<HANDLE>(replyBlock), true);
            if (received.empty()) {
                reply.clear();
                return KPC_PROC_FAILED;
            }
            reply = std::move(received);
            handlerResult = reply.Get(kpc::kKeyHandlerReturnCode).GetInt32();
            return KPC_PROC_OK;
        },
        static_cast<void*>(&reply), handlerResult);
}

int32_t KPCCommandProcessor::SendCommandAsync(const DataPack& command, KPCAsyncCallback callback, void* userData,
                                              bool lastComeFirstServed)
{
    return CheckedSendAsync(command, callback, userData, lastComeFirstServed, [&](const std::wstring&) {
        return SendCommandAsync_Impl(command, callback, userData, lastComeFirstServed);
    });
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
