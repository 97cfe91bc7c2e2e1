// The handshake of the named-pipe transport on both sides: the listener thread
// with its handshakes in progress (accepting side) and the dial (dialling side).
#include "KPCNamedPipeHandler.h"

#include "KPCProcessorKeys.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <utility>

using namespace kpcpipe;

namespace {

constexpr int32_t kGreeting = 100;
constexpr int32_t kGreetingAccepted = 0;
constexpr int32_t kGreetingRefused = 1;
constexpr DWORD kListenerStartMs = 3000;

DataPack StatusReply(int32_t status)
{
    DataPack reply;
    reply.Set(kpc::kKeyConnectionStatus, DataPackValue::FromInt32(status));
    return reply;
}

// The last frame of a refused handshake: sent without a flush (which has no
// bound), then a short wait, within the budget, for the dialler to read it and
// close its end before ours is closed.
void Refuse(HANDLE pipe, const DataPack* reply, HANDLE stop, const Deadline& budget)
{
    if (reply)
        WritePipeDataPack(pipe, *reply, false, false);
    else
        WritePipeInt(pipe, kGreetingRefused, false);
    LingerUntilPeerCloses(pipe, stop, std::min(kPipePromptPeerMs, budget.Remaining()));
}

// A handshake running on a thread of its own while the listener offers the next
// instance. Its thread frees the slot when done; the listener closes the thread.
struct PendingHandshake
{
    PendingHandshake(KPCNamedPipeHandler* h, ScopedHandle client, HANDLE freeSlots)
        : handler(h), instance(std::move(client)), budget(kPipeHandshakeBudgetMs), slots(freeSlots)
    {
    }

    KPCNamedPipeHandler* handler;
    ScopedHandle instance;
    Deadline budget;   // from the dial, however long the thread takes to start
    HANDLE slots;
    ScopedHandle thread;
    std::atomic<bool> done{false};
};

void JoinHandshake(PendingHandshake& handshake)
{
    WaitForSingleObject(handshake.thread.get(), INFINITE);
    handshake.thread.reset();
}

} // namespace

// ---- Dialling side ----

bool KPCNamedPipeHandler::OpenConnectionPipes(KPCPipeLink& link, const std::wstring& peerInstanceId)
{
    for (int slot = 0; slot < 4; ++slot)
        link.Set(slot, OpenPipe(MakePipeName(DiallingPipeName(slot, peerInstanceId))));
    return link.AllOpen();
}

