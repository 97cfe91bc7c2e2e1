#pragma once
// Named-pipe side of a remote processor: the listener with its handshake, the
// four connection pipes of a link, the reader thread that delivers the peer's
// messages to the processor's window, and the message-loop thread whose hidden
// window writes this side's requests to the pipes.
#include "DataPack.h"
#include "IKPCCommandProcessor.h"
#include "IKPCPipeOwner.h"
#include "KPCPipeIo.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

// The owner: known here only by name, reached through IKPCPipeOwner.
class KPCRemoteCommandProcessor;

// Private messages of the pipe window and of the processor's window.
constexpr UINT KPC_PIPE_MSG_DISCONNECT = 1280;
constexpr UINT KPC_PIPE_MSG_SEND_SYNC = 1281;
constexpr UINT KPC_PIPE_MSG_SEND_ASYNC = 1282;
constexpr UINT KPC_PIPE_MSG_SEND_ASYNC_LCFS = 1283;
constexpr UINT KPC_PIPE_MSG_NOTIFY_ASYNC_RESULT = 1284;
constexpr UINT KPC_PIPE_MSG_CONNECTED = 1285;
constexpr UINT KPC_PIPE_MSG_ASYNC_REFUSED = 1286;

// Bound of the whole handshake, from the dial to the link, on either side: the
// greeting and its answer, the request and its reply, and the four connection
// pipes opened. That is about seven round trips: 5 to 40 ms on this machine's
// local pipes, well under 100 ms over a LAN, under a second even on a slow
// wide-area link. A dialler that dribbles its frames holds a handshake slot no
// longer than this.
constexpr DWORD kPipeHandshakeBudgetMs = 1000;
// Bound of a step that a conforming peer takes at once: its greeting after its
// open, and its close after reading our refusal. Locally that is microseconds;
// over a LAN one round trip (a few ms, seldom above 100 ms). A silent dialler
// holds a handshake slot no longer than this, and a conforming one dropped on a
// bad day just dials again.
constexpr DWORD kPipePromptPeerMs = 250;
// Handshakes in progress at once (each on its own thread), the instance offered
// to the next dialler included. As each is held at most the handshake budget, a
// crowd must keep this many diallers at it all the time to fill them; below
// that a new dialler always finds an instance offered. Each costs a thread with
// a small stack, a listener instance of 1 KiB buffers each way and at most one
// handshake frame of 4 KiB.
constexpr LONG kPipeMaxPendingHandshakes = 64;
// Stack reserved for a handshake thread: it parses frames of at most 4 KiB.
constexpr SIZE_T kPipeHandshakeStackBytes = 256 * 1024;
// How long a dialler waits for a listener whose instances are all busy: long
// enough for silent diallers to be dropped several times over.
constexpr DWORD kPipeListenerBusyWaitMs = 1000;
// Largest frame of the handshake: its packs hold two application ids, an
// instance id and a version, a few hundred bytes. A larger count is refused
// before its bytes are read.
constexpr uint32_t kPipeHandshakeFrameMax = 4096;

// What one thread hands another through a private window message. Only items
// registered with KPCNamedPipeHandler::PutHandOver are acted on: window
// messages can be posted by any process on the desktop.
struct KPCPipeHandOver
{
    DataPack pack;
    KPCAsyncCallback callback = nullptr;   // a refused asynchronous send: its pending pair
    void* userData = nullptr;
};

// The four connection pipes of one link, by slot: 0 outgoing requests, 1
// incoming requests, 2 outgoing answers, 3 incoming answers. Every use holds a
// shared lock; Close cancels the I/O in flight and closes only once no thread
// is inside a use, so no late call reaches a handle value handed out again.
class KPCPipeLink
{
public:
    KPCPipeLink() = default;
    ~KPCPipeLink() { Close(); }
    KPCPipeLink(const KPCPipeLink&) = delete;
    KPCPipeLink& operator=(const KPCPipeLink&) = delete;

    void Set(int slot, HANDLE pipe) { m_pipes[slot].reset(pipe); }
    HANDLE Get(int slot) const { return m_pipes[slot].get(); }
    bool AllOpen() const;

    // Runs fn(handle of the slot); PipeExcepton once the link is closing.
    template <class Fn>
    auto Use(int slot, Fn&& fn) -> decltype(fn(HANDLE()))
    {
        std::shared_lock<std::shared_timed_mutex> use(m_lock);
        if (m_closing.load() || !m_pipes[slot])
            throw PipeExcepton();
        return fn(m_pipes[slot].get());
    }
    void Close();
    bool Closing() const { return m_closing.load(); }

private:
    std::shared_timed_mutex m_lock;
    std::atomic<bool> m_closing{false};
    ScopedHandle m_pipes[4];
};

class KPCNamedPipeHandler
{
public:
    KPCNamedPipeHandler(KPCRemoteCommandProcessor* owner, bool openPipeAccess, SECURITY_ATTRIBUTES* pipeSecurity);
    virtual ~KPCNamedPipeHandler();
    KPCNamedPipeHandler(const KPCNamedPipeHandler&) = delete;
    KPCNamedPipeHandler& operator=(const KPCNamedPipeHandler&) = delete;

