// The message-loop thread of the named-pipe transport and its hidden window:
// every outgoing request passes through it on its way to the pipes.
#include "KPCNamedPipeHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCWnd.h"
#include "SharedBlock.h"

#include <utility>

using namespace kpcpipe;

namespace {

// Bounds only the read of the peer's answer in SendDisconnect, unlike SendRequest's unbounded
// read, so a peer that never answers cannot hold up a disconnect for longer than this.
constexpr DWORD kDisconnectAnswerMs = 3000;
// How long StopMessageLoopThread waits for the loop thread to end before it closes the pipes to
// cancel a send blocked in pipe I/O.
constexpr DWORD kLoopStopMs = 5000;
// StartMessageLoopThread waits this long for the ready event or for the thread's exit, whichever
// comes first.
constexpr DWORD kLoopStartMs = 10000;

// Callback of the pipe window: the bridge from this side's requests to the pipes.
class st_WndMsgHandler : public IKPCWndMsgCallback
{
public:
    explicit st_WndMsgHandler(KPCNamedPipeHandler* handler) : m_pHandler(handler) {}

    // Discovery and the window transport's messages are not for this window.
    bool OnReceiveWndMsg_FindTargetApp(WPARAM, LPARAM) override { return false; }
    bool OnReceiveWndMsg_FindTargetAppReply(WPARAM, LPARAM) override { return false; }
    bool OnReceiveWndMsg_Connect(WPARAM, LPARAM) override { return false; }
    bool OnReceiveWndMsg_Disconnect(WPARAM, LPARAM) override { return false; }
    LRESULT OnReceiveWndMsg_Command(WPARAM, LPARAM) override { return 0; }
    bool OnReceiveWndMsg_CommandAsync(WPARAM, LPARAM) override { return false; }
    bool OnReceiveWndMsg_CommandAsyncLcfs(WPARAM, LPARAM) override { return false; }
    void OnReceiveWndMsg_NotifyAsyncResult(WPARAM, LPARAM) override {}

    // Every request case first takes its hand-over by the key in wParam, or in lParam for a
    // disconnect. A key that is not in the table, whether forged or already taken, makes the
    // message do nothing and return 0. For a synchronous send the LRESULT is a heap DataPack whose
    // ownership passes to whoever sent the message, and 0 means failure.
    LRESULT OnUserMsg(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case KPC_PIPE_MSG_DISCONNECT:
            // The token in lParam says the request is ours.
            if (m_pHandler->TakeHandOver(static_cast<WPARAM>(lParam)) && m_pHandler->IsConnected())
                m_pHandler->SendDisconnect();
            return 0;
        case KPC_PIPE_MSG_SEND_SYNC: {
            std::unique_ptr<KPCPipeHandOver> item = m_pHandler->TakeHandOver(wParam);
            if (!item)
                return 0;
            // Allocated on the heap because its pointer leaves through the LRESULT; on any failure
            // the unique_ptr frees it before returning 0.
            std::unique_ptr<DataPack> answer(new DataPack());
            if (!m_pHandler->SendRequest(item->pack, kpc::kTypeSendCommandSync, true, answer.get()))
                return 0;
            return reinterpret_cast<LRESULT>(answer.release());
        }
        case KPC_PIPE_MSG_SEND_ASYNC:
        case KPC_PIPE_MSG_SEND_ASYNC_LCFS:
            SendAsync(msg == KPC_PIPE_MSG_SEND_ASYNC_LCFS, wParam);
            return 0;
        // A notification is fire-and-forget: no answer is read, and a failed send is not reported.
        case KPC_PIPE_MSG_NOTIFY_ASYNC_RESULT: {
            std::unique_ptr<KPCPipeHandOver> item = m_pHandler->TakeHandOver(wParam);
            if (item)
                m_pHandler->SendRequest(item->pack, kpc::kTypeNotifyAsyncResult, false, nullptr);
            return 0;
        }
        default:
            return 0;
        }
    }

