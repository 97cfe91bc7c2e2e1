// Window routing, and processor and connection rules seen within one thread
// (two processors of one thread talk through direct window-procedure calls).
#include "EffectWait.h"
#include "KPCCommandProxy.h"
#include "KPCConnection.h"
#include "KPCRemoteCommandProcessor.h"
#include "KPCLinkTestSupport.h"
#include "ScopedHandle.h"
#include "SharedBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>

using namespace linktest;

namespace {

// Records the name of each hook that runs. Most bool hooks return answer, so one flag controls
// them. Command returns 0x12345 and OnUserMsg returns msg + 1, so SendMessageW's result also shows
// which hook ran.
struct RecordingCallback : IKPCWndMsgCallback
{
    bool OnReceiveWndMsg_FindTargetApp(WPARAM, LPARAM) override { return Note(L"FindTargetApp"), true; }
    bool OnReceiveWndMsg_FindTargetAppReply(WPARAM, LPARAM) override { return Note(L"Reply"), answer; }
    bool OnReceiveWndMsg_Connect(WPARAM, LPARAM) override { return Note(L"Connect"), answer; }
    bool OnReceiveWndMsg_Disconnect(WPARAM, LPARAM) override { return Note(L"Disconnect"), answer; }
    LRESULT OnReceiveWndMsg_Command(WPARAM, LPARAM) override { return Note(L"Command"), 0x12345; }
    bool OnReceiveWndMsg_CommandAsync(WPARAM, LPARAM) override { return Note(L"Async"), answer; }
    bool OnReceiveWndMsg_CommandAsyncLcfs(WPARAM, LPARAM) override { return Note(L"Lcfs"), answer; }
    void OnReceiveWndMsg_NotifyAsyncResult(WPARAM, LPARAM) override { Note(L"Notify"); }
    LRESULT OnUserMsg(UINT msg, WPARAM, LPARAM) override { return Note(L"User"), msg + 1; }
    void OnUserMsg_CommandInternal(UINT, WPARAM, LPARAM) override { Note(L"Internal"); }
    void Note(const wchar_t* what) { calls.push_back(what); }
    std::vector<std::wstring> calls;
    bool answer = true;
};

// Routing by message number: 1280..5119 reach OnUserMsg, 5120..9215 reach
// OnUserMsg_CommandInternal, and numbers just outside either range reach nothing and give 0. A
// true bool hook comes back as 1. FindTargetApp gives 0 even though its hook returns true.
TEST(KPCWndRouting, PrivateRangesAndRegisteredMessagesReachTheirOperations)
{
    RecordingCallback cb;
    KPCWnd wnd;
    ASSERT_TRUE(wnd.Create(&cb));
    struct Case
    {
        UINT msg;
        LRESULT result;
        const wchar_t* call;   // null: not routed
    };
    // For example, 1280 gives 1281 from OnUserMsg, which shows the range start is included; 1279
    // and 9216 sit one past each end.
    const Case cases[] = {
        {1279, 0, nullptr},
        {1280, 1281, L"User"},
        {5119, 5120, L"User"},
        {5120, 0, L"Internal"},
        {9215, 0, L"Internal"},
        {9216, 0, nullptr},
        {g_uMsgConnect, 1, L"Connect"},
        {g_uMsgFindTargetAppReply, 1, L"Reply"},
        {g_uMsgDisconnect, 1, L"Disconnect"},
        {g_uMsgCommand, 0x12345, L"Command"},
        {g_uMsgCommandAsync, 1, L"Async"},
        {g_uMsgCommandAsyncLcfs, 1, L"Lcfs"},
        {g_uMsgNotifyAsyncResult, 0, L"Notify"},
        {g_uMsgFindTargetApp, 0, L"FindTargetApp"},
    };
    for (const Case& c : cases) {
        cb.calls.clear();
        EXPECT_EQ(c.result, SendMessageW(wnd.m_hWnd, c.msg, 0, 0)) << c.msg;
        if (c.call)
            EXPECT_EQ(std::vector<std::wstring>{c.call}, cb.calls) << c.msg;
        else
            EXPECT_TRUE(cb.calls.empty()) << c.msg;
    }
    // With answer false, the same Connect message now gives 0, so the result follows the hook's
    // bool.
    cb.answer = false;
    EXPECT_EQ(0, SendMessageW(wnd.m_hWnd, g_uMsgConnect, 0, 0));
    // The discovery message id must have been obtained; every case above would be meaningless with
    // id 0.
    EXPECT_NE(0u, g_uMsgFindTargetApp);
}

// wParam carries the broadcaster's own window. wa skips the message because it is the sender, and
// wb records it. SMTO_ABORTIFHUNG with a 1000 ms limit keeps hung top-level windows from stalling
// the broadcast.
TEST(KPCWndRouting, WindowIgnoresItsOwnDiscoveryBroadcast)
{
    RecordingCallback a, b;
    KPCWnd wa, wb;
    ASSERT_TRUE(wa.Create(&a));
    ASSERT_TRUE(wb.Create(&b));
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(HWND_BROADCAST, g_uMsgFindTargetApp, reinterpret_cast<WPARAM>(wa.m_hWnd), 0,
                        SMTO_ABORTIFHUNG, 1000, &ignored);
    EXPECT_TRUE(a.calls.empty());
    EXPECT_EQ(std::vector<std::wstring>{L"FindTargetApp"}, b.calls);
}

// Both windows report the same class name: the fixed prefix followed by exactly 16 characters,
// each a digit or an uppercase letter A to F. The window is top-level (no parent) and hidden.
TEST(KPCWndRouting, HiddenTopLevelWindowsShareOneClass)
{
    RecordingCallback cb;
    KPCWnd first, second, never;
    ASSERT_TRUE(first.Create(&cb));
    ASSERT_TRUE(second.Create(&cb));
    wchar_t name1[128] = {}, name2[128] = {};
    GetClassNameW(first.m_hWnd, name1, 128);
    GetClassNameW(second.m_hWnd, name2, 128);
    const std::wstring prefix = L"Tolvarn_Custom_Window_Class_KPCWnd_";
    std::wstring cls = name1;
    EXPECT_EQ(cls, std::wstring(name2));
    ASSERT_EQ(prefix.size() + 16, cls.size());
    EXPECT_EQ(prefix, cls.substr(0, prefix.size()));
    for (wchar_t ch : cls.substr(prefix.size()))
        EXPECT_TRUE(std::iswdigit(ch) || (ch >= L'A' && ch <= L'F'));
    EXPECT_EQ(nullptr, GetParent(first.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(first.m_hWnd));

    // Destroyed: a message still queued for it goes nowhere; a never-created one is harmless.
    HWND gone = first.m_hWnd;
    // Posted before Destroy so that it is still queued when the window goes away.
    PostMessageW(gone, g_uMsgCommandAsync, 0, 0);
    first.Destroy();
    EXPECT_EQ(nullptr, first.m_hWnd);
    EXPECT_FALSE(IsWindow(gone));
    // Posted messages of a thread arrive in order: once a later one reached the
    // live window, the one for the destroyed window has been dropped.
    PostMessageW(second.m_hWnd, g_uMsgNotifyAsyncResult, 0, 0);
    // Pump until the later message has arrived; calls then holds only Notify, so the Async message
    // never ran.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !cb.calls.empty(); }, kEffectWaitMs));
    EXPECT_EQ(std::vector<std::wstring>{L"Notify"}, cb.calls);
    // Destroy on a window that was never created must not fail.
    never.Destroy();
}

// Two processors of this thread, linked directly.
class Pair : public ::testing::Test
{
protected:
    // Writes its own "$HandlerReturnCode" of 99 and returns 3, so a reply can show which of the
    // two values the processor keeps.
    class Handler : public BaseHandler
    {
    public:
        Handler() : BaseHandler(L"B") {}
        int HandleCommand(const DataPack& request, DataPack& reply) override
        {
            names.push_back(request.Get(L"$Command").GetWString());
            reply.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(99));
            reply.Set(L"Out", DataPackValue::FromInt32(1));
            return 3;
        }
        std::vector<std::wstring> names;
    };
    // Exposes the processor's name-to-id map, next id and the command in processing, so the tests
    // can read and set them.
    class Processor : public CountingProcessor
    {
    public:
        std::map<std::wstring, int32_t>& Ids() { return m_mapCommandMsgId; }
        int32_t& NextId() { return m_nNextCommandMsgId; }
        const std::wstring& InProcessing() const { return m_strCommandInProcessing; }
    };

    // A targets B and B targets A. Only b gets a handler, and a links straight to b's window
    // without discovery.
    void SetUp() override
    {
        ASSERT_TRUE(a.Initialize(L"A", L"B"));
        ASSERT_TRUE(b.Initialize(L"B", L"A"));
        b.SetCommandHandler(&handler);
        ASSERT_TRUE(a.ConnectWithWnd(b.GetHwnd()));
    }

    Processor a, b;
    Handler handler;
};

TEST_F(Pair, DirectConnectionAndItsRefusals)
{
    EXPECT_TRUE(b.IsConnected());
    // b raised its connected hook once for the incoming link.
    EXPECT_EQ(1, b.connected);
    EXPECT_EQ(0, a.connected);   // the connecting side raises no hook
    // Initialize on an already initialised processor is refused; for b, the call also passes a
    // null id.
    EXPECT_FALSE(a.Initialize(L"X", L"Y"));
    EXPECT_FALSE(b.Initialize(nullptr, L"Y"));

    // A window whose procedure answers 0.
    Processor c;
    ASSERT_TRUE(c.Initialize(L"C", L"D"));
    // A message-only STATIC window: its procedure answers 0 to the connect message, so the link
    // fails and no peer is recorded.
    HWND plain = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    EXPECT_FALSE(c.ConnectWithWnd(plain));
    EXPECT_EQ(nullptr, c.Peer());
    DestroyWindow(plain);
    // Already linked: the request is refused.
    EXPECT_FALSE(c.ConnectWithWnd(b.GetHwnd()));

    // Answer 3 connects like 0 but leaves the recorded result alone.
    SendMessageW(c.GetHwnd(), g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(b.GetHwnd()), 2);
    // A discovery answer of 2 from b is recorded as the connect result.
    EXPECT_EQ(2, c.GetConnectResult());
    // Answer 3 from a's window is acknowledged with 1 and links c to a, but the recorded 2 stays.
    EXPECT_EQ(1, SendMessageW(c.GetHwnd(), g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(a.GetHwnd()), 3));
    EXPECT_EQ(2, c.GetConnectResult());
    EXPECT_EQ(a.GetHwnd(), c.Peer());
    EXPECT_EQ(1, c.connected);

    // An accepting answer replaces an earlier version mismatch.
    Processor d;
    ASSERT_TRUE(d.Initialize(L"D", L"E"));
    SendMessageW(d.GetHwnd(), g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(b.GetHwnd()), 2);
    // Answer 1 after 2 leaves the recorded 2 in place, as the next check shows.
    SendMessageW(d.GetHwnd(), g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(b.GetHwnd()), 1);
    EXPECT_EQ(2, d.GetConnectResult());
    // Answer 0 from a links d and overwrites the recorded result with 0.
    EXPECT_EQ(1, SendMessageW(d.GetHwnd(), g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(a.GetHwnd()), 0));
    EXPECT_EQ(0, d.GetConnectResult());
    EXPECT_TRUE(d.IsConnected());
}

// a is already linked to b. Neither ConnectWithWnd to another window nor a discovery Connect
// reaches watcher, which is a top-level window that a broadcast would reach. Both calls still
// return true, and the peer stays b.
TEST_F(Pair, ConnectingAConnectedProcessorSendsNothing)
{
    RecordingCallback watcher;
    KPCWnd watching;
    ASSERT_TRUE(watching.Create(&watcher));
    EXPECT_TRUE(a.ConnectWithWnd(watching.m_hWnd));
    EXPECT_TRUE(a.Connect(0, L"again"));
    EXPECT_TRUE(watcher.calls.empty());
    EXPECT_EQ(b.GetHwnd(), a.Peer());
    EXPECT_EQ(1, b.connected);
}

// The answering side of discovery, fed blocks of its own process by a window
// that records the answers.
struct AnswerRecorder : RecordingCallback
{
    // Stores each discovery answer code, carried in lParam. The return value, acknowledge, decides
    // whether the answering side links.
    bool OnReceiveWndMsg_FindTargetAppReply(WPARAM, LPARAM lParam) override
    {
        answers.push_back(static_cast<int32_t>(lParam));
        return acknowledge;
    }
    std::vector<int32_t> answers;
    bool acknowledge = false;
};

// Builds the three keys the answering side checks: method version, sender id and target id.
DataPack DiscoveryPack(int32_t version, const wchar_t* sender, const wchar_t* target)
{
    DataPack pack;
    pack.Set(L"$MethodVersion", DataPackValue::FromInt32(version));
    pack.Set(L"$SenderAppId", DataPackValue::FromWString(sender));
    pack.Set(L"$TargetAppId", DataPackValue::FromWString(target));
    return pack;
}

// Lays out a discovery block as a 4-byte marker in host order followed by the serialized pack;
// marker 100 becomes 100,0,0,0 on a little-endian host.
std::vector<uint8_t> DiscoveryBytes(int32_t marker, const DataPack& pack)
{
    std::vector<uint8_t> bytes(sizeof(marker) + pack.SerializedSize());
    std::memcpy(bytes.data(), &marker, sizeof(marker));
    uint8_t* pos = bytes.data() + sizeof(marker);
    pack.Serialize(pos);
    return bytes;
}

// The viewer runs method version 101. Blocks that cannot be read, a wrong marker, or a version
// missing or sent as text get answer 1. A differing version, minor or major, gets 2. A match gets
// 0. A wrong target, wrong sender or differing letter case gets no answer at all. Every message
// returns 0, and no case links the viewer because the recorder does not acknowledge.
TEST(KPCDiscovery, AnsweringSideReadsTheBlockAndAnswersOnlyItsOwnBroadcaster)
{
    AnswerRecorder recorder;
    KPCWnd broadcaster;
    ASSERT_TRUE(broadcaster.Create(&recorder));
    CountingProcessor viewer(101);
    ASSERT_TRUE(viewer.Initialize(L"Viewer", L"Console"));

    DataPack noVersion = DiscoveryPack(101, L"Console", L"Viewer");
    noVersion.erase(L"$MethodVersion");
    DataPack textVersion = DiscoveryPack(101, L"Console", L"Viewer");
    textVersion.Set(L"$MethodVersion", DataPackValue::FromWString(L"101"));
    DataPack otherNoVersion = DiscoveryPack(101, L"Console", L"Other");
    otherNoVersion.erase(L"$MethodVersion");
    // Marker 100 followed by bytes that do not form a readable pack.
    std::vector<uint8_t> junkPack = {100, 0, 0, 0, 1, 0, 0, 0, 1};

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool noBlock;
        std::vector<int32_t> answers;
    };
    const Case cases[] = {
        {"marker 99", DiscoveryBytes(99, DiscoveryPack(101, L"Console", L"Viewer")), false, {1}},
        {"empty payload", {}, false, {1}},
        {"short payload", {100, 0}, false, {1}},
        {"no block", {}, true, {1}},
        {"unreadable pack", junkPack, false, {1}},
        {"version missing", DiscoveryBytes(100, noVersion), false, {1}},
        {"version as text", DiscoveryBytes(100, textVersion), false, {1}},
        {"another target", DiscoveryBytes(100, DiscoveryPack(101, L"Console", L"Other")), false, {}},
        {"another target, version missing", DiscoveryBytes(100, otherNoVersion), false, {}},
        {"another sender", DiscoveryBytes(100, DiscoveryPack(101, L"Other", L"Viewer")), false, {}},
        {"letter case differs", DiscoveryBytes(100, DiscoveryPack(101, L"Console", L"viewer")), false, {}},
        {"minor version differs", DiscoveryBytes(100, DiscoveryPack(102, L"Console", L"Viewer")), false, {2}},
        {"major version differs", DiscoveryBytes(100, DiscoveryPack(201, L"Console", L"Viewer")), false, {2}},
        {"match, not acknowledged", DiscoveryBytes(100, DiscoveryPack(101, L"Console", L"Viewer")), false, {0}},
    };
    for (const Case& c : cases) {
        recorder.answers.clear();
        // A null handle stands for a message that carries no block.
        ScopedHandle block(c.noBlock ? nullptr
                                     : CreateSharedBlock(static_cast<uint32_t>(c.bytes.size()), c.bytes.data()));
        ASSERT_TRUE(c.noBlock || block) << c.what;
        EXPECT_EQ(0, SendMessageW(viewer.GetHwnd(), g_uMsgFindTargetApp, reinterpret_cast<WPARAM>(broadcaster.m_hWnd),
                                  reinterpret_cast<LPARAM>(block.get())))
            << c.what;
        EXPECT_EQ(c.answers, recorder.answers) << c.what;
        EXPECT_FALSE(viewer.IsConnected()) << c.what;
        if (block) {   // the broadcaster's handle is left open for it to close
            // Closing succeeds only if the handle is still open, so the viewer must not have
            // closed the block it read.
            EXPECT_TRUE(block.close()) << c.what;
        }
    }
    // None of the cases above raised the connected hook.
    EXPECT_EQ(0, viewer.connected);

