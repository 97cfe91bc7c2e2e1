// The far side of the link tests and the link benchmark: one processor that
// serves a small command set, plus a plain window for the bare baselines.
//
// Arguments (key=value): self, target (application ids), version, delay (ms
// before the window exists), nohandler, cmdondisconnect (sends "FromDisconnect"
// to the peer that tells us it leaves), crossdisconnect (disconnects itself
// while the peer's disconnect is being delivered), life (ms before the peer quits).
#include "KPCLinkTestSupport.h"
#include "PeerLink.h"
#include "SharedBlock.h"

#include <shellapi.h>

#include <cstring>
#include <stdexcept>
#include <vector>

using namespace linktest;

namespace {

class PeerProcessor : public CountingProcessor
{
public:
    using CountingProcessor::CountingProcessor;
    bool OnReceiveWndMsg_Disconnect(WPARAM wParam, LPARAM lParam) override
    {
        if (cmdOnDisconnect && IsConnected() && reinterpret_cast<HWND>(wParam) == m_hPeerWnd) {
            DataPack reply;
            int32_t code = 0;
            SendCommandSync(Command(L"FromDisconnect"), reply, code);
        }
        if (crossDisconnect && IsConnected() && reinterpret_cast<HWND>(wParam) == m_hPeerWnd)
            Disconnect();   // both ends leave at the same moment
        return CountingProcessor::OnReceiveWndMsg_Disconnect(wParam, lParam);
    }
    bool cmdOnDisconnect = false;
    bool crossDisconnect = false;
};

class PeerHandler : public BaseHandler
{
public:
    PeerHandler(std::wstring appId, PeerProcessor* processor, HWND rawWnd)
        : BaseHandler(std::move(appId)), m_processor(processor), m_rawWnd(rawWnd)
    {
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
        if (name == L"Bulk")
            return 0;
        if (name == L"CallBack") {
            DataPack ping = Command(L"Ping");
            if (request.find(L"Nested") != request.end())
                ping.Set(L"Nested", DataPackValue::FromBool(true));
            DataPack pingReply;
            int32_t pingCode = 0;
            const int32_t pingResult = m_processor->SendCommandSync(ping, pingReply, pingCode);
            DataPack busyReply;
            int32_t busyCode = 0;
            const int32_t busyResult = m_processor->SendCommandSync(Command(L"CallBack"), busyReply, busyCode);
            reply.Set(L"PingResult", DataPackValue::FromInt32(pingResult));
            reply.Set(L"PingCode", DataPackValue::FromInt32(pingCode));
            reply.Set(L"BusyResult", DataPackValue::FromInt32(busyResult));
            return 0;
        }
        if (name == L"SendBack") {
            DataPack back = Command(request.Get(L"Name").GetWString().c_str());
            if (request.find(L"Async") != request.end()) {
                reply.Set(L"Result", DataPackValue::FromInt32(m_processor->SendCommandAsync(back, nullptr, nullptr, false)));
                return 0;
            }
            DataPack backReply;
            int32_t code = 0;
            const int32_t result = m_processor->SendCommandSync(back, backReply, code);
            reply.Set(L"Result", DataPackValue::FromInt32(result));
            reply.Set(L"Code", DataPackValue::FromInt32(code));
            return 0;
        }
        if (name == L"Inner")
            return 5;
        if (name == L"Throw")
            throw std::runtime_error("handler failed");
        if (name == L"Sleep") {
            if (request.find(L"Started") != request.end()) {
                const ScopedHandle event(
                    OpenEventW(EVENT_MODIFY_STATE, FALSE, request.Get(L"Started").GetWString().c_str()));
                if (event)
                    SetEvent(event.get());
            }
            Sleep(static_cast<DWORD>(GetInt(request, L"Ms")));
            return 0;
        }
        if (name == L"Lcfs") {
            m_lcfs.push_back(GetInt(request, L"Seq"));
            reply.Set(L"Seq", DataPackValue::FromInt32(m_lcfs.back()));
            return 0;
        }
        if (name == L"GetLog") {
            reply.Set(L"Lcfs", DataPackValue::FromInt32Array(m_lcfs));
            reply.Set(L"Names", DataPackValue::FromWStringArray(m_names));
            reply.Set(L"Connected", DataPackValue::FromInt32(m_processor->connected));
            reply.Set(L"Disconnected", DataPackValue::FromInt32(m_processor->disconnected));
            reply.Set(L"Pid", DataPackValue::FromInt32(static_cast<int32_t>(GetCurrentProcessId())));
            reply.Set(L"LaterResult", DataPackValue::FromInt32(m_laterResult));
            reply.Set(L"Hwnd", DataPackValue::FromInt64(
                                   static_cast<int64_t>(reinterpret_cast<intptr_t>(m_processor->GetHwnd()))));
            return 0;
        }
        if (name == L"Die")
            ExitProcess(0);   // gone without a word to the peer
        if (name == L"SendLater") {
            // Sent from outside any handler, once this command is finished.
            s_later = this;
            m_laterName = request.Get(L"Name").GetWString();
            SetTimer(nullptr, 0, 10, &PeerHandler::LaterTimer);
            return 0;
        }
        if (name == L"ForgeResult") {
            // An asynchronous result for a pair the caller may never have sent.
            DataPack forged;
            forged.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(0));
            forged.Set(L"$CallbackFuncPtr", request.Get(L"Func"));
            forged.Set(L"$UserDataPtr", request.Get(L"User"));
            m_processor->PostNotifyAsyncResult(PackToSharedMemory(forged));
            return 0;
        }
        if (name == L"MakeBlock") {
            DataPack made = Command(request.Get(L"Name").GetWString().c_str());
            if (request.find(L"Func") != request.end()) {
                made.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(0));
                made.Set(L"$CallbackFuncPtr", request.Get(L"Func"));
                made.Set(L"$UserDataPtr", request.Get(L"User"));
                made.Set(L"Value", DataPackValue::FromInt32(-5));
            }
            HANDLE block = PackToSharedMemory(made);
            reply.Set(L"Block", DataPackValue::FromInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(block))));
            return 0;
        }
        if (name == L"IsOpen") {
            DWORD flags = 0;
            HANDLE block = reinterpret_cast<HANDLE>(static_cast<intptr_t>(request.Get(L"Block").GetInt64()));
            reply.Set(L"Open", DataPackValue::FromInt32(GetHandleInformation(block, &flags) ? 1 : 0));
            return 0;
        }
        if (name == L"Resources") {
            reply.Set(L"Handles", DataPackValue::FromInt32(CountOpenHandles()));
            reply.Set(L"Views", DataPackValue::FromInt32(CountMappedViews()));
            return 0;
        }
        if (name == L"Quit") {
            // Leaves the message loop; the processor's destructor then tells us.
            PostQuitMessage(0);
            return 0;
        }
        if (name == L"Disconnect") {
            m_processor->Disconnect();
            return 0;
        }
        if (name == L"Memory") {
            reply.Set(L"WorkingSet", DataPackValue::FromInt64(static_cast<int64_t>(WorkingSetBytes(false))));
            reply.Set(L"Peak", DataPackValue::FromInt64(static_cast<int64_t>(WorkingSetBytes(true))));
            return 0;
        }
        if (name == L"GetRawWnd") {
            reply.Set(L"Wnd", DataPackValue::FromInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(m_rawWnd))));
            return 0;
        }
        return KPCCommandHandler::HandleCommand(request, reply);
    }

