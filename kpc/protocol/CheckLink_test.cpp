// Check commands over the real window transport to a checking peer process,
// the asynchronous check's completion included.
#include "CheckCadDoubles.h"
#include "CheckLinkCommon.h"
#include "PeerLink.h"
#include "PeerProcess.h"

#include <gtest/gtest.h>

using namespace ptest;

namespace {

// The controlling application serves only the common commands.
class Controller : public KPCCommandHandler
{
public:
    std::wstring GetAppId() override { return clink::kControllerId; }
    int ClearDocument() override { return 0; }
    int SetWindowVisibility(bool) override { return 0; }
    int Terminate() override { return 0; }
    int SetNotificationMessage(const std::wstring&) override { return 0; }
};

// Runs the real peer executable and checks each call's return, the async completion and the peer's
// record of what it received.
TEST(CheckLink, CommandsReachACheckerInAnotherProcess)
{
    PeerProcess peer(L"kpc_protocol_checker_peer.exe");
    ASSERT_TRUE(peer.Started());

    // The Controller and the proxy are both passed to the Connection, which sets up the link from
    // the peer's starting state.
    TestCheckProxy* proxy = new TestCheckProxy;
    proxy->appId = clink::kCheckerId;
    peerlink::Connection link(new Controller, proxy);
    ASSERT_TRUE(link.ConnectToStartingPeer());

    const DataPackMatrix4 camera = Mat(1);
    EXPECT_EQ(proxy->ImportPvxAsSubject(L"c:\\m.pvx", L"7.1", nullptr), 0);
    EXPECT_EQ(proxy->OpenTmvFile(L"r.tmv", &camera), 0);
    EXPECT_EQ(proxy->SetCheckConfiguration(L"rule=on"), 0);
    // Preset to a value the peer never sends, so the equality below proves the reply overwrote it.
    std::wstring version = L"old";
    EXPECT_EQ(proxy->GetCadDataVersionForCheckResult(version), 0);
    EXPECT_EQ(version, L"v7");

    EXPECT_EQ(proxy->ExecuteCheckAsync(), 0);
    // The async check is still counted as pending right after the send, before its completion is
    // pumped in.
    EXPECT_EQ(proxy->GetPendingCount(), 1u);
    EXPECT_TRUE(PumpMessagesUntil([&] { return !proxy->finished.empty(); }, kEffectWaitMs));
    // A further 100 ms of pumping with a predicate that never holds lets any duplicate completion
    // arrive, so the check below catches more than one.
    PumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(proxy->finished, std::vector<int32_t>{5});
    // The completion reports 5 and no user data.
    EXPECT_FALSE(proxy->sawUserData);
    EXPECT_EQ(proxy->GetPendingCount(), 0u);

    std::wstring log;
    EXPECT_EQ(proxy->GetCheckConfiguration(log), 0);
    // The peer's log shows the async check arrived as a plain ExecuteCheck() and that the version
    // request carried an empty string.
    EXPECT_EQ(Narrow(log), "ImportPvxAsSubject(s'c:\\m.pvx',s'7.1',null);OpenTmvFile(s'r.tmv'," + MatS(1) +
                               ");SetCheckConfiguration(s'rule=on');GetCadDataVersionForCheckResult(s'');"
                               "ExecuteCheck()");

    EXPECT_EQ(proxy->Terminate(), 0);
    // Terminate must make the peer exit by itself with code 0 within the wait.
    EXPECT_EQ(peer.ExitCodeWithin(kEffectWaitMs), 0u);
}

} // namespace
