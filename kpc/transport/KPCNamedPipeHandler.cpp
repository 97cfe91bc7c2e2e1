#include "KPCNamedPipeHandler.h"

#include "KPCProcessorKeys.h"
#include "KPCRemoteCommandProcessor.h"
#include "KPCWnd.h"
#include "SharedBlock.h"

#include <chrono>
#include <utility>

using namespace kpcpipe;

namespace {

const wchar_t* const kTypeSendCommandSync = L"SendCommandSync";
const wchar_t* const kTypeSendCommandAsync = L"SendCommandAsync";
const wchar_t* const kTypeSendCommandAsyncLcfs = L"SendCommandAsyncLcfs";
const wchar_t* const kTypeNotifyAsyncResult = L"NotifyAsyncResult";
const wchar_t* const kTypeDisconnect = L"Disconnect";

constexpr DWORD kDisconnectAnswerMs = 3000;
// After this the link's pipes are closed under a slow reader (which then ends).
constexpr DWORD kReaderStopMs = 5000;
constexpr DWORD kLoopStopMs = 5000;
constexpr DWORD kLoopStartMs = 10000;
// A closing link cancels again at this pace until every user has left.
constexpr DWORD kCloseRetryMs = 50;
constexpr int kCloseRetries = 100;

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
            std::unique_ptr<DataPack> answer(new DataPack());
            if (!m_pHandler->SendRequest(item->pack, kTypeSendCommandSync, true, answer.get()))
                return 0;
            return reinterpret_cast<LRESULT>(answer.release());
        }
        case KPC_PIPE_MSG_SEND_ASYNC:
        case KPC_PIPE_MSG_SEND_ASYNC_LCFS:
            SendAsync(msg == KPC_PIPE_MSG_SEND_ASYNC_LCFS, wParam);
            return 0;
        case KPC_PIPE_MSG_NOTIFY_ASYNC_RESULT: {
            std::unique_ptr<KPCPipeHandOver> item = m_pHandler->TakeHandOver(wParam);
            if (item)
                m_pHandler->SendRequest(item->pack, kTypeNotifyAsyncResult, false, nullptr);
            return 0;
        }
        default:
            return 0;
        }
    }

    void OnUserMsg_CommandInternal(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (!m_pHandler->HasHandOver(wParam))
            return;
        // A newer send of the same command is queued: only the newest goes out.
        MSG newer;
        if (PeekMessageW(&newer, m_pHandler->GetPipeWnd(), msg, msg, PM_NOREMOVE) &&
            m_pHandler->HasHandOver(newer.wParam)) {
            m_pHandler->TakeHandOver(wParam);
            return;
        }
        OnUserMsg(KPC_PIPE_MSG_SEND_ASYNC_LCFS, wParam, lParam);
    }

private:
    void SendAsync(bool lcfs, WPARAM key)
    {
        std::unique_ptr<KPCPipeHandOver> item = m_pHandler->TakeHandOver(key);
        if (!item)
            return;
        DataPack answer;
        if (!m_pHandler->SendRequest(item->pack, lcfs ? kTypeSendCommandAsyncLcfs : kTypeSendCommandAsync, true,
                                     &answer))
            return;
        try {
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
            if (!PostMessageW(m_pHandler->OwnerWnd(), KPC_PIPE_MSG_ASYNC_REFUSED, static_cast<WPARAM>(code),
                              static_cast<LPARAM>(refusedKey)))
                m_pHandler->TakeHandOver(refusedKey);
        } catch (...) {
            // An answer without its code: nothing to report.
        }
    }

    KPCNamedPipeHandler* m_pHandler;
};

struct ReaderStart
{
    KPCNamedPipeHandler* handler;
    std::shared_ptr<KPCPipeLink> link;
    bool announce;
};

} // namespace

// ---- KPCPipeLink ----

bool KPCPipeLink::AllOpen() const
{
    for (const auto& pipe : m_pipes) {
        if (!pipe)
            return false;
    }
    return true;
}

void KPCPipeLink::Close()
{
    m_closing.store(true);
    std::unique_lock<std::shared_timed_mutex> closing(m_lock, std::defer_lock);
    for (int attempt = 0; attempt < kCloseRetries; ++attempt) {
        // Cancels every thread's I/O on the pipes; a user that started after
        // the last round is caught by the next one.
        for (auto& pipe : m_pipes) {
            if (pipe)
                CancelIoEx(pipe.get(), nullptr);
        }
        if (closing.try_lock_for(std::chrono::milliseconds(kCloseRetryMs)))
            break;
    }
    if (!closing.owns_lock())
        return;   // still in use (a flush the peer never answers): leaving them open beats a stray close
    for (auto& pipe : m_pipes)
        pipe.reset();
}