    // The acknowledged answer links the answering side; then it is deaf to discovery.
    const std::vector<uint8_t> match = DiscoveryBytes(100, DiscoveryPack(101, L"Console", L"Viewer"));
    ScopedHandle block(CreateSharedBlock(static_cast<uint32_t>(match.size()), match.data()));
    recorder.answers.clear();
    recorder.acknowledge = true;
    SendMessageW(viewer.GetHwnd(), g_uMsgFindTargetApp, reinterpret_cast<WPARAM>(broadcaster.m_hWnd),
                 reinterpret_cast<LPARAM>(block.get()));
    // An acknowledged answer of 0 makes the broadcaster the viewer's peer and raises the hook
    // once.
    EXPECT_EQ(std::vector<int32_t>{0}, recorder.answers);
    EXPECT_EQ(broadcaster.m_hWnd, viewer.Peer());
    EXPECT_EQ(1, viewer.connected);
    recorder.answers.clear();
    SendMessageW(viewer.GetHwnd(), g_uMsgFindTargetApp, reinterpret_cast<WPARAM>(broadcaster.m_hWnd),
                 reinterpret_cast<LPARAM>(block.get()));
    // Once linked, the same discovery block gets no answer.
    EXPECT_TRUE(recorder.answers.empty());

    // Before Initialize there is no window to answer to.
    CountingProcessor early(101);
    // Connect fails before Initialize has created a window.
    EXPECT_FALSE(early.Connect(0, nullptr));
}

