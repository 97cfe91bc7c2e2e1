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

class PeerHandler;
PeerHandler* s_handler = nullptr;

class PeerHandler : public BaseHandler
{
public:
    PeerHandler(std::wstring appId, PeerProcessor* processor) : BaseHandler(std::move(appId)), m_processor(processor)
    {
        s_handler = this;
    }

    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        const std::wstring name = request.Get(L"$Command").GetWString();
        m_names.push_back(name);
        if (name == L"Echo") {
            for (const auto& entry : request) {
                if (!entry.first.empty() && entry.first[0] != L'$')
                    reply.Set(entry.first, entry.second);
            }
            return GetInt(request, L"Code");
        }
        if (name == L"Sleep") {
            Sleep(static_cast<DWORD>(GetInt(request, L"Ms")));
            return 0;
        }
        if (name == L"Lcfs") {
            m_lcfs.push_back(GetInt(request, L"Seq"));
            return 0;
        }
        if (name == L"CallBack") {
            // A command back to the sender while its send waits, then one of our own busy name.
            DataPack pingReply;
            int32_t pingCode = 0;
            const int32_t pingResult = m_processor->SendCommandSync(Command(L"Ping"), pingReply, pingCode);
            DataPack busyReply;
            int32_t busyCode = 0;
            reply.Set(L"BusyResult",
                      DataPackValue::FromInt32(m_processor->SendCommandSync(Command(L"CallBack"), busyReply, busyCode)));
            reply.Set(L"PingResult", DataPackValue::FromInt32(pingResult));
            reply.Set(L"PingCode", DataPackValue::FromInt32(pingCode));
            return 0;
        }
        if (name == L"SendBack") {
            DataPack backReply;
            int32_t code = 0;
            const int32_t result =
                m_processor->SendCommandSync(Command(request.Get(L"Name").GetWString().c_str()), backReply, code);
            reply.Set(L"Result", DataPackValue::FromInt32(result));
            reply.Set(L"Code", DataPackValue::FromInt32(code));
            return 0;
        }
        if (name == L"GetLog") {
            reply.Set(L"Lcfs", DataPackValue::FromInt32Array(m_lcfs));
            reply.Set(L"Names", DataPackValue::FromWStringArray(m_names));
            reply.Set(L"Connected", DataPackValue::FromInt32(m_processor->connected));
            reply.Set(L"Disconnected", DataPackValue::FromInt32(m_processor->disconnected));
            reply.Set(L"LaterResult", DataPackValue::FromInt32(m_laterResult));
            reply.Set(L"Pid", DataPackValue::FromInt32(static_cast<int32_t>(GetCurrentProcessId())));
            reply.Set(L"Hwnd", DataPackValue::FromInt64(
                                   static_cast<int64_t>(reinterpret_cast<intptr_t>(m_processor->GetHwnd()))));
            return 0;
        }
        if (name == L"Die")
            ExitProcess(0);   // gone without a word to the peer
        if (name == L"DisconnectLater") {
            // Outside any handler, once this command is answered.
            SetTimer(nullptr, 0, 10, &PeerHandler::DisconnectTimer);
            return 0;
        }
        if (name == L"SendLater") {
            m_laterName = request.Get(L"Name").GetWString();
            SetTimer(nullptr, 0, 10, &PeerHandler::LaterTimer);
            return 0;
        }
        if (name == L"Quit") {
            PostQuitMessage(0);
            return 0;
        }
        return KPCCommandHandler::HandleCommand(request, reply);
    }

private:
    static void CALLBACK DisconnectTimer(HWND, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(nullptr, id);
        s_handler->m_processor->Disconnect();
    }
    static void CALLBACK LaterTimer(HWND, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(nullptr, id);
        DataPack reply;
        int32_t code = 0;
        s_handler->m_laterResult =
            s_handler->m_processor->SendCommandSync(Command(s_handler->m_laterName.c_str()), reply, code);
    }

    PeerProcessor* m_processor;
    std::vector<int32_t> m_lcfs;
    std::vector<std::wstring> m_names;
    std::wstring m_laterName;
    int32_t m_laterResult = -1;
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
