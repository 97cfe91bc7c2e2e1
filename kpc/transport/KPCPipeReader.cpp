// The reader thread of the named-pipe transport: reads the peer's requests and
// hands each to the processor's window, then writes the answer back.
#include "KPCNamedPipeHandler.h"

#include "KPCProcessorKeys.h"
#include "SharedBlock.h"

#include <utility>

using namespace kpcpipe;

namespace {

// After this the link's pipes are closed under a slow reader (which then ends).
constexpr DWORD kReaderStopMs = 5000;

struct ReaderStart
{
    KPCNamedPipeHandler* handler;
    std::shared_ptr<KPCPipeLink> link;
    bool announce;
};

} // namespace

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
    Owner().SetPeerWndToSelf();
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
        Owner().DeliverDisconnect();
}

void KPCNamedPipeHandler::ReaderThread(std::shared_ptr<KPCPipeLink> link, bool announce)
{
    if (announce)
        Owner().DeliverConnected();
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
            if (messageType == kpc::kTypeSendCommandSync) {
                DataPack answer;
                int32_t handlerResult = 0;
                int32_t result = KPC_PROC_FAILED;
                try {
                    result = Owner().DeliverCommandSync(request, answer, handlerResult);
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
            } else if (messageType == kpc::kTypeSendCommandAsync || messageType == kpc::kTypeSendCommandAsyncLcfs) {
                // Both must be int64: another kind is a malformed request.
                const int64_t func = request.Get(kpc::kKeyCallbackFuncPtr).GetInt64();
                const int64_t user = request.Get(kpc::kKeyUserDataPtr).GetInt64();
                int32_t result = KPC_PROC_FAILED;
                try {
                    result = Owner().DeliverCommandAsync(
                        request, reinterpret_cast<KPCAsyncCallback>(static_cast<intptr_t>(func)),
                        reinterpret_cast<void*>(static_cast<intptr_t>(user)),
                        messageType == kpc::kTypeSendCommandAsyncLcfs);
                } catch (...) {
                    result = KPC_PROC_FAILED;
                }
                DataPack answer;
                answer.Set(kpc::kKeyProcessorReturnCode, DataPackValue::FromInt32(result));
                link->Use(2, [&](HANDLE pipe) {
                    WritePipeDataPack(pipe, answer, false);
                    return 0;
                });
            } else if (messageType == kpc::kTypeNotifyAsyncResult) {
                if (HANDLE block = PackToSharedMemory(request))
                    Owner().DeliverAsyncResult(block);
            } else if (messageType == kpc::kTypeDisconnect) {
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