TEST_F(Pair, CommandRulesWithinOneThread)
{
    // The handler's own "$HandlerReturnCode" is replaced by its result.
    DataPack reply;
    int32_t code = 0;
    // 0 means the command was sent. code is the handler's return of 3, and the reply holds only
    // "$HandlerReturnCode" and "Out", with 99 replaced by 3.
    ASSERT_EQ(0, a.SendCommandSync(Command(L"X"), reply, code));
    EXPECT_EQ(3, code);
    EXPECT_EQ(2u, reply.size());
    EXPECT_EQ(3, GetInt(reply, L"$HandlerReturnCode"));

    // An empty name equals the idle name: busy, nothing sent.
    EXPECT_EQ(2, a.SendCommandSync(Command(L""), reply, code));
    EXPECT_EQ(2, a.SendCommandAsync(Command(L""), nullptr, nullptr, false));
    EXPECT_EQ(std::vector<std::wstring>{L"X"}, handler.names);

    // A malformed pack from the peer is answered like an empty request.
    const uint8_t junk[] = {1, 0, 0, 0, 1};
    HANDLE block = CreateSharedBlock(sizeof(junk), junk);
    // The junk block goes straight to b's command message with a as sender. It returns 0, and no
    // command name is left recorded as in processing.
    EXPECT_EQ(0, SendMessageW(b.GetHwnd(), g_uMsgCommand, reinterpret_cast<WPARAM>(a.GetHwnd()),
                              reinterpret_cast<LPARAM>(block)));
    EXPECT_TRUE(b.InProcessing().empty());

    // Not connected: nothing is sent and nothing is left pending.
    Processor lone;
    ASSERT_TRUE(lone.Initialize(L"L", L"M"));
    DataPack untouched;
    untouched.Set(L"K", DataPackValue::FromInt32(1));
    int32_t keep = 55;
    // Returns 1 with the reply pack and the code untouched.
    EXPECT_EQ(1, lone.SendCommandSync(Command(L"X"), untouched, keep));
    EXPECT_EQ(55, keep);
    EXPECT_EQ(1u, untouched.size());
    EXPECT_EQ(1, lone.SendCommandAsync(Command(L"X"), [](const DataPack&, void*) {}, nullptr, false));
    // No callback was stored for the refused asynchronous send.
    EXPECT_FALSE(lone.TakePendingAsync([](const DataPack&, void*) {}, nullptr));
    // A request without a command name throws rather than returning a code.
    EXPECT_THROW(lone.SendCommandSync(DataPack(), untouched, keep), kpc::KPCException);
}

