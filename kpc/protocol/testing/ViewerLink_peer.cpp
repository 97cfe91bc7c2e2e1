// Viewer side of the cross-process vocabulary test: serves the viewer commands
// with the recording viewer, reports its call log as the property "calls",
// answers "NotifyConsoleReady" with a nested console command and ends on "Terminate".
// Built as a viewer application is: linked with the command library alone, and
// nothing set up beyond deriving from the dispatcher.
#include "KPCZelkConsoleCommandProxy.h"
#include "PeerLink.h"
#include "ProtocolTestSupport.h"
#include "ViewerLinkCommon.h"

namespace {

using ConsoleProxy = peerlink::ProxyTo<KPCZelkConsoleCommandProxy>;

class PeerViewer : public ptest::EndsOnTerminate<ptest::RecordingViewer>
{
public:
    ConsoleProxy* console = nullptr;

    int GetProperty(const std::wstring& key, std::wstring& value) override
    {
        if (key != L"calls")
            return RecordingViewer::GetProperty(key, value);
        std::string log = Joined();
        value.assign(log.begin(), log.end());
        return 0;
    }
    int NotifyConsoleReady() override
    {
        Rec("NotifyConsoleReady");
        // Sent while the console still waits for this command's reply.
        return console->NotifyWarning(L"ready-ack");
    }
    // The recorder logs "PlayScript" for the in-process tests; here the dispatcher's
    // own runs the script, as in a viewer that does not write one.
    int PlayScript(const std::string& script) override { return KPCZelkViewerCommandHandler::PlayScript(script); }
};

} // namespace

int main()
{
    PeerViewer* viewer = new PeerViewer;
    viewer->appId = vlink::kViewerId;
    ConsoleProxy* console = new ConsoleProxy(vlink::kConsoleId);
    viewer->console = console;
    peerlink::Connection link(viewer, console);
    return peerlink::Serve(link, [&] { return viewer->done; }, 200);
}