    void OnUserMsg_CommandInternal(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // A message whose key is no longer in the table has already been dropped or was never
        // ours.
        if (!m_pHandler->HasHandOver(wParam))
            return;
        // A newer send of the same command is queued: only the newest goes out.
        MSG newer;
        // PM_NOREMOVE leaves the newer message queued for its own turn, and checking its key keeps
        // a forged message from suppressing a real send. Example: keys k1, k2 and k3 are posted.
        // k1 sees k2 and drops itself, k2 sees k3 and drops itself, and only k3 is sent.
        if (PeekMessageW(&newer, m_pHandler->GetPipeWnd(), msg, msg, PM_NOREMOVE) &&
            m_pHandler->HasHandOver(newer.wParam)) {
            // Taking the hand-over destroys it, so the dropped send never reaches the pipes.
            m_pHandler->TakeHandOver(wParam);
            return;
        }
        OnUserMsg(KPC_PIPE_MSG_SEND_ASYNC_LCFS, wParam, lParam);
    }

private:
    // Sends the request and reads the processor's return code. A non-zero code is reported to the
    // owner window as ASYNC_REFUSED, with the code in wParam and a new hand-over key in lParam.
    // That hand-over carries the callback and user data copied back out of the request pack.
    void SendAsync(bool lcfs, WPARAM key)
    {
        std::unique_ptr<KPCPipeHandOver> item = m_pHandler->TakeHandOver(key);
        if (!item)
            return;
        DataPack answer;
        if (!m_pHandler->SendRequest(item->pack, lcfs ? kpc::kTypeSendCommandAsyncLcfs : kpc::kTypeSendCommandAsync, true,
                                     &answer))
            return;
        try {
            // A missing or mistyped return code makes Get or GetInt32 throw, which ends in the
            // catch below without a report.
            const int32_t code = answer.Get(kpc::kKeyProcessorReturnCode).GetInt32();
            if (code == 0)
                return;
            // The processor drops the pending pair of the refused command.
            std::unique_ptr<KPCPipeHandOver> refused(new KPCPipeHandOver());
            refused->callback = reinterpret_cast<KPCAsyncCallback>(
                static_cast<intptr_t>(item->pack.Get(kpc::kKeyCallbackFuncPtr).GetInt64()));
            refused->userData =
                reinterpret_cast<void*>(static_cast<intptr_t>(item->pack.Get(kpc::kKeyUserDataPtr).GetInt64()));
            const WPARAM refusedKey = m_pHandler->PutHandOver(std::move(refused));
            // If the post fails, nobody will ever take the refused hand-over, so it is taken back
            // here rather than left in the table.
            if (!PostMessageW(m_pHandler->OwnerWnd(), KPC_PIPE_MSG_ASYNC_REFUSED, static_cast<WPARAM>(code),
                              static_cast<LPARAM>(refusedKey)))
                m_pHandler->TakeHandOver(refusedKey);
        } catch (...) {
            // An answer without its code: nothing to report.
        }
    }

    // The handler whose MessageLoopThread created this callback on its own stack; it is not owned
    // here.
    KPCNamedPipeHandler* m_pHandler;
};

} // namespace

// The request is written on slot 0 and, when an answer is wanted, the answer is read on slot 3.
// Any pipe exception, no link or no connection gives false. Holding the link by shared_ptr keeps
// it alive even if EndLink drops m_link during the call.
bool KPCNamedPipeHandler::SendRequest(DataPack& request, const wchar_t* messageType, bool readAnswer,
                                      DataPack* answer)
{
    if (!IsConnected())
        return false;
    std::shared_ptr<KPCPipeLink> link = CurrentLink();
    if (!link)
        return false;
    try {
        // The message type is stamped into the caller's pack itself, so the pack the caller passed
        // in is changed.
        request.Set(kpc::kKeyMessageType, DataPackValue::FromWString(messageType));
        link->Use(0, [&](HANDLE pipe) {
            WritePipeDataPack(pipe, request, false);
            return 0;
        });
        if (!readAnswer)
            return true;
        // No bound: a command may run long; the link's end cancels the read.
        return link->Use(3, [&](HANDLE pipe) { return ReadPipeDataPack(pipe, *answer, nullptr, INFINITE); });
    } catch (...) {
        return false;
    }
}

