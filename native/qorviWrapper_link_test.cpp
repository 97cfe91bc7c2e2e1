// The C interface against a viewer in another process over the real window
// transport: connection events, busy retries, console commands sent back while
// the console waits, completions, and deletes from inside a callback.
#include "MessagePump.h"
#include "PeerLink.h"
#include "PeerProcess.h"
#include "QorviLinkCommon.h"
#include "ScopedHandle.h"
#include "qk_state.h"
#include "qorviWrapper.h"

#include <gtest/gtest.h>
#include <cstring>
#include <windows.h>

#include <chrono>
#include <string>

namespace {

int g_connected, g_disconnected;
std::string g_seen;

qk_state* Connected(PeerProcess& peer)
{
    EXPECT_TRUE(peer.Started());
    g_connected = g_disconnected = 0;
    qk_state* s = qk_state_new(qlink::kConsoleId, qlink::kViewerId);
    EXPECT_NE(s, nullptr);
    qk_conn_onconnected(s, [](qk_state*) { ++g_connected; });
    qk_conn_ondisconnected(s, [](qk_state*) { ++g_disconnected; });
    qk_conn_setretrycount(s, peerlink::kStartRetries);
    EXPECT_EQ(qk_conn_connect(s), 0);
    EXPECT_EQ(qk_conn_isconnected(s), 1);
    EXPECT_EQ(g_connected, 1);
    return s;
}

std::string Property(qk_state* s, const char* key)
{
    char buf[4096];
    return qk_viewer_getproperty(s, key, sizeof buf, buf) == 0 ? buf : "(failed)";
}

TEST(QorviLink, ASessionWithRetriesCallbacksAndCompletions)
{
    PeerProcess peer(L"qorvi_viewer_peer.exe");
    qk_state* s = Connected(peer);

    // Busy twice, then done: three sends, half a second apart.
    EXPECT_EQ(qk_viewer_setproperty(s, "answers", "-999,-999,0"), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qk_viewer_loadmodel(s, "a.pvx", nullptr, 1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
    EXPECT_EQ(qk_viewer_setproperty(s, "answers", "900"), 0);
    EXPECT_EQ(qk_viewer_loadmodel(s, "a.pvx", nullptr, 1), 2);

    // Console commands sent back by the viewer while this side waits.
    EXPECT_EQ(qk_viewer_setproperty(s, "send", "IsModelLoaded"), 0);
    EXPECT_EQ(Property(s, "reply"), "-900|");
    qk_console_onismodelloaded(s, [](qk_state*, int* loaded) {
        *loaded = 1;
        return 0;
    });
    qk_console_onloadmodel(s, [](qk_state*, const char* path, const double* cam, int force) {
        g_seen = std::string(path) + " " + std::to_string(cam ? cam[15] : -1) + " " + std::to_string(force);
        return 0;
    });
    qk_console_onexportcheckresults(s, [](qk_state*, const char* path, char* version, char* stamp) {
        g_seen = path;
        std::strcpy(version, "v2");
        std::strcpy(stamp, "now");
        return 0;
    });
    EXPECT_EQ(qk_viewer_setproperty(s, "send", "IsModelLoaded"), 0);
    EXPECT_EQ(Property(s, "reply"), "0|Loaded=b:1");
    EXPECT_EQ(qk_viewer_setproperty(s, "send", "LoadModel"), 0);
    EXPECT_EQ(Property(s, "reply"), "0|");
    EXPECT_EQ(g_seen, "m.pvx 16.000000 1");
    EXPECT_EQ(qk_viewer_setproperty(s, "send", "ExportCheckResults"), 0);
    EXPECT_EQ(Property(s, "reply"), "0|DataVersion=s'v2' Timestamp=s'now'");
    EXPECT_EQ(g_seen, "r.tmv");

    // A completion arrives through this thread's message loop.
    static std::vector<std::pair<int, int>> loaded;
    qk_viewer_onmodelloadedasync(s, [](qk_state*, int code, int busy) { loaded.push_back({code, busy}); });
    EXPECT_EQ(qk_viewer_setproperty(s, "answers", "-999"), 0);
    EXPECT_EQ(qk_viewer_loadmodelasync(s, "b.pvx", nullptr, 0), 0);
    EXPECT_TRUE(PumpMessagesUntil([&] { return !loaded.empty(); }, kEffectWaitMs));
    EXPECT_EQ(loaded, (std::vector<std::pair<int, int>>{{-999, 1}}));

    // Connecting again drops the old link quietly and brings up a new one.
    EXPECT_EQ(qk_viewer_setproperty(s, "survive-disconnect", "1"), 0);
    EXPECT_EQ(qk_conn_connect(s), 0);
    EXPECT_EQ(g_connected, 2);
    EXPECT_EQ(g_disconnected, 0);
    EXPECT_EQ(qk_viewer_starthl(s), 0);

    // Deleting a connected state tells the peer and runs the callback before returning.
    qk_state_delete(s);
    EXPECT_EQ(g_disconnected, 1);
    EXPECT_FALSE(qk::IsLiveState(s));
    EXPECT_EQ(peer.ExitCodeWithin(kEffectWaitMs), 0u);
}

TEST(QorviLink, ACallbackThatDeletesItsStateAndReconnects)
{
    PeerProcess peer(L"qorvi_viewer_peer.exe");
    qk_state* s = Connected(peer);
    static int connectResult = -5;
    qk_console_onnotifywarning(s, [](qk_state* st, const char*) {
        connectResult = qk_conn_connect(st);
        qk_state_delete(st);
        return 0;
    });
    // The viewer's command reaches the callback while this request waits; the
    // request still gets its answer, and the state goes when it returns.
    EXPECT_EQ(qk_viewer_setproperty(s, "send", "NotifyWarning"), 0);
    EXPECT_EQ(connectResult, 1);
    EXPECT_FALSE(qk::IsLiveState(s));
    EXPECT_EQ(g_disconnected, 0);   // suppressed once deleted
    EXPECT_EQ(qk_viewer_starthl(s), 1);
    EXPECT_EQ(peer.ExitCodeWithin(kEffectWaitMs), 0u);
}

HANDLE g_peerProcess;

TEST(QorviLink, APeerThatVanishesWhileBusyEndsTheRetryAsDown)
{
    PeerProcess peer(L"qorvi_viewer_peer.exe");
    qk_state* s = Connected(peer);
    EXPECT_EQ(qk_viewer_setproperty(s, "answers", "-999"), 0);
    EXPECT_EQ(qk_viewer_setproperty(s, "exit-after", "1"), 0);
    // The peer may go only once its busy answer is read; the retry then looks
    // again after it has gone, however loaded the machine.
    g_peerProcess = peer.Process();
    qk::SetBusyWaitForTests([] {
        const ScopedHandle go(
            CreateEventW(nullptr, TRUE, FALSE, qlink::VanishEventName(GetProcessId(g_peerProcess)).c_str()));
        SetEvent(go.get());
        WaitForSingleObject(g_peerProcess, kEffectWaitMs);
    });
    double cam[16] = {};
    EXPECT_EQ(qk_viewer_setcamera(s, cam), 1);
    qk::SetBusyWaitForTests(nullptr);
    EXPECT_EQ(qk_conn_isconnected(s), 0);
    EXPECT_EQ(peer.ExitCodeWithin(kEffectWaitMs), 7u);
    qk_state_delete(s);
}

} // namespace
