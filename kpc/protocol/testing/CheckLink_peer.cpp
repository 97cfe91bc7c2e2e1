// Checking side of the cross-process check test: serves the check chain with
// the recording checker, reports its call log as its configuration, answers
// "ExecuteCheck" with 5 and ends on "Terminate".
#include "CheckCadDoubles.h"
#include "CheckLinkCommon.h"
#include "PeerLink.h"

namespace {

class PeerChecker : public ptest::EndsOnTerminate<ptest::RecordingChecker>
{
public:
    int GetCheckConfiguration(std::wstring& config) override
    {
        std::string log = Joined();
        config.assign(log.begin(), log.end());
        return 0;
    }
    int ExecuteCheck() override
    {
        Rec("ExecuteCheck");
        return 5;
    }
};

} // namespace

int main()
{
    PeerChecker* checker = new PeerChecker;
    checker->appId = clink::kCheckerId;
    peerlink::Connection link(checker, new peerlink::ProxyTo<KPCCommandProxy>(clink::kControllerId));
    return peerlink::Serve(link, [&] { return checker->done; }, 200);
}
