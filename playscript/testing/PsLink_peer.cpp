// Viewer side of the cross-process script test: the library's dispatcher with
// the real script player; reports its calls as the property "calls" and ends
// on "Terminate".
#include "KPCZelkConsoleCommandProxy.h"
#include "PeerLink.h"
#include "PsLinkCommon.h"
#include "PsTestSupport.h"

namespace {

class PeerViewer : public ptest::EndsOnTerminate<pstest::ScriptViewer>
{
public:
    int GetProperty(const std::wstring& key, std::wstring& value) override
    {
        if (key != L"calls")
            return RecordingViewer::GetProperty(key, value);
        const std::string log = Joined();
        value.assign(log.begin(), log.end());
        calls.clear();
        return 0;
    }
};

} // namespace

int main()
{
    PeerViewer* viewer = new PeerViewer;
    viewer->appId = pslink::kViewerId;
    viewer->rules = {{"s'fail.pvx'", 5}};
    peerlink::Connection link(viewer, new peerlink::ProxyTo<KPCZelkConsoleCommandProxy>(pslink::kConsoleId));
    return peerlink::Serve(link, [&] { return viewer->done; }, 200);
}