// Each new name gets the next id starting at 5120, the first number routed to
// OnUserMsg_CommandInternal. A second "First" keeps its id and replaces the queued one, so the
// handler runs Second, First, Marker.
TEST_F(Pair, LastComeFirstServedNamesGetIdsInOrderAndOverflowRunsPlainly)
{
    EXPECT_EQ(0, a.SendCommandAsync(Command(L"First"), nullptr, nullptr, true));
    EXPECT_EQ(0, a.SendCommandAsync(Command(L"Second"), nullptr, nullptr, true));
    EXPECT_EQ(0, a.SendCommandAsync(Command(L"First"), nullptr, nullptr, true));
    // A last command of a new name runs after all the others were run or dropped.
    EXPECT_EQ(0, a.SendCommandAsync(Command(L"Marker"), nullptr, nullptr, true));
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return !handler.names.empty() && handler.names.back() == L"Marker"; }, kEffectWaitMs));
    EXPECT_EQ(5120, b.Ids()[L"First"]);
    EXPECT_EQ(5121, b.Ids()[L"Second"]);
    // The first "First" was dropped for the newer one.
    EXPECT_EQ((std::vector<std::wstring>{L"Second", L"First", L"Marker"}), handler.names);

    // No identifier left for a new name: it still runs, as a plain asynchronous command.
    handler.names.clear();
    // Moves the next id past KPC_COMMAND_MSG_LAST, so "Third" cannot get an id; it still runs, and
    // the map gains no entry for it.
    b.NextId() = static_cast<int32_t>(KPC_COMMAND_MSG_LAST) + 1;
    EXPECT_EQ(0, a.SendCommandAsync(Command(L"Third"), nullptr, nullptr, true));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !handler.names.empty(); }, kEffectWaitMs));
    EXPECT_EQ(std::vector<std::wstring>{L"Third"}, handler.names);
    EXPECT_EQ(0u, b.Ids().count(L"Third"));
}

