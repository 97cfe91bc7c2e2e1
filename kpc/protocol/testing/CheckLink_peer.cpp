// Checking side of the cross-process check test: serves the check chain with
// the recording checker, reports its call log as its configuration, answers
// "ExecuteCheck" with 5 and ends on "Terminate".
#include "CheckCadDoubles.h"
#include "CheckLinkCommon.h"
#include "ViewerLinkCommon.h"

namespace {

class NoProxy : public KPCCommandProxy
{
public:
    std::wstring GetAppId() override { return clink::kControllerId; }
};

class PeerChecker : public ptest::RecordingChecker
{
public:
    bool done = false;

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
    int Terminate() override
    {
        Rec("Terminate");
        done = true;
        return 0;
    }
};

} // namespace

int main()
{
    PeerChecker* checker = new PeerChecker;
    checker->appId = clink::kCheckerId;
    vlink::Connection link(checker, new NoProxy);
    if (!link.Initialize(false, false, nullptr))
        return 2;
    // The test connects by discovery; a peer left alone ends by itself.
    PumpMessagesUntil([&] { return checker->done; }, 60000);
    PumpMessagesUntil([] { return false; }, 200);
    return checker->done ? 0 : 3;
}