// ---- KPCNamedPipeHandler ----

KPCNamedPipeHandler::KPCNamedPipeHandler(KPCRemoteCommandProcessor* owner, bool openPipeAccess,
                                         SECURITY_ATTRIBUTES* pipeSecurity)
    : m_pOwner(owner),
      m_bOpenPipeAccess(openPipeAccess),
      m_pPipeSecurity(pipeSecurity),
      m_pOwnDescriptor(nullptr),
      m_ownAttributes{},
      m_strOwnInstanceId(MakeInstanceId()),
      m_hListenerStarted(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hListenerStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hReaderStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hLoopReady(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (m_bOpenPipeAccess) {
        m_pOwnDescriptor = BuildOpenAccessDescriptor();
        m_ownAttributes.nLength = sizeof(m_ownAttributes);
        m_ownAttributes.lpSecurityDescriptor = m_pOwnDescriptor;
        m_ownAttributes.bInheritHandle = FALSE;
    }
}

KPCNamedPipeHandler::~KPCNamedPipeHandler()
{
    // The owner has stopped the threads; these only make sure.
    StopListener();
    StopReader();
    ClosePipes();
    StopMessageLoopThread();
    if (m_pOwnDescriptor)
        LocalFree(m_pOwnDescriptor);
}

SECURITY_ATTRIBUTES* KPCNamedPipeHandler::PipeSecurity()
{
    if (!m_bOpenPipeAccess)
        return m_pPipeSecurity;
    // Open access that could not be built falls back to the system's default,
    // never to a descriptor without an access list.
    return m_pOwnDescriptor ? &m_ownAttributes : nullptr;
}

HWND KPCNamedPipeHandler::OwnerWnd() const
{
    return m_pOwner->GetHwnd();
}

std::wstring KPCNamedPipeHandler::GetPeerInstanceId() const
{
    std::lock_guard<std::mutex> lock(m_linkLock);
    return m_strPeerInstanceId;
}

std::wstring KPCNamedPipeHandler::MakePipeName(const std::wstring& pipeName) const
{
    return MakePipePath(m_strServerName.empty() ? std::wstring(L".") : m_strServerName, pipeName);
}

std::shared_ptr<KPCPipeLink> KPCNamedPipeHandler::CurrentLink()
{
    std::lock_guard<std::mutex> lock(m_linkLock);
    return m_link;
}

void KPCNamedPipeHandler::InstallLink(std::shared_ptr<KPCPipeLink> link, const std::wstring& peerInstanceId)
{
    std::lock_guard<std::mutex> lock(m_linkLock);
    m_link = std::move(link);
    m_strPeerInstanceId = peerInstanceId;
    m_bConnected.store(true);
}

void KPCNamedPipeHandler::ClosePipes()
{
    std::shared_ptr<KPCPipeLink> link;
    {
        std::lock_guard<std::mutex> lock(m_linkLock);
        link = std::move(m_link);
        m_bConnected.store(false);
    }
    if (link)
        link->Close();
}

// ---- Hand-over registry ----

WPARAM KPCNamedPipeHandler::PutHandOver(std::unique_ptr<KPCPipeHandOver> item)
{
    const WPARAM key = reinterpret_cast<WPARAM>(item.get());
    std::lock_guard<std::mutex> lock(m_handOverLock);
    m_handOvers[key] = std::move(item);
    return key;
}

std::unique_ptr<KPCPipeHandOver> KPCNamedPipeHandler::TakeHandOver(WPARAM key)
{
    std::lock_guard<std::mutex> lock(m_handOverLock);
    auto it = m_handOvers.find(key);
    if (it == m_handOvers.end())
        return nullptr;
    std::unique_ptr<KPCPipeHandOver> item = std::move(it->second);
    m_handOvers.erase(it);
    return item;
}

bool KPCNamedPipeHandler::HasHandOver(WPARAM key)
{
    std::lock_guard<std::mutex> lock(m_handOverLock);
    return m_handOvers.count(key) != 0;
}

// ---- Reader ----

void KPCNamedPipeHandler::StartReader(bool announce)
{
    std::lock_guard<std::mutex> lock(m_readerLock);
    if (m_hReaderThread) {
        // The reader of the previous link ends right after reporting its end,
        // which it may be sending to this very thread.
        WaitServingSentMessages(m_hReaderThread.get(), INFINITE);
        m_hReaderThread.reset();
    }
    std::shared_ptr<KPCPipeLink> link = CurrentLink();
    if (!link)
        return;
    m_pOwner->SetPeerWndToSelf();
    ResetEvent(m_hReaderStop.get());
    auto start = std::make_unique<ReaderStart>(ReaderStart{this, link, announce});
    m_hReaderThread.reset(CreateThread(nullptr, 0, &KPCNamedPipeHandler::ReaderThreadProc, start.get(), 0, nullptr));
    if (m_hReaderThread)
        start.release();   // the thread owns it now
    else
        ClosePipes();
}

void KPCNamedPipeHandler::StopReader()
{
    // The reader may be delivering to this very thread: serve it while waiting.
    while (!m_readerLock.try_lock())
        WaitServingSentMessages(nullptr, 10);
    std::lock_guard<std::mutex> lock(m_readerLock, std::adopt_lock);
    if (!m_hReaderThread)
        return;
    SetEvent(m_hReaderStop.get());
    if (WaitServingSentMessages(m_hReaderThread.get(), kReaderStopMs) != WAIT_OBJECT_0) {
        // Stuck in pipe I/O with a peer that does not read: cancel it.
        ClosePipes();
        WaitServingSentMessages(m_hReaderThread.get(), INFINITE);
    }
    m_hReaderThread.reset();
}

bool KPCNamedPipeHandler::ReaderStopping() const
{
    return Signalled(m_hReaderStop.get());
}

DWORD WINAPI KPCNamedPipeHandler::ReaderThreadProc(void* param)
{
    std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(param));
    start->handler->ReaderThread(std::move(start->link), start->announce);
    return 0;
}