// Connection wiring, without a peer.
int g_handlersMade = 0;
int g_proxiesMade = 0;

// Its CanAcceptConnect returns the constructor's flag; its app id is "ConnSelf".
class RefusingHandler : public BaseHandler
{
public:
    explicit RefusingHandler(bool accept) : BaseHandler(L"ConnSelf"), m_accept(accept) {}
    bool CanAcceptConnect() override { return m_accept; }

private:
    bool m_accept;
};

// Names "ConnPeer" as the peer id.
class PeerlessProxy : public KPCCommandProxy
{
public:
    std::wstring GetAppId() override { return L"ConnPeer"; }
};

// The factories count their calls, and the proxy factory returns null when makeProxy is false. The
// method version 321 reaches the processor.
class WiringConnection : public KPCConnection
{
public:
    explicit WiringConnection(bool accept = true, bool makeProxy = true) : m_accept(accept), m_makeProxy(makeProxy) {}
    using KPCConnection::KPCConnection;
    KPCCommandHandler* CreateCommandHandler() override
    {
        ++g_handlersMade;
        return new RefusingHandler(m_accept);
    }
    KPCCommandProxy* CreateCommandProxy() override
    {
        ++g_proxiesMade;
        return m_makeProxy ? new PeerlessProxy() : nullptr;
    }
    int32_t GetMethodVersion() override { return 321; }

private:
    // The inherited constructor sets neither flag, so these initializers make given objects accept
    // and have a proxy.
    bool m_accept = true;
    bool m_makeProxy = true;
};