bool KPCNamedPipeHandler::ConnectToListener(const std::wstring& serverName, int32_t& status)
{
    m_strServerName = serverName;
    status = -1;
    ScopedHandle listener(
        OpenPipeWaiting(MakePipeName(kListenerPrefix + Owner().GetTargetAppId()), kPipeListenerBusyWaitMs));
    if (!listener)
        return false;
    const Deadline budget(kPipeHandshakeBudgetMs);
    try {
        // Unflushed writes: each is followed by a bounded read of the answer.
        WritePipeInt(listener.get(), kGreeting, false);
        PipeFrame greeting;
        if (!ReadPipeFrame(listener.get(), greeting, nullptr, budget.Remaining(), kPipeHandshakeFrameMax))
            return false;
        int32_t answer = kGreetingRefused;
        if (greeting.size() == sizeof(answer))
            std::memcpy(&answer, greeting.data(), sizeof(answer));
        if (answer < 0 || answer == kGreetingRefused) {
            status = 1;
            return false;
        }

        DataPack request;
        request.Set(kpc::kKeySenderAppId, DataPackValue::FromWString(Owner().GetSelfAppId()));
        request.Set(kpc::kKeyTargetAppId, DataPackValue::FromWString(Owner().GetTargetAppId()));
        request.Set(kpc::kKeySenderInstanceId, DataPackValue::FromWString(m_strOwnInstanceId));
        request.Set(kpc::kKeyMethodVersion, DataPackValue::FromInt32(Owner().GetPipeMethodVersion()));
        WritePipeDataPack(listener.get(), request, false, false);

        DataPack reply;
        if (!ReadPipeDataPack(listener.get(), reply, nullptr, budget.Remaining(), kPipeHandshakeFrameMax))
            return false;
        if (reply.find(kpc::kKeyConnectionStatus) != reply.end())
            status = reply.Get(kpc::kKeyConnectionStatus).GetInt32();
        if (reply.find(kpc::kKeySenderInstanceId) == reply.end())
            return false;
        const std::wstring peerInstanceId = reply.Get(kpc::kKeySenderInstanceId).GetWString();

        auto link = std::make_shared<KPCPipeLink>();
        if (!OpenConnectionPipes(*link, peerInstanceId))
            return false;   // the link's destructor closes the pipes that opened
        InstallLink(std::move(link), peerInstanceId);
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Accepting side ----

bool KPCNamedPipeHandler::CreateConnectionPipes(KPCPipeLink& link)
{
    for (int slot = 0; slot < 4; ++slot) {
        HANDLE pipe = CreatePipeInstance(MakePipePath(L".", AcceptingPipeName(slot, m_strOwnInstanceId)), 1,
                                         PipeSecurity());
        if (pipe == INVALID_HANDLE_VALUE)
            return false;
        link.Set(slot, pipe);
    }
    return true;
}

bool KPCNamedPipeHandler::WaitConnectionPipes(KPCPipeLink& link, const Deadline& budget)
{
    // The dialling side opens them in slot order 0..3 of its own, which is this one.
    static const int kOrder[4] = {1, 0, 3, 2};
    bool all = true;
    for (int slot : kOrder) {
        if (!WaitPipeClient(link.Get(slot), m_hListenerStop.get(), budget.Remaining()))
            all = false;
    }
    return all;
}

bool KPCNamedPipeHandler::AcceptConnectRequest(HANDLE listenerPipe, const Deadline& budget,
                                               std::shared_ptr<KPCPipeLink>& link, std::wstring& peerId)
{
    HANDLE stop = m_hListenerStop.get();
    bool claimed = false;
    try {
        // The greeting is exactly one 32-bit value, due at once; anything else
        // is refused without reading on.
        const Deadline greetingDue(std::min(kPipePromptPeerMs, budget.Remaining()));
        int32_t count = 0;
        bool interrupted = false;
        ReadPipeMessage(listenerPipe, &count, sizeof(count), stop, &interrupted, greetingDue.Remaining());
        if (interrupted)
            return false;
        int32_t greeting = 0;
        if (count == static_cast<int32_t>(sizeof(greeting))) {
            ReadPipeMessage(listenerPipe, &greeting, sizeof(greeting), stop, &interrupted, greetingDue.Remaining());
            if (interrupted)
                return false;
        }
        if (count != static_cast<int32_t>(sizeof(greeting)) || greeting != kGreeting) {
            Refuse(listenerPipe, nullptr, stop, budget);
            return false;
        }
        WritePipeInt(listenerPipe, kGreetingAccepted, false);

        DataPack request;
        if (!ReadPipeDataPack(listenerPipe, request, stop, budget.Remaining(), kPipeHandshakeFrameMax))
            return false;
        const std::wstring sender = request.Get(kpc::kKeySenderAppId).GetWString();
        const std::wstring target = request.Get(kpc::kKeyTargetAppId).GetWString();
        if (sender != Owner().GetTargetAppId() || target != Owner().GetSelfAppId()) {
            const DataPack empty;
            Refuse(listenerPipe, &empty, stop, budget);
            return false;
        }
        const std::wstring senderInstanceId = request.Get(kpc::kKeySenderInstanceId).GetWString();
        const int32_t version = request.Get(kpc::kKeyMethodVersion).GetInt32();
        const int32_t ownVersion = Owner().GetPipeMethodVersion();
        if (version / 100 != ownVersion / 100 || version % 100 != ownVersion % 100) {
            const DataPack versionDiffers = StatusReply(2);
            Refuse(listenerPipe, &versionDiffers, stop, budget);
            return false;
        }
        // One handshake at a time makes the connection pipes; another one that
        // gets this far meanwhile is answered like a failure to make them.
        bool expected = false;
        claimed = m_bHandshakeClaimed.compare_exchange_strong(expected, true);
        link = std::make_shared<KPCPipeLink>();
        if (!claimed || !CreateConnectionPipes(*link)) {
            link.reset();
            const DataPack empty;
            Refuse(listenerPipe, &empty, stop, budget);
            if (claimed)
                m_bHandshakeClaimed.store(false);
            return false;
        }
        DataPack reply = StatusReply(0);
        reply.Set(kpc::kKeySenderInstanceId, DataPackValue::FromWString(m_strOwnInstanceId));
        WritePipeDataPack(listenerPipe, reply, false, false);
        peerId = senderInstanceId;
        return true;
    } catch (...) {
        link.reset();
        if (claimed)
            m_bHandshakeClaimed.store(false);
        return false;
    }
}

void KPCNamedPipeHandler::RunHandshake(ScopedHandle instance, const Deadline& budget)
{
    std::shared_ptr<KPCPipeLink> link;
    std::wstring peerId;
    bool accepted = AcceptConnectRequest(instance.get(), budget, link, peerId);
    if (accepted)
        accepted = WaitConnectionPipes(*link, budget);
    // The dialling side opened the pipes only after reading our reply, so
    // closing the listener instance loses nothing.
    instance.reset();
    if (!link)
        return;
    if (!accepted || Signalled(m_hListenerStop.get())) {
        link.reset();
        m_bHandshakeClaimed.store(false);
        return;
    }
    InstallLink(std::move(link), peerId);
    // One peer at a time: the listener and the other handshakes end.
    SetEvent(m_hListenerStop.get());
    StartReader(true);
}

DWORD WINAPI KPCNamedPipeHandler::HandshakeThreadProc(void* context)
{
    PendingHandshake& handshake = *static_cast<PendingHandshake*>(context);
    handshake.handler->RunHandshake(std::move(handshake.instance), handshake.budget);
    const HANDLE slots = handshake.slots;
    handshake.done.store(true);
    ReleaseSemaphore(slots, 1, nullptr);
    return 0;
}

DWORD WINAPI KPCNamedPipeHandler::ListenerThreadProc(void* self)
{
    static_cast<KPCNamedPipeHandler*>(self)->ListenerThread();
    return 0;
}

void KPCNamedPipeHandler::ListenerThread()
{
    const std::wstring path = MakePipePath(L".", kListenerPrefix + Owner().GetSelfAppId());
    HANDLE stop = m_hListenerStop.get();
    // One slot per instance alive: the one offered to diallers and those in a
    // handshake. With every slot taken no instance is offered, and a dialler
    // waits (bounded) for the next instance instead of holding one.
    ScopedHandle slots(CreateSemaphoreW(nullptr, kPipeMaxPendingHandshakes, kPipeMaxPendingHandshakes, nullptr));
    std::list<PendingHandshake> pending;
    bool started = false;
    for (;;) {
        HANDLE waits[2] = {stop, slots.get()};
        if (!slots || WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            break;
        pending.remove_if([](PendingHandshake& h) {
            if (!h.done.load())
                return false;
            JoinHandshake(h);
            return true;
        });
        ScopedHandle instance(CreatePipeInstance(path, PIPE_UNLIMITED_INSTANCES, PipeSecurity()));
        if (!instance) {
            ReleaseSemaphore(slots.get(), 1, nullptr);
            break;
        }
        if (!started) {
            started = true;
            SetEvent(m_hListenerStarted.get());
        }
        if (!WaitPipeClient(instance.get(), stop, INFINITE)) {
            ReleaseSemaphore(slots.get(), 1, nullptr);
            if (Signalled(stop))
                break;
            continue;
        }
        pending.emplace_back(this, std::move(instance), slots.get());
        PendingHandshake& handshake = pending.back();
        handshake.thread.reset(CreateThread(nullptr, kPipeHandshakeStackBytes, &HandshakeThreadProc, &handshake,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (!handshake.thread) {
            // No thread for it: the dialler is dropped (its instance closed) and the slot freed.
            pending.pop_back();
            ReleaseSemaphore(slots.get(), 1, nullptr);
        }
    }
    if (!started) {
        m_bListenerFailed.store(true);
        SetEvent(m_hListenerStarted.get());
    }
    // Every wait of a handshake also ends on the stop event.
    for (PendingHandshake& handshake : pending)
        JoinHandshake(handshake);
}

bool KPCNamedPipeHandler::StartListener()
{
    if (IsConnected())
        return true;   // one peer at a time
    if (m_hListenerThread) {
        if (!Signalled(m_hListenerStop.get()) && WaitForSingleObject(m_hListenerThread.get(), 0) == WAIT_TIMEOUT)
            return true;
        // Ending (its handshake made the link that has just ended): let it finish first.
        WaitServingSentMessages(m_hListenerThread.get(), INFINITE);
        m_hListenerThread.reset();
    }
    ResetEvent(m_hListenerStop.get());
    ResetEvent(m_hListenerStarted.get());
    m_bListenerFailed.store(false);
    m_bHandshakeClaimed.store(false);
    m_hListenerThread.reset(CreateThread(nullptr, 0, &KPCNamedPipeHandler::ListenerThreadProc, this, 0, nullptr));
    if (!m_hListenerThread)
        return false;
    WaitForSingleObject(m_hListenerStarted.get(), kListenerStartMs);
    return !m_bListenerFailed.load();
}

void KPCNamedPipeHandler::StopListener()
{
    if (!m_hListenerThread)
        return;
    SetEvent(m_hListenerStop.get());
    // Every wait of the listener and of its handshakes ends on the stop event.
    WaitServingSentMessages(m_hListenerThread.get(), INFINITE);
    m_hListenerThread.reset();
}
