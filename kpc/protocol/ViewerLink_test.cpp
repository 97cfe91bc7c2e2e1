// A few viewer commands and scripts over the real window transport to a viewer
// peer process.
#include "KPCZelkViewerCommandProxy.h"
#include "PeerLink.h"
#include "PeerProcess.h"
#include "ProtocolTestSupport.h"
#include "ViewerLinkCommon.h"

#include <gtest/gtest.h>

using namespace ptest;

namespace {

class ViewerProxy : public KPCZelkViewerCommandProxy
{
public:
    std::vector<std::string> completions;
    std::wstring GetAppId() override { return vlink::kViewerId; }
    void OnLoadModelAsyncFinished(const DataPack& reply, void* userData) override
    {
        completions.push_back("LoadModel " + Describe(reply.Get(L"$HandlerReturnCode")) +
                              (userData ? " userdata" : ""));
    }
};

// A console linked to a viewer peer of its own.
class ViewerLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.Started());
        console->appId = vlink::kConsoleId;
        ASSERT_TRUE(link.ConnectToStartingPeer());
    }

    PeerProcess peer{L"kpc_protocol_viewer_peer.exe"};
    RecordingConsole* console = new RecordingConsole;
    ViewerProxy* proxy = new ViewerProxy;
    peerlink::Connection link{console, proxy};   // owns the console and the proxy
};

TEST_F(ViewerLink, CommandsReachAViewerInAnotherProcess)
{
    auto calls = [&] { return PeerCalls(*proxy); };

    DataPackMatrix4 camera = Mat(1);
    EXPECT_EQ(proxy->LoadModel(L"c:\\models\\a.pvx", &camera, true), 0);
    EXPECT_EQ(calls(), "LoadModel(s'c:\\models\\a.pvx'," + MatS(1) + ",b:1)");

    bool active = false;
    DataPackVector3 position = V(0, 0, 0, false), normal = position, axis = position;
    EXPECT_EQ(proxy->GetSection(&active, &position, &normal, &axis), 0);
    EXPECT_TRUE(active);
    EXPECT_EQ(Describe(ToValue(position)) + Describe(ToValue(normal)) + Describe(ToValue(axis)),
              "v(1,2,3)v(4,5,6)v(7,8,9)");
    EXPECT_TRUE(position.valid && normal.valid && axis.valid);

    DataPackMatrix4 captured = Mat(-1);
    EXPECT_EQ(proxy->CaptureView(L"shot.png", &captured, 640, 480), 0);
    EXPECT_EQ(Describe(ToValue(captured)), MatS(100));

    EXPECT_EQ(proxy->LoadModelAsync(L"b.pvx", nullptr, false), 0);
    EXPECT_EQ(proxy->GetPendingCount(), 1u);
    EXPECT_TRUE(PumpMessagesUntil([&] { return !proxy->completions.empty(); }, kEffectWaitMs));
    PumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(proxy->completions, std::vector<std::string>{"LoadModel i:0"});
    EXPECT_EQ(proxy->GetPendingCount(), 0u);

    // The viewer answers with a console command of its own while this send waits.
    EXPECT_EQ(proxy->NotifyConsoleReady(), 0);
    EXPECT_EQ(console->Joined(), "NotifyWarning(s'ready-ack')");

    EXPECT_EQ(calls(), "LoadModel(s'c:\\models\\a.pvx'," + MatS(1) +
                           ",b:1);GetSection(out,out,out,out);CaptureView(s'shot.png',out,i:640,i:480);"
                           "LoadModel(s'b.pvx',null,b:0);NotifyConsoleReady()");

    EXPECT_EQ(proxy->Terminate(), 0);
    EXPECT_EQ(peer.ExitCodeWithin(kEffectWaitMs), 0u);
}

// The peer only derives from the dispatcher and links the command library: the
// script player comes with it and "PlayScript" runs the script there.
TEST_F(ViewerLink, ScriptsRunInAViewerThatOnlyDerivesFromTheDispatcher)
{
    EXPECT_EQ(proxy->PlayScript(R"({"Version":100,"CommandList":[
        {"Command":"LoadModel","PvxPath":"m.pvx"},{"Command":"ZoomToModel","Magnification":2}]})"),
              0);
    const std::string ran = "LoadModel(s'm.pvx',null,b:1);StartAppendHighlight();ZoomToModel(d:2);EndAppendHighlight()";
    EXPECT_EQ(PeerCalls(*proxy), ran);

    EXPECT_EQ(proxy->PlayScript(R"({"Version":101,"CommandList":[{"Command":"ZoomToModel"}]})"), 901);
    EXPECT_EQ(PeerCalls(*proxy), ran);

    EXPECT_EQ(proxy->Terminate(), 0);
    EXPECT_EQ(peer.ExitCodeWithin(10000), 0u);
}

} // namespace
