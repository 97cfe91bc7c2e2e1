// "PlayScript" over the real window transport to a viewer process built on the
// library's dispatcher and script player.
#include "KPCZelkViewerCommandProxy.h"
#include "PeerLink.h"
#include "PeerProcess.h"
#include "PsLinkCommon.h"
#include "PsTestSupport.h"

#include <gtest/gtest.h>

using namespace pstest;

namespace {

using ViewerProxy = peerlink::ProxyTo<KPCZelkViewerCommandProxy>;

// Sends "PlayScript" with `script` as the value of "PlayScriptUtf8", as it is.
int SendRaw(ViewerProxy& proxy, const DataPackValue& script, int& processorResult)
{
    DataPack request, reply;
    request.Set(L"$Command", DataPackValue::FromWString(L"PlayScript"));
    request.Set(L"PlayScriptUtf8", script);
    int handlerResult = -12345;
    processorResult = proxy.SendCommand(request, reply, handlerResult);
    return handlerResult;
}

TEST(ScriptLink, ScriptsRunInTheViewerProcess)
{
    const std::string input = TempDir() + "link_input.txt";
    DeleteFileA(input.c_str());
    // Inherited by the viewer process.
    ScopedEnv env("PLAYSCRIPT_INPUT_SCRIPT", input);
    PeerProcess peer(L"playscript_viewer_peer.exe");
    ASSERT_TRUE(peer.Started());

    ptest::RecordingConsole* console = new ptest::RecordingConsole;
    console->appId = pslink::kConsoleId;
    ViewerProxy* proxy = new ViewerProxy(pslink::kViewerId);
    peerlink::Connection link(console, proxy);
    ASSERT_TRUE(link.ConnectToStartingPeer());

    auto calls = [&] { return ptest::PeerCalls(*proxy); };

    const std::string script =
        R"({"Version":1,"CommandList":[
            {"Command":"AppendHighlightText","Position":[0,0,0],"Text":"late","Priority":7},
            {"Command":"AppendHighlightText","Position":[1,1,1],"Text":"early","Priority":1},
            {"Command":"LoadModel","PvxPath":"m.pvx"},
            {"Command":"CaptureView","ImageFilePath":"shot.png","Width":64,"Height":48}]})";
    EXPECT_EQ(proxy->PlayScript(script), 0);
    EXPECT_EQ(calls(), "StartAppendHighlight();"
                       "AppendHighlightText([],v(1,1,1),s'early',d:10,d:15,b:1);"
                       "AppendHighlightText([],v(0,0,0),s'late',d:10,d:15,b:1);"
                       "EndAppendHighlight();LoadModel(s'm.pvx',null,b:1);CaptureView(s'shot.png',null,i:64,i:48)");

    const std::string failing = R"({"CommandList":[{"Command":"LoadModel","PvxPath":"fail.pvx"},{"Command":"ZoomToModel"}]})";
    EXPECT_EQ(proxy->PlayScript(failing), 5);
    EXPECT_EQ(calls(), "LoadModel(s'fail.pvx',null,b:1)");

    EXPECT_EQ(proxy->PlayScript(R"({"Version":101,"CommandList":[{"Command":"ZoomToModel"}]})"), 901);
    EXPECT_EQ(calls(), "");

    // The blob as the viewer receives it: without a zero byte it is taken whole.
    int processor = -1;
    const std::string zoom = R"({"CommandList":[{"Command":"ZoomToModel","Magnification":2}]})";
    EXPECT_EQ(SendRaw(*proxy, DataPackValue::FromBlob(zoom.data(), static_cast<int32_t>(zoom.size())), processor), 0);
    EXPECT_EQ(processor, 0);
    EXPECT_EQ(calls(), "StartAppendHighlight();ZoomToModel(d:2);EndAppendHighlight()");
    EXPECT_EQ(SendRaw(*proxy, DataPackValue::FromBlob(nullptr, 0), processor), 901);
    EXPECT_EQ(calls(), "");
    // A string where the blob belongs runs nothing.
    const int stringResult = SendRaw(*proxy, DataPackValue::FromWString(L"{}"), processor);
    EXPECT_NE(stringResult, 0);
    EXPECT_EQ(calls(), "");

    // Every script that reached the runner was recorded, in order, as sent.
    auto crlf = [](std::string s) {
        std::string out;
        for (char c : s)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out + "\r\n";
    };
    EXPECT_EQ(ReadTestFile(input), crlf(script) + crlf(failing) +
                                   crlf(R"({"Version":101,"CommandList":[{"Command":"ZoomToModel"}]})") + crlf(zoom));

    EXPECT_EQ(proxy->Terminate(), 0);
    EXPECT_EQ(peer.ExitCodeWithin(kEffectWaitMs), 0u);
}

} // namespace
