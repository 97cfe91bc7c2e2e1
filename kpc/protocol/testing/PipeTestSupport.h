#pragma once
// Shared by the named-pipe tests: a remote processor and a handler that count
// what happens, and a raw dialling side and a raw accepting side written
// against the pipe primitives, so that each side of the handshake is tested
// against bytes of our own choosing.
#include "KPCLinkTestSupport.h"
#include "KPCPipeIo.h"
#include "KPCRemoteCommandProcessor.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pipetest {

using namespace linktest;
using namespace kpcpipe;

inline std::wstring Unique(const wchar_t* prefix)
{
    static int serial = 0;
    return prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
}

inline long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Runs fn on a helper thread while this thread serves its messages: the
// processor under test lives on this thread and delivers through it.
template <class Fn>
inline void RunPumping(Fn fn, DWORD timeoutMs = kEffectWaitMs)
{
    std::atomic<bool> done{false};
    std::thread helper([&] {
        fn();
        done.store(true);
    });
    PumpMessagesUntil([&] { return done.load(); }, timeoutMs);
    helper.join();
}

inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kEffectWaitMs)
{
    return PumpMessagesUntil(done, timeoutMs);
}

// Waits, serving nothing, until a message sent from another thread waits for this one.
inline bool WaitForIncomingSend(DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(5);
    }
    return true;
}

// A remote processor with a fixed protocol version and hook counters.
class TestRemote : public KPCRemoteCommandProcessor
{
public:
    explicit TestRemote(int32_t version = 100) : KPCRemoteCommandProcessor(false, nullptr), m_version(version) {}
    int32_t GetMethodVersion() override { return m_version; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override { ++disconnected; }
    void OnAsyncCommandFailed(int32_t code) override
    {
        ++asyncFailed;
        lastFailCode = code;
    }
    HWND Peer() const { return m_hPeerWnd; }

    int32_t m_version;
    int connected = 0;
    int disconnected = 0;
    int asyncFailed = 0;
    int32_t lastFailCode = 0;
};

class TestHandler : public BaseHandler
{
public:
    TestHandler() : BaseHandler(L"PipeTest") {}
    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        const std::wstring name = request.Get(L"$Command").GetWString();
        names.push_back(name);
        if (name == L"Ping") {
            // Our own send waits for the peer's "CallBack", which waits for this.
            DataPack nestedReply;
            int32_t code = 0;
            nestedResult = processor->SendCommandSync(Command(L"Echo"), nestedReply, code);
            reply.Set(L"Pong", DataPackValue::FromInt32(1));
            return 7;
        }
        if (name == L"Queue") {
            // Queued behind the synchronous send that is waiting for this very command.
            for (int32_t seq = 1; seq <= 3; ++seq) {
                DataPack lcfs = Command(L"Lcfs");
                lcfs.Set(L"Seq", DataPackValue::FromInt32(seq));
                queued.push_back(processor->SendCommandAsync(lcfs, nullptr, nullptr, true));
            }
            return 0;
        }
        if (name == L"Inner")
            return 5;
        return KPCCommandHandler::HandleCommand(request, reply);
    }

    IKPCCommandProcessor* processor = nullptr;
    std::vector<std::wstring> names;
    int32_t nestedResult = -1;
    std::vector<int32_t> queued;
};

inline int g_completions = 0;
inline int32_t g_completionValue = 0;
inline DWORD g_completionThread = 0;
inline void OnDone(const DataPack& reply, void*)
{
    ++g_completions;
    g_completionValue = GetInt(reply, L"Value");
    g_completionThread = GetCurrentThreadId();
}

inline std::wstring ListenerPath(const std::wstring& appId)
{
    return MakePipePath(L".", kListenerPrefix + appId);
}

// Opens a listener; between two clients it has no instance for a moment.
inline HANDLE OpenListener(const std::wstring& appId)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HANDLE pipe = OpenPipe(ListenerPath(appId));
        if (pipe != INVALID_HANDLE_VALUE || GetTickCount() - start >= kEffectWaitMs)
            return pipe;
        Sleep(20);
    }
}

// A listener is running for the application id when a client can open it.
inline bool ListenerUp(const std::wstring& appId)
{
    ScopedHandle probe(OpenListener(appId));
    return static_cast<bool>(probe);
}

// ---- A raw dialling side ----

inline std::vector<uint8_t> IntFrame(int32_t count, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes(sizeof(count) + payload.size());
    std::memcpy(bytes.data(), &count, sizeof(count));
    for (size_t i = 0; i < payload.size(); ++i)
        bytes[sizeof(count) + i] = payload[i];
    return bytes;
}