private:
    static void CALLBACK LaterTimer(HWND, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(nullptr, id);
        DataPack reply;
        int32_t code = 0;
        s_later->m_laterResult = s_later->m_processor->SendCommandSync(Command(s_later->m_laterName.c_str()), reply, code);
    }
    static PeerHandler* s_later;
    std::wstring m_laterName;
    int32_t m_laterResult = -1;
    PeerProcessor* m_processor;
    HWND m_rawWnd;
    std::vector<int32_t> m_lcfs;
    std::vector<std::wstring> m_names;
};

PeerHandler* PeerHandler::s_later = nullptr;

// The process of the window that sends the raw floors, opened once and kept.
HANDLE RawSenderProcess(HWND sender)
{
    static HWND s_sender = nullptr;
    static ScopedHandle s_process;
    if (sender != s_sender) {
        DWORD pid = 0;
        GetWindowThreadProcessId(sender, &pid);
        s_process.reset(OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid));
        s_sender = sender;
    }
    return s_process.get();
}

std::vector<uint8_t> g_rawReply;

// The bare baselines: a message answered at once, and a block copied out the plain way.
LRESULT CALLBACK RawWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case kRawPing:
        return 1;
    case kRawBlock: {
        DWORD pid = 0;
        GetWindowThreadProcessId(reinterpret_cast<HWND>(wParam), &pid);
        ScopedHandle process(OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid));
        HANDLE duplicate = nullptr;
        if (!process)
            return 0;
        BOOL ok = DuplicateHandle(process.get(), reinterpret_cast<HANDLE>(lParam), GetCurrentProcess(), &duplicate,
                                  0, FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE);
        process.reset();
        if (!ok)
            return 0;
        const ScopedHandle local(duplicate);
        const ScopedMappedView view(MapViewOfFile(local.get(), FILE_MAP_READ, 0, 0, 0));
        if (!view)
            return 0;
        uint32_t length = 0;
        std::memcpy(&length, view.get(), sizeof(length));
        std::vector<uint8_t> bytes(length);
        std::memcpy(bytes.data(), static_cast<uint8_t*>(view.get()) + sizeof(length), length);
        return static_cast<LRESULT>(bytes.size());
    }
    case kRawPost:
        PostMessageW(reinterpret_cast<HWND>(wParam), kRawPostBack, 0, lParam);
        return 0;
    case kRawSetReply:
        return PullBlock(RawSenderProcess(reinterpret_cast<HWND>(wParam)), reinterpret_cast<HANDLE>(lParam),
                         g_rawReply) ? 1 : 0;
    case kRawRoundTrip:
    case kRawPostBlock: {
        std::vector<uint8_t> request;
        if (!PullBlock(RawSenderProcess(reinterpret_cast<HWND>(wParam)), reinterpret_cast<HANDLE>(lParam), request))
            return 0;
        HANDLE reply = CreateSharedBlock(static_cast<uint32_t>(g_rawReply.size()), g_rawReply.data());
        if (msg == kRawRoundTrip)
            return reinterpret_cast<LRESULT>(reply);
        PostMessageW(reinterpret_cast<HWND>(wParam), kRawPostBackBlock, reinterpret_cast<WPARAM>(hWnd),
                     reinterpret_cast<LPARAM>(reply));
        return 0;
    }
    default:
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

HWND CreateRawWindow()
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = RawWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KpcLinkPeerRaw";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

} // namespace

int main()
{
    const auto args = CommandLineArgs();
    auto arg = [&args](const wchar_t* key, const wchar_t* def) { return ArgOr(args, key, def); };

    const DWORD delay = static_cast<DWORD>(std::stoul(arg(L"delay", L"0")));
    if (delay)
        Sleep(delay);

    HWND raw = CreateRawWindow();
    PeerProcessor processor(std::stoi(arg(L"version", L"100")));
    processor.cmdOnDisconnect = args.count(L"cmdondisconnect") != 0;
    processor.crossDisconnect = args.count(L"crossdisconnect") != 0;
    const std::wstring self = arg(L"self", L"LinkPeer");
    const std::wstring target = arg(L"target", L"LinkTest");
    PeerHandler handler(self, &processor, raw);
    if (!args.count(L"nohandler"))
        processor.SetCommandHandler(&handler);
    if (!processor.Initialize(self.c_str(), target.c_str()))
        return peerlink::kPeerNoWindow;
    peerlink::SignalReady(arg(L"ready", L""));
    return peerlink::RunMessageLoop(static_cast<UINT>(std::stoul(arg(L"life", L"120000"))));
}
