// The far side of the pipe link tests and the pipe benchmark: one remote
// processor that listens (or dials) and serves a small command set, plus a bare
// framed-pipe echo for the benchmark's baseline.
//
// Arguments (key=value): self, target (application ids), version, ready (name
// of an event to set once listening), life (ms before the peer quits), dial
// (connect to the target instead of waiting for it), rawecho (pipe name of a
// bare echo server to run instead of a processor), wndself and wndtarget (the
// benchmark: also a window-transport processor with these ids, and the bare
// echo beside both, all in this one process).
#include "KPCLinkTestSupport.h"
#include "KPCPipeIo.h"
#include "KPCRemoteCommandProcessor.h"
#include "PeerLink.h"

#include <shellapi.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace linktest;

namespace {

class PeerProcessor : public KPCRemoteCommandProcessor
{
public:
    explicit PeerProcessor(int32_t version) : KPCRemoteCommandProcessor(false, nullptr), m_version(version) {}
    int32_t GetMethodVersion() override { return m_version; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override { ++disconnected; }
    void OnAsyncCommandFailed(int32_t) override { ++asyncFailed; }

    int32_t m_version;
    int connected = 0;
    int disconnected = 0;
    int asyncFailed = 0;
};

class PeerHandler : public PeerCommands<PeerProcessor>
{
public:
    using PeerCommands::PeerCommands;

protected:
    int ServeOwn(const std::wstring& name, const DataPack& request, DataPack& reply) override
    {
        if (name == L"DisconnectLater") {
            // Outside any handler, once this command is answered.
            s_disconnecting = m_processor;
            SetTimer(nullptr, 0, 10, &PeerHandler::DisconnectTimer);
            return 0;
        }
        return PeerCommands::ServeOwn(name, request, reply);
    }

private:
    static void CALLBACK DisconnectTimer(HWND, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(nullptr, id);
        s_disconnecting->Disconnect();
    }
    static inline PeerProcessor* s_disconnecting = nullptr;
};

// The benchmark's baseline: frames echoed back on one bare duplex pipe.
int RawEcho(const std::wstring& name, const std::function<void()>& listening)
{
    ScopedHandle pipe(kpcpipe::CreatePipeInstance(kpcpipe::MakePipePath(L".", name), 1, nullptr));
    if (!pipe)
        return 2;
    listening();
    if (!kpcpipe::WaitPipeClient(pipe.get(), nullptr, 60000))
        return 3;
    try {
        kpcpipe::PipeFrame frame;
        while (kpcpipe::ReadPipeFrame(pipe.get(), frame, nullptr, INFINITE)) {
            const int32_t count = static_cast<int32_t>(frame.size());
            std::vector<uint8_t> out(sizeof(count) + frame.size());
            std::memcpy(out.data(), &count, sizeof(count));
            if (frame.size())
                std::memcpy(out.data() + sizeof(count), frame.data(), frame.size());
            kpcpipe::WritePipeMessage(pipe.get(), out.data(), static_cast<uint32_t>(out.size()), false);
        }
    } catch (const PipeExcepton&) {
    }
    return 0;
}

// The window-transport side of the benchmark: answers "Echo" like the pipe side.
class WndProcessor : public KPCCommandProcessor
{
public:
    int32_t GetMethodVersion() override { return 100; }
};

class EchoHandler : public BaseHandler
{
public:
    using BaseHandler::BaseHandler;
    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        for (const auto& entry : request) {
            if (!entry.first.empty() && entry.first[0] != L'$')
                reply.Set(entry.first, entry.second);
        }
        return 0;
    }
};

} // namespace

int main()
{
    const auto args = CommandLineArgs();
    auto arg = [&args](const wchar_t* key, const wchar_t* def) { return ArgOr(args, key, def); };
    const std::wstring readyName = arg(L"ready", L"");
    const bool bench = args.count(L"wndself") != 0;
    if (args.count(L"rawecho") && !bench)
        return RawEcho(arg(L"rawecho", L""), [&readyName] { peerlink::SignalReady(readyName); });
    std::thread echo;
    std::unique_ptr<WndProcessor> wnd;
    std::unique_ptr<EchoHandler> wndHandler;
    if (bench) {
        const ScopedHandle echoReady(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const std::wstring echoName = arg(L"rawecho", L"");
        echo = std::thread([echoName, signal = echoReady.get()] { RawEcho(echoName, [signal] { SetEvent(signal); }); });
        WaitForSingleObject(echoReady.get(), 10000);
        wnd.reset(new WndProcessor());
        wndHandler.reset(new EchoHandler(arg(L"wndself", L"")));
        wnd->SetCommandHandler(wndHandler.get());
        if (!wnd->Initialize(arg(L"wndself", L"").c_str(), arg(L"wndtarget", L"").c_str()))
            return peerlink::kPeerNoWindow;
    }

    PeerProcessor processor(std::stoi(arg(L"version", L"100")));
    const std::wstring self = arg(L"self", L"PipePeer");
    const std::wstring target = arg(L"target", L"PipeTest");
    PeerHandler handler(self, &processor);
    processor.SetCommandHandler(&handler);
    if (!processor.Initialize(self.c_str(), target.c_str()))
        return peerlink::kPeerNoWindow;
    if (args.count(L"dial") && !peerlink::Redial(processor))
        return 4;
    peerlink::SignalReady(readyName);
    const int code = peerlink::RunMessageLoop(static_cast<UINT>(std::stoul(arg(L"life", L"120000"))));
    if (echo.joinable())
        echo.detach();   // ends with the process
    return code;
}