void KPCNamedPipeHandler::EndLink(const std::shared_ptr<KPCPipeLink>& link)
{
    {
        std::lock_guard<std::mutex> lock(m_linkLock);
        if (m_link == link) {
            m_link.reset();
            m_strPeerInstanceId.clear();
            m_bConnected.store(false);
        }
    }
    // Closed before the processor hears of it: a listener restarted there may
    // create pipes of the same names at once. A sender still waiting for an
    // answer on these pipes is released by the cancel.
    link->Close();
    if (!ReaderStopping())
        m_pOwner->DeliverDisconnect();
}

void KPCNamedPipeHandler::ReaderThread(std::shared_ptr<KPCPipeLink> link, bool announce)
{
    if (announce)
        m_pOwner->DeliverConnected();
    HANDLE stop = m_hReaderStop.get();
    for (;;) {
        DataPack request;
        try {
            const bool read =
                link->Use(1, [&](HANDLE pipe) { return ReadPipeDataPack(pipe, request, stop, INFINITE); });
            if (!read)
                return;   // stopped
        } catch (...) {
            // A broken pipe or a frame that is not a pack ends the link.
            if (!ReaderStopping())
                EndLink(link);
            return;
        }
        if (ReaderStopping())
            return;   // a stop is in progress: the request is dropped
        auto type = request.find(kpc::kKeyMessageType);
        if (type == request.end() || type->second.tag != DPK_STRING) {
            EndLink(link);
            return;
        }
        const std::wstring messageType = type->second.GetWString();
        try {
            if (messageType == kTypeSendCommandSync) {
                DataPack answer;
                int32_t handlerResult = 0;
                int32_t result = KPC_PROC_FAILED;
                try {
                    result = m_pOwner->KPCCommandProcessor::SendCommandSync(request, answer, handlerResult);
                } catch (...) {
                    // No "$Command", or a reply the window path cannot read.
                    answer.clear();
                    result = KPC_PROC_FAILED;
                }
                answer.Set(kpc::kKeyProcessorReturnCode, DataPackValue::FromInt32(result));
                link->Use(2, [&](HANDLE pipe) {
                    WritePipeDataPack(pipe, answer, false);
                    return 0;
                });
            } else if (messageType == kTypeSendCommandAsync || messageType == kTypeSendCommandAsyncLcfs) {
                // Both must be int64: another kind is a malformed request.
                const int64_t func = request.Get(kpc::kKeyCallbackFuncPtr).GetInt64();
                const int64_t user = request.Get(kpc::kKeyUserDataPtr).GetInt64();
                int32_t result = KPC_PROC_FAILED;
                try {
                    result = m_pOwner->SendCommandAsync_Impl(
                        request, reinterpret_cast<KPCAsyncCallback>(static_cast<intptr_t>(func)),
                        reinterpret_cast<void*>(static_cast<intptr_t>(user)),
                        messageType == kTypeSendCommandAsyncLcfs);
                } catch (...) {
                    result = KPC_PROC_FAILED;
                }
                DataPack answer;
                answer.Set(kpc::kKeyProcessorReturnCode, DataPackValue::FromInt32(result));
                link->Use(2, [&](HANDLE pipe) {
                    WritePipeDataPack(pipe, answer, false);
                    return 0;
                });
            } else if (messageType == kTypeNotifyAsyncResult) {
                if (HANDLE block = PackToSharedMemory(request))
                    m_pOwner->KPCCommandProcessor::PostNotifyAsyncResult(block);
            } else if (messageType == kTypeDisconnect) {
                if (IsConnected()) {
                    // Our own disconnect request goes out first, then we answer.
                    HWND pipeWnd = GetPipeWnd();
                    const WPARAM token = PutHandOver(std::unique_ptr<KPCPipeHandOver>(new KPCPipeHandOver()));
                    if (!pipeWnd || !SendMessageW(pipeWnd, KPC_PIPE_MSG_DISCONNECT, 1, static_cast<LPARAM>(token)))
                        TakeHandOver(token);
                }
                try {
                    link->Use(2, [&](HANDLE pipe) {
                        WritePipeDataPack(pipe, DataPack(), true);
                        return 0;
                    });
                } catch (...) {
                }
                // Lets the peer finish reading before our end goes away.
                Sleep(100);
                EndLink(link);
                return;
            } else {
                EndLink(link);   // not a message of this protocol
                return;
            }
        } catch (...) {
            if (!ReaderStopping())
                EndLink(link);
            return;
        }
    }
}