// true selects the pipe processor. A window-based Initialize repeated destroys the earlier window
// and points the proxy at the new processor. The handler and proxy are each made once across three
// Initialize calls.
TEST(KPCConnectionWiring, InitializeBuildsAndRebuildsTheProcessor)
{
    g_handlersMade = g_proxiesMade = 0;
    WiringConnection conn;
    EXPECT_EQ(0, conn.GetConnectResult());
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_FALSE(conn.Disconnect());
    ASSERT_TRUE(conn.Initialize(true, false, nullptr));   // a remote link: the pipe processor
    EXPECT_NE(nullptr, dynamic_cast<KPCRemoteCommandProcessor*>(conn.GetCommandProcessor()));
    EXPECT_EQ(321, conn.GetCommandProcessor()->GetMethodVersion());

    ASSERT_TRUE(conn.Initialize(false, false, nullptr));
    IKPCCommandProcessor* first = conn.GetCommandProcessor();
    EXPECT_EQ(321, first->GetMethodVersion());
    EXPECT_EQ(first, conn.GetCommandProxy()->GetCommandProcessor());
    HWND firstWnd = dynamic_cast<KPCCommandProcessor*>(first)->GetHwnd();
    ASSERT_TRUE(conn.Initialize(false, false, nullptr));
    EXPECT_FALSE(IsWindow(firstWnd));
    EXPECT_EQ(conn.GetCommandProcessor(), conn.GetCommandProxy()->GetCommandProcessor());
    EXPECT_EQ(1, g_handlersMade);
    EXPECT_EQ(1, g_proxiesMade);

    // Given objects: no factory runs. A factory that gives nothing fails.
    WiringConnection given(new RefusingHandler(true), new PeerlessProxy());
    EXPECT_TRUE(given.Initialize(false, false, nullptr));
    EXPECT_EQ(1, g_handlersMade);
    WiringConnection noProxy(true, false);
    // A null proxy makes Initialize fail and leaves no processor.
    EXPECT_FALSE(noProxy.Initialize(false, false, nullptr));
    EXPECT_EQ(nullptr, noProxy.GetCommandProcessor());
}