    // Dialling side of the handshake. status: 0 accepted, 1 greeting refused,
    // 2 protocol version differs, -1 no usable answer.
    bool ConnectToListener(const std::wstring& serverName, int32_t& status);
    // False when no listener instance could be made. Nothing happens while connected.
    bool StartListener();
    void StopListener();
    // announce: the accepting side, whose reader reports the connection first.
    void StartReader(bool announce);
    void StopReader();
    // False when the thread or its window cannot be made (then no thread is left).
    bool StartMessageLoopThread();
    void StopMessageLoopThread();

    bool IsConnected() const { return m_bConnected.load(); }
    HWND GetPipeWnd() const { return m_hPipeWnd.load(); }
    // The owner processor's own hidden window.
    HWND OwnerWnd() const;
    const std::wstring& GetOwnInstanceId() const { return m_strOwnInstanceId; }
    std::wstring GetPeerInstanceId() const;
    // "\\" + server name of the last dial + "\pipe\" + name.
    std::wstring MakePipeName(const std::wstring& pipeName) const;
    // The security attributes this side's pipes are created with (null: default).
    SECURITY_ATTRIBUTES* PipeSecurity();

    // Registry of handed-over items: the key travels in the window message.
    WPARAM PutHandOver(std::unique_ptr<KPCPipeHandOver> item);
    std::unique_ptr<KPCPipeHandOver> TakeHandOver(WPARAM key);
    bool HasHandOver(WPARAM key);

    // Message-loop thread: writes the disconnect request and waits (bounded) for its answer.
    void SendDisconnect();
    // Message-loop thread: one request to the peer; the answer when one is expected.
    bool SendRequest(DataPack& request, const wchar_t* messageType, bool readAnswer, DataPack* answer);

private:
    static DWORD WINAPI ListenerThreadProc(void* self);
    static DWORD WINAPI ReaderThreadProc(void* self);
    static DWORD WINAPI MessageLoopThreadProc(void* self);
    void ListenerThread();
    void ReaderThread(std::shared_ptr<KPCPipeLink> link, bool announce);
    void MessageLoopThread();

    bool AcceptConnectRequest(HANDLE listenerPipe, const kpcpipe::Deadline& budget, std::shared_ptr<KPCPipeLink>& link,
                              std::wstring& peerId);
    // One dialler's handshake on a connected listener instance, on a thread of
    // its own; budget runs from the dial.
    void RunHandshake(ScopedHandle instance, const kpcpipe::Deadline& budget);
    static DWORD WINAPI HandshakeThreadProc(void* handshake);
    bool CreateConnectionPipes(KPCPipeLink& link);
    bool WaitConnectionPipes(KPCPipeLink& link, const kpcpipe::Deadline& budget);
    bool OpenConnectionPipes(KPCPipeLink& link, const std::wstring& peerInstanceId);
    void InstallLink(std::shared_ptr<KPCPipeLink> link, const std::wstring& peerInstanceId);
    std::shared_ptr<KPCPipeLink> CurrentLink();
    // Ends the link the reader served: pipes closed, then the processor told.
    void EndLink(const std::shared_ptr<KPCPipeLink>& link);
    bool ReaderStopping() const;
    IKPCPipeOwner& Owner() const { return *PipeOwnerOf(m_pOwner); }

public:
    // Closes the current link's pipes (after cancelling the I/O in flight).
    void ClosePipes();

private:

    KPCRemoteCommandProcessor* m_pOwner;
    bool m_bOpenPipeAccess;
    SECURITY_ATTRIBUTES* m_pPipeSecurity;
    PSECURITY_DESCRIPTOR m_pOwnDescriptor;
    SECURITY_ATTRIBUTES m_ownAttributes;
    std::wstring m_strServerName;
    std::wstring m_strOwnInstanceId;

    mutable std::mutex m_linkLock;   // guards m_link and m_strPeerInstanceId
    std::shared_ptr<KPCPipeLink> m_link;
    std::wstring m_strPeerInstanceId;

    ScopedHandle m_hListenerThread;
    ScopedHandle m_hMessageLoopThread;
    ScopedHandle m_hReaderThread;
    ScopedHandle m_hListenerStarted;
    ScopedHandle m_hListenerStop;   // manual reset: several waits of one listener see it
    ScopedHandle m_hReaderStop;
    ScopedHandle m_hLoopReady;
    std::atomic<bool> m_bListenerFailed{false};
    std::atomic<bool> m_bHandshakeClaimed{false};   // a handshake is making the connection pipes
    std::atomic<bool> m_bLoopStopping{false};
    std::atomic<HWND> m_hPipeWnd{nullptr};
    std::mutex m_readerLock;   // serialises starting and stopping the reader
    std::atomic<bool> m_bConnected{false};

    std::mutex m_handOverLock;
    std::map<WPARAM, std::unique_ptr<KPCPipeHandOver>> m_handOvers;
};