// ---- Message-loop thread and its window ----

bool KPCNamedPipeHandler::SendRequest(DataPack& request, const wchar_t* messageType, bool readAnswer,
                                      DataPack* answer)
{
    if (!IsConnected())
        return false;
    std::shared_ptr<KPCPipeLink> link = CurrentLink();
    if (!link)
        return false;
    try {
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

void KPCNamedPipeHandler::SendDisconnect()
{
    m_bConnected.store(false);
    if (std::shared_ptr<KPCPipeLink> link = CurrentLink()) {
        try {
            DataPack request;
            request.Set(kpc::kKeyMessageType, DataPackValue::FromWString(kTypeDisconnect));
            link->Use(0, [&](HANDLE pipe) {
                WritePipeDataPack(pipe, request, true);
                return 0;
            });
            DataPack answer;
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
    m_hPipeWnd.store(nullptr);
    window.Destroy();
}

bool KPCNamedPipeHandler::StartMessageLoopThread()
{
    if (m_hMessageLoopThread)
        return GetPipeWnd() != nullptr;
    m_bLoopStopping.store(false);
    ResetEvent(m_hLoopReady.get());
    m_hMessageLoopThread.reset(
        CreateThread(nullptr, 0, &KPCNamedPipeHandler::MessageLoopThreadProc, this, 0, nullptr));
    if (!m_hMessageLoopThread)
        return false;
    HANDLE waits[2] = {m_hLoopReady.get(), m_hMessageLoopThread.get()};
    WaitForMultipleObjects(2, waits, FALSE, kLoopStartMs);
    if (GetPipeWnd())
        return true;
    // No window: the thread ends (or is told to) and is not left behind.
    StopMessageLoopThread();
    return false;
}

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
    if (WaitServingSentMessages(m_hMessageLoopThread.get(), kLoopStopMs) != WAIT_OBJECT_0) {
        // Waiting for an answer that will not come: cancel it.
        ClosePipes();
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        WaitServingSentMessages(m_hMessageLoopThread.get(), INFINITE);
    }
    m_hMessageLoopThread.reset();
    // Requests handed over but never taken.
    std::lock_guard<std::mutex> lock(m_handOverLock);
    m_handOvers.clear();
}
