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
    // Runs when a disconnect notice arrives; the extra steps come before the base handling, while
    // the link is still up.
    bool OnReceiveWndMsg_Disconnect(WPARAM wParam, LPARAM lParam) override
    {
        // Acts only for a notice from the current peer's window while still connected. The command
        // is sent synchronously, so it reaches a peer that is in the middle of leaving.
        if (cmdOnDisconnect && IsConnected() && reinterpret_cast<HWND>(wParam) == m_hPeerWnd) {
            DataPack reply;
            int32_t code = 0;
            SendCommandSync(Command(L"FromDisconnect"), reply, code);
        }
        // IsConnected is checked again because the send above may already have changed the state.
        if (crossDisconnect && IsConnected() && reinterpret_cast<HWND>(wParam) == m_hPeerWnd)
            Disconnect();   // both ends leave at the same moment
        return CountingProcessor::OnReceiveWndMsg_Disconnect(wParam, lParam);
    }
    bool cmdOnDisconnect = false;
    bool crossDisconnect = false;
};

class PeerHandler : public PeerCommands<PeerProcessor>
{
public:
    PeerHandler(std::wstring appId, PeerProcessor* processor, HWND rawWnd)
        : PeerCommands(std::move(appId), processor), m_rawWnd(rawWnd)
    {
    }

protected:
    // The commands of this peer alone; names matched nowhere here fall back to PeerCommands and
    // then to the base handler.
    int ServeOwn(const std::wstring& name, const DataPack& request, DataPack& reply) override
    {
        if (name == L"Bulk")
            return 0;
        if (name == L"Inner")
            return 5;
        // The exception leaves HandleCommand and goes on into the processor.
        if (name == L"Throw")
            throw std::runtime_error("handler failed");
        // The callback and user-data values are copied verbatim from the request, so the caller
        // picks what the posted result claims.
        if (name == L"ForgeResult") {
            // An asynchronous result for a pair the caller may never have sent.
            DataPack forged;
            forged.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(0));
            forged.Set(L"$CallbackFuncPtr", request.Get(L"Func"));
            forged.Set(L"$UserDataPtr", request.Get(L"User"));
            m_processor->PostNotifyAsyncResult(PackToSharedMemory(forged));
            return 0;
        }
        // The block is created in this process and only its handle value is returned. It stays
        // open here until a caller pulls it with close-source.
        if (name == L"MakeBlock") {
            DataPack made = Command(request.Get(L"Name").GetWString().c_str());
            // With Func, the block also carries asynchronous-result fields and a Value of -5.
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
        // GetHandleInformation succeeds only while the handle is still open in this process, so a
        // test can see whether a close-source pull removed it.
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
        // Disconnects from inside a handler, while the command that asked for it is still being
        // served.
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
        return PeerCommands::ServeOwn(name, request, reply);
    }

private:
    HWND m_rawWnd;
};

// The process of the window that sends the raw floors, opened once and kept.
HANDLE RawSenderProcess(HWND sender)
{
    // The process is cached per sender window and reopened only when a different window sends.
    // PROCESS_DUP_HANDLE is the access that DuplicateHandle needs to pull blocks out of it.
    static HWND s_sender = nullptr;
    static ScopedHandle s_process;
    if (sender != s_sender) {
        DWORD pid = 0;
        GetWindowThreadProcessId(sender, &pid);
        // If OpenProcess fails, a null handle is cached and later pulls from that sender fail.
        s_process.reset(OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid));
        s_sender = sender;
    }
    return s_process.get();
}

// The bytes set by kRawSetReply, reused for every later reply block; until one arrives, replies
// carry a zero-length payload.
std::vector<uint8_t> g_rawReply;

// The bare baselines: a message answered at once, a post answered by a post,
// and a command's blocks handed over the plain way.
LRESULT CALLBACK RawWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case kRawPing:
        return 1;
    case kRawPost:
        // wParam names the sender window, and lParam is echoed back unchanged.
        PostMessageW(reinterpret_cast<HWND>(wParam), kRawPostBack, 0, lParam);
        return 0;
    case kRawSetReply:
        // Answers 1 when the reply bytes were pulled and stored, and 0 otherwise.
        return PullBlock(RawSenderProcess(reinterpret_cast<HWND>(wParam)), reinterpret_cast<HANDLE>(lParam),
                         g_rawReply) ? 1 : 0;
    case kRawRoundTrip:
    case kRawPostBlock: {
        // A block that cannot be pulled is answered with 0 and gets no reply block.
        if (!ReadBlockOnce(RawSenderProcess(reinterpret_cast<HWND>(wParam)), reinterpret_cast<HANDLE>(lParam)))
            return 0;
        HANDLE reply = CreateSharedBlock(static_cast<uint32_t>(g_rawReply.size()), g_rawReply.data());
        // A sent round trip returns the reply handle as the message result. The posted form
        // instead posts it back with this window's handle, so the sender can find this process.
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
    // HWND_MESSAGE makes it a message-only window, which receives messages but is never shown.
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

} // namespace

// Order matters: optional delay, raw window, processor and handler, Initialize, readiness signal,
// then the message loop until life runs out or a quit arrives.
int main()
{
    const auto args = CommandLineArgs();
    auto arg = [&args](const wchar_t* key, const wchar_t* def) { return ArgOr(args, key, def); };

    const DWORD delay = static_cast<DWORD>(std::stoul(arg(L"delay", L"0")));
    // Until the delay ends, no window of this peer exists to be found.
    if (delay)
        Sleep(delay);

    HWND raw = CreateRawWindow();
    PeerProcessor processor(std::stoi(arg(L"version", L"100")));
    processor.cmdOnDisconnect = args.count(L"cmdondisconnect") != 0;
    processor.crossDisconnect = args.count(L"crossdisconnect") != 0;
    const std::wstring self = arg(L"self", L"LinkPeer");
    const std::wstring target = arg(L"target", L"LinkTest");
    PeerHandler handler(self, &processor, raw);
    // With nohandler, the processor runs with no command handler set.
    if (!args.count(L"nohandler"))
        processor.SetCommandHandler(&handler);
    // If Initialize fails, the process exits with kPeerNoWindow without signalling readiness.
    if (!processor.Initialize(self.c_str(), target.c_str()))
        return peerlink::kPeerNoWindow;
    // Signalled only after Initialize, so a waiter knows the peer's windows already exist.
    peerlink::SignalReady(arg(L"ready", L""));
    // life defaults to 120000 ms.
    return peerlink::RunMessageLoop(static_cast<UINT>(std::stoul(arg(L"life", L"120000"))));
}
