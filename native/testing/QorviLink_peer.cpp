// Viewer side of the cross-process test of the C interface. Steered through
// properties: "answers" scripts the next result codes ("-999,0"), "send" makes
// it send a console command back while the console waits, "reply" reads that
// command's answer, "calls" the commands served, "hwnd" its link window,
// "exit-after" makes it vanish
// after answering the next command, once the console's side sets the vanish event. It ends when the link goes down,
// unless "survive-disconnect" asked it to wait for one more link.
#include "KPCZelkConsoleCommandProxy.h"
#include "PeerLink.h"
#include "ProtocolTestSupport.h"
#include "QorviLinkCommon.h"

#include <deque>
#include <sstream>

namespace {

using ConsoleProxy = peerlink::ProxyTo<KPCZelkConsoleCommandProxy>;

class PeerViewer : public ptest::EndsOnTerminate<ptest::RecordingViewer>
{
public:
    ConsoleProxy* console = nullptr;
    std::deque<int> answers;
    std::string reply;
    bool exitAfter = false;
    bool exitNow = false;
    bool surviveDisconnect = false;              // one disconnect does not end the peer
    const peerlink::Connection* link = nullptr;  // its window answers bare round trips

    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        int rc = RecordingViewer::HandleCommand(request, reply);
        const std::wstring name = request.Get(L"$Command").GetWString();
        if (name == L"SetProperty" || name == L"GetProperty")
            return rc;   // the steering commands themselves
        if (!answers.empty()) {
            rc = answers.front();
            answers.pop_front();
        }
        exitNow = exitAfter;
        return rc;
    }
    int SetProperty(const std::wstring& key, const std::wstring& value) override
    {
        if (key == L"answers") {
            std::istringstream in(ptest::Narrow(value));
            for (std::string n; std::getline(in, n, ',');)
                answers.push_back(std::stoi(n));
            return 0;
        }
        if (key == L"survive-disconnect") {
            surviveDisconnect = true;
            return 0;
        }
        if (key == L"exit-after") {
            exitAfter = true;
            return 0;
        }
        if (key == L"send") {
            DataPack r;
            int32_t code = 0;
            const int sent = console->SendCommand(qlink::ConsoleCommand(value), r, code);
            r.erase(L"$HandlerReturnCode");
            reply = sent == 0 ? std::to_string(code) + "|" + ptest::Describe(r) : "not delivered";
            return 0;
        }
        return RecordingViewer::SetProperty(key, value);
    }
    int GetProperty(const std::wstring& key, std::wstring& value) override
    {
        std::string text;
        if (key == L"reply")
            text = reply;
        else if (key == L"calls")
            text = Joined();
        else if (key == L"hwnd")
            text = std::to_string(reinterpret_cast<uintptr_t>(link->Window()));
        else
            return RecordingViewer::GetProperty(key, value);
        value.assign(text.begin(), text.end());
        return 0;
    }
};

} // namespace

int main()
{
    PeerViewer* viewer = new PeerViewer;
    viewer->appId = qlink::kViewerIdW;
    ConsoleProxy* console = new ConsoleProxy(qlink::kConsoleIdW);
    viewer->console = console;
    peerlink::Connection link(viewer, console);
    viewer->link = &link;
    return peerlink::Serve(link, [&] {
        if (viewer->exitNow) {
            // The console must first read the reply block out of this process.
            const ScopedHandle go(
                CreateEventW(nullptr, TRUE, FALSE, qlink::VanishEventName(GetCurrentProcessId()).c_str()));
            WaitForSingleObject(go.get(), kEffectWaitMs);
            // The window vanishes with no goodbye, before the console's next look.
            EnumThreadWindows(
                GetCurrentThreadId(), [](HWND w, LPARAM) -> BOOL { DestroyWindow(w); return TRUE; }, 0);
            TerminateProcess(GetCurrentProcess(), 7);
        }
        if (link.disconnected && viewer->surviveDisconnect) {
            viewer->surviveDisconnect = false;
            link.disconnected = false;
        }
        return viewer->done || link.disconnected;
    });
}