// For both a direct link and discovery, whether "ConnPeer" can link to "ConnSelf" with a matching
// version 321 follows the handler's CanAcceptConnect, checked as soon as the call returns.
TEST(KPCConnectionWiring, RequestToConnectAsksTheHandler)
{
    for (bool accept : {false, true}) {
        for (bool discovery : {false, true}) {
            WiringConnection conn(accept);
            ASSERT_TRUE(conn.Initialize(false, false, nullptr));
            CountingProcessor asking(321);
            ASSERT_TRUE(asking.Initialize(L"ConnPeer", L"ConnSelf"));
            const bool linked =
                discovery ? asking.Connect(0, nullptr)
                          : asking.ConnectWithWnd(dynamic_cast<KPCCommandProcessor*>(conn.GetCommandProcessor())->GetHwnd());
            EXPECT_EQ(accept, linked) << "discovery " << discovery;
            EXPECT_EQ(accept, conn.IsConnected()) << "discovery " << discovery;
        }
    }
}

// Counts CreateConnection calls; the name "none" gets no connection.
class Manager : public KPCManager
{
public:
    KPCConnection* CreateConnection(const std::string& name) override
    {
        ++made;
        return name == "none" ? nullptr : new WiringConnection();
    }
    int made = 0;
};

// GetConnection with false never creates. With true it creates and initialises once, then returns
// the same object. A factory that gives null yields null. RemoveConnection succeeds only once per
// name, and "b" is left for the manager's destructor.
TEST(KPCManagerRegistry, GetCreatesOnceAndRemoveDeletes)
{
    Manager manager;
    EXPECT_EQ(nullptr, manager.GetConnection("a", false));
    KPCConnection* a = manager.GetConnection("a", true);
    ASSERT_NE(nullptr, a);
    EXPECT_NE(nullptr, a->GetCommandProcessor());   // initialised as a hidden-window link
    EXPECT_EQ(a, manager.GetConnection("a", true));
    EXPECT_EQ(1, manager.made);
    EXPECT_EQ(nullptr, manager.GetConnection("none", true));
    EXPECT_EQ(nullptr, manager.GetConnection("none", false));
    EXPECT_TRUE(manager.RemoveConnection("a"));
    EXPECT_FALSE(manager.RemoveConnection("a"));
    manager.GetConnection("b", true);   // left for the destructor
}

} // namespace