// The connected flag is cleared before anything is written, so the link counts as down even if the
// write or the read below throws. The peer instance id is cleared in every case.
void KPCNamedPipeHandler::SendDisconnect()
{
    m_bConnected.store(false);
    if (std::shared_ptr<KPCPipeLink> link = CurrentLink()) {
        try {
            DataPack request;
            request.Set(kpc::kKeyMessageType, DataPackValue::FromWString(kpc::kTypeDisconnect));
            link->Use(0, [&](HANDLE pipe) {
                WritePipeDataPack(pipe, request, true);
                return 0;
            });
            DataPack answer;
            // The answer's content is ignored: the read only gives the peer up to
            // kDisconnectAnswerMs to acknowledge.
            link->Use(3, [&](HANDLE pipe) { return ReadPipeDataPack(pipe, answer, nullptr, kDisconnectAnswerMs); });
        } catch (...) {
        }
    }
    std::lock_guard<std::mutex> lock(m_linkLock);
    m_strPeerInstanceId.clear();
}

DWORD WINAPI KPCNamedPipeHandler::MessageLoopThreadProc(void* self)
{
    static_cast<KPCNamedPipeHandler*>(self)->MessageLoopThread();
    return 0;
}

// The window is created on this thread so that its messages are dispatched here. The ready event
// is set on failure too, so the starter wakes at once instead of after kLoopStartMs. m_hPipeWnd is
// stored before the event is set, so the starter sees the window after its wait.
void KPCNamedPipeHandler::MessageLoopThread()
{
    st_WndMsgHandler callback(this);
    KPCWnd window;
    if (!window.Create(&callback)) {
        SetEvent(m_hLoopReady.get());
        return;
    }
    m_hPipeWnd.store(window.m_hWnd);
    SetEvent(m_hLoopReady.get());
    MSG msg;
    for (;;) {
        // GetMessageW returns -1 on error, 0 for WM_QUIT and non-zero otherwise.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1)
            break;
        if (got == 0) {
            // Anyone may post WM_QUIT to a window: only our own stop ends the loop.
            if (m_bLoopStopping.load())
                break;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Cleared before the window is destroyed, so GetPipeWnd stops handing out a window that is
    // going away.
    m_hPipeWnd.store(nullptr);
    window.Destroy();
}

bool KPCNamedPipeHandler::StartMessageLoopThread()
{
    // A loop already running counts as started only if it has its window.
    if (m_hMessageLoopThread)
        return GetPipeWnd() != nullptr;
    // The flag and the event are reset before the thread exists, so a stale stop or a stale ready
    // from the previous run cannot be seen by the new one.
    m_bLoopStopping.store(false);
    ResetEvent(m_hLoopReady.get());
    m_hMessageLoopThread.reset(
        CreateThread(nullptr, 0, &KPCNamedPipeHandler::MessageLoopThreadProc, this, 0, nullptr));
    if (!m_hMessageLoopThread)
        return false;
    // Waiting on the thread handle as well catches a thread that ended without ever setting the
    // event.
    HANDLE waits[2] = {m_hLoopReady.get(), m_hMessageLoopThread.get()};
    WaitForMultipleObjects(2, waits, FALSE, kLoopStartMs);
    if (GetPipeWnd())
        return true;
    // No window: the thread ends (or is told to) and is not left behind.
    StopMessageLoopThread();
    return false;
}

// The stop flag is set before the quit is posted, so the loop treats this quit as its own. The
// quit goes to the window if there is one, otherwise to the thread's queue. While waiting, sent
// messages are served, so a thread sending to this one is not blocked.
void KPCNamedPipeHandler::StopMessageLoopThread()
{
    if (!m_hMessageLoopThread)
        return;
    m_bLoopStopping.store(true);
    const DWORD threadId = GetThreadId(m_hMessageLoopThread.get());
    if (HWND pipeWnd = GetPipeWnd())
        PostMessageW(pipeWnd, WM_QUIT, 0, 0);
    else
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    // The loop may be blocked in SendRequest's unbounded read. Closing the pipes ends that read,
    // and a second quit is posted before the wait becomes unbounded.
    if (WaitServingSentMessages(m_hMessageLoopThread.get(), kLoopStopMs) != WAIT_OBJECT_0) {
        // Waiting for an answer that will not come: cancel it.
        ClosePipes();
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        WaitServingSentMessages(m_hMessageLoopThread.get(), INFINITE);
    }
    m_hMessageLoopThread.reset();
    // Requests handed over but never taken.
    std::lock_guard<std::mutex> lock(m_handOverLock);
    // Hand-overs left in the table are destroyed here, because no loop remains to take them.
    m_handOvers.clear();
}