inline std::vector<uint8_t> Int32Bytes(int32_t v)
{
    std::vector<uint8_t> bytes(sizeof(v));
    std::memcpy(bytes.data(), &v, sizeof(v));
    return bytes;
}

inline DataPack HandshakeRequest(const std::wstring& sender, const std::wstring& target, int32_t version)
{
    DataPack request;
    request.Set(L"$SenderAppId", DataPackValue::FromWString(sender));
    request.Set(L"$TargetAppId", DataPackValue::FromWString(target));
    request.Set(L"$SenderInstanceId", DataPackValue::FromWString(L"raw-instance"));
    request.Set(L"$MethodVersion", DataPackValue::FromInt32(version));
    return request;
}

struct RawDial
{
    ScopedHandle listener;
    bool greetingRead = false;
    std::vector<uint8_t> greetingAnswer;
    bool replyRead = false;
    DataPack reply;
};

// Dials appId's listener, sends the greeting bytes and, when the greeting is
// accepted and a request is given, the request.
inline void DialRaw(RawDial& dial, const std::wstring& appId, const std::vector<uint8_t>& greeting, const DataPack* request)
{
    dial.listener.reset(OpenListener(appId));
    if (!dial.listener)
        return;
    try {
        WritePipeMessage(dial.listener.get(), greeting.data(), static_cast<uint32_t>(greeting.size()), false, false);
        PipeFrame answer;
        dial.greetingRead = ReadPipeFrame(dial.listener.get(), answer, nullptr, kEffectWaitMs);
        dial.greetingAnswer = answer.Bytes();
        if (!dial.greetingRead || !request || dial.greetingAnswer != Int32Bytes(0))
            return;
        WritePipeDataPack(dial.listener.get(), *request, false, false);
        dial.replyRead = ReadPipeDataPack(dial.listener.get(), dial.reply, nullptr, kEffectWaitMs);
    } catch (const PipeExcepton&) {
    }
}

// ---- A raw accepting side ----

// Listens as selfAppId for one dial and answers the greeting with `greeting`;
// then, by `mode`, accepts (making the four pipes), refuses the version or
// answers an empty pack.
class RawAcceptor
{
public:
    enum Mode { kAccept, kVersion, kEmpty };
    const std::wstring id = L"raw-acceptor-instance";

    RawAcceptor(const std::wstring& selfAppId, int32_t greeting, Mode mode)
    {
        m_listener.reset(CreatePipeInstance(ListenerPath(selfAppId), 1, nullptr));
        m_thread = std::thread([this, greeting, mode] { Run(greeting, mode); });
    }
    ~RawAcceptor() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    HANDLE Pipe(int slot) const { return pipes[slot].get(); }
    void Send(const DataPack& pack) { WritePipeDataPack(Pipe(0), pack, false); }
    void CloseAll()
    {
        for (auto& pipe : pipes)
            pipe.reset();
    }

    ScopedHandle pipes[4];
    DataPack request;
    bool linked = false;

private:
    void Run(int32_t greeting, Mode mode)
    {
        try {
            if (!WaitPipeClient(m_listener.get(), nullptr, kEffectWaitMs))
                return;
            PipeFrame hello;
            ReadPipeFrame(m_listener.get(), hello, nullptr, kEffectWaitMs);
            WritePipeInt(m_listener.get(), greeting, false);
            if (greeting != 0) {
                LingerUntilPeerCloses(m_listener.get(), nullptr, kEffectWaitMs);
                return;
            }
            ReadPipeDataPack(m_listener.get(), request, nullptr, kEffectWaitMs);
            DataPack reply;
            if (mode == kAccept) {
                for (int slot = 0; slot < 4; ++slot)
                    pipes[slot].reset(CreatePipeInstance(MakePipePath(L".", AcceptingPipeName(slot, id)), 1, nullptr));
                reply.Set(L"$ConnectionStatus", DataPackValue::FromInt32(0));
                reply.Set(L"$SenderInstanceId", DataPackValue::FromWString(id));
            } else if (mode == kVersion) {
                reply.Set(L"$ConnectionStatus", DataPackValue::FromInt32(2));
            }
            WritePipeDataPack(m_listener.get(), reply, false, false);
            if (mode != kAccept) {
                LingerUntilPeerCloses(m_listener.get(), nullptr, kEffectWaitMs);
                return;
            }
            bool all = true;
            for (int slot : {1, 0, 3, 2})
                all = WaitPipeClient(Pipe(slot), nullptr, kEffectWaitMs) && all;
            linked = all;
        } catch (const PipeExcepton&) {
        } catch (const kpc::KPCException&) {
        }
    }

    ScopedHandle m_listener;
    std::thread m_thread;
};

} // namespace pipetest
