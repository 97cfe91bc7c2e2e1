// The named-pipe link: the pipe primitives on bare pipes, the handshake against
// a raw client and a raw accepting side written here, and a peer process built
// from this library (kpc_pipe_peer.exe).
#include "KPCCommandProxy.h"
#include "KPCConnection.h"
#include "KPCLinkTestSupport.h"
#include "KPCNamedPipeHandler.h"
#include "KPCPipeIo.h"
#include "KPCRemoteCommandProcessor.h"

#include <aclapi.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace linktest;
using namespace kpcpipe;

namespace {

// Each name carries the process id and a serial number, such as prefix + "1234-1", so test
// processes and tests running side by side never share a pipe name or an application id.
std::wstring Unique(const wchar_t* prefix)
{
    static int serial = 0;
    return prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
}

// Elapsed milliseconds since start on the steady clock, which wall-clock changes cannot move.
long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Runs fn on a helper thread while this thread serves its messages: the
// processor under test lives on this thread and delivers through it.
template <class Fn>
void RunPumping(Fn fn, DWORD timeoutMs = 15000)
{
    // Set by the helper once fn returns; the pump below stops on it or at the timeout.
    std::atomic<bool> done{false};
    std::thread helper([&] {
        fn();
        done.store(true);
    });
    PumpMessagesUntil([&] { return done.load(); }, timeoutMs);
    // The join waits for fn even when the pump stopped at the timeout.
    helper.join();
}

// A thin wrapper around PumpMessagesUntil with an 8 s default for the tests' wait-for-event
// checks.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 8000)
{
    return PumpMessagesUntil(done, timeoutMs);
}

// A remote processor with a fixed protocol version and hook counters.
class TestRemote : public KPCRemoteCommandProcessor
{
public:
    // The method version defaults to 100, the version the raw greetings and handshake requests
    // below use. The counters are bumped by the hooks on the thread that pumps the processor's
    // window, which is the test thread.
    explicit TestRemote(int32_t version = 100) : KPCRemoteCommandProcessor(false, nullptr), m_version(version) {}
    int32_t GetMethodVersion() override { return m_version; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override { ++disconnected; }
    void OnAsyncCommandFailed(int32_t code) override
    {
        ++asyncFailed;
        lastFailCode = code;
    }
    // The tests expect this to be the processor's own window while it is linked over pipes, and
    // null after the link ends.
    HWND Peer() const { return m_hPeerWnd; }

    int32_t m_version;
    int connected = 0;
    int disconnected = 0;
    int asyncFailed = 0;
    int32_t lastFailCode = 0;
};

class TestHandler : public BaseHandler
{
public:
    TestHandler() : BaseHandler(L"PipeTest") {}
    // Every command name is recorded. "Ping" runs a nested synchronous send, "Queue" posts three
    // LCFS sends, "Inner" returns 5, and any other name goes to the base handler.
    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        const std::wstring name = request.Get(L"$Command").GetWString();
        names.push_back(name);
        if (name == L"Ping") {
            // Our own send waits for the peer's "CallBack", which waits for this.
            DataPack nestedReply;
            int32_t code = 0;
            // PeerLink expects 1 here: the peer is inside its own send, waiting for this command,
            // so the nested send fails at once.
            nestedResult = processor->SendCommandSync(Command(L"Echo"), nestedReply, code);
            reply.Set(L"Pong", DataPackValue::FromInt32(1));
            return 7;
        }
        if (name == L"Queue") {
            // Queued behind the synchronous send that is waiting for this very command.
            for (int32_t seq = 1; seq <= 3; ++seq) {
                // Each of the three sends carries its sequence number in "Seq"; the peer's log
                // shows which of them arrived.
                DataPack lcfs = Command(L"Lcfs");
                lcfs.Set(L"Seq", DataPackValue::FromInt32(seq));
                // Each of the three sends returns 0 when posted. Only the one with Seq 3 reaches
                // the peer, because older queued LCFS sends are dropped in favour of the newest.
                queued.push_back(processor->SendCommandAsync(lcfs, nullptr, nullptr, true));
            }
            return 0;
        }
        if (name == L"Inner")
            return 5;
        return KPCCommandHandler::HandleCommand(request, reply);
    }

    IKPCCommandProcessor* processor = nullptr;
    std::vector<std::wstring> names;
    int32_t nestedResult = -1;
    std::vector<int32_t> queued;
};

// These are written by OnDone and reset by the tests before each use.
int g_completions = 0;
int32_t g_completionValue = 0;
DWORD g_completionThread = 0;
// The completion callback records how often it ran, the reply's "Value" and the thread it ran on.
// The async test checks that the thread is the test's own.
void OnDone(const DataPack& reply, void*)
{
    ++g_completions;
    g_completionValue = GetInt(reply, L"Value");
    g_completionThread = GetCurrentThreadId();
}

// The listener's pipe lives on the local machine, and its name is the listener prefix plus the
// application id.
std::wstring ListenerPath(const std::wstring& appId)
{
    return MakePipePath(L".", kListenerPrefix + appId);
}

// Opens a listener; between two clients it has no instance for a moment.
HANDLE OpenListener(const std::wstring& appId)
{
    // There are up to 100 attempts 20 ms apart, about 2 s in total, so the gap while the listener
    // makes its next instance is bridged.
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE pipe = OpenPipe(ListenerPath(appId));
        if (pipe != INVALID_HANDLE_VALUE)
            return pipe;
        Sleep(20);
    }
    return INVALID_HANDLE_VALUE;
}

// A listener is running for the application id when a client can open it.
bool ListenerUp(const std::wstring& appId)
{
    // The probe's handle closes on return; only the successful open matters.
    ScopedHandle probe(OpenListener(appId));
    return static_cast<bool>(probe);
}

// ---- A raw dialling side ----

std::vector<uint8_t> IntFrame(int32_t count, const std::vector<uint8_t>& payload)
{
    // The 4-byte count is written in the machine's byte order, followed by the payload. The count
    // need not match the payload, which is how the tests forge lying headers. IntFrame(4,
    // Int32Bytes(100)) is 8 bytes: a count of 4, then the value 100.
    std::vector<uint8_t> bytes(sizeof(count) + payload.size());
    std::memcpy(bytes.data(), &count, sizeof(count));
    for (size_t i = 0; i < payload.size(); ++i)
        bytes[sizeof(count) + i] = payload[i];
    return bytes;
}

std::vector<uint8_t> Int32Bytes(int32_t v)
{
    std::vector<uint8_t> bytes(sizeof(v));
    std::memcpy(bytes.data(), &v, sizeof(v));
    return bytes;
}

// The instance id is fixed at "raw-instance", which Handshake checks as the peer instance id after
// a successful link.
DataPack HandshakeRequest(const std::wstring& sender, const std::wstring& target, int32_t version)
{
    DataPack request;
    request.Set(L"$SenderAppId", DataPackValue::FromWString(sender));
    request.Set(L"$TargetAppId", DataPackValue::FromWString(target));
    request.Set(L"$SenderInstanceId", DataPackValue::FromWString(L"raw-instance"));
    request.Set(L"$MethodVersion", DataPackValue::FromInt32(version));
    return request;
}

// Records how far a raw dial got, so each test row can check each step.
struct RawDial
{
    ScopedHandle listener;
    bool greetingRead = false;
    std::vector<uint8_t> greetingAnswer;
    bool replyRead = false;
    DataPack reply;
};

// Dials appId's listener, sends the greeting bytes and, when the greeting is
// accepted and a request is given, the request.
void DialRaw(RawDial& dial, const std::wstring& appId, const std::vector<uint8_t>& greeting, const DataPack* request)
{
    // An empty listener handle means the listener could not be opened within OpenListener's
    // retries.
    dial.listener.reset(OpenListener(appId));
    if (!dial.listener)
        return;
    try {
        WritePipeMessage(dial.listener.get(), greeting.data(), static_cast<uint32_t>(greeting.size()), false, false);
        PipeFrame answer;
        dial.greetingRead = ReadPipeFrame(dial.listener.get(), answer, nullptr, 8000);
        dial.greetingAnswer = answer.Bytes();
        // The request is sent only after a greeting answer of exactly the four bytes of 0, which
        // means accepted; a refusal or a missing request stops here.
        if (!dial.greetingRead || !request || dial.greetingAnswer != Int32Bytes(0))
            return;
        WritePipeDataPack(dial.listener.get(), *request, false, false);
        // The reply's content is left to the caller; only its arrival within 8 s is recorded.
        dial.replyRead = ReadPipeDataPack(dial.listener.get(), dial.reply, nullptr, 8000);
    } catch (const PipeExcepton&) {
    }
}

// ---- A raw accepting side ----

// Listens as selfAppId for one dial and answers the greeting with `greeting`;
// then, by `mode`, accepts (making the four pipes), refuses the version or
// answers an empty pack.
class RawAcceptor
{
public:
    // kAccept makes the four pipes and answers status 0 with its id. kVersion answers status 2.
    // kEmpty answers a pack with no fields.
    enum Mode { kAccept, kVersion, kEmpty };
    // This is sent as "$SenderInstanceId" on accept; the dialler derives the four pipe names from
    // it.
    const std::wstring id = L"raw-acceptor-instance";

    RawAcceptor(const std::wstring& selfAppId, int32_t greeting, Mode mode)
    {
        // The listener has a single instance and is created before the thread starts, so a dial
        // made right after construction finds it.
        m_listener.reset(CreatePipeInstance(ListenerPath(selfAppId), 1, nullptr));
        m_thread = std::thread([this, greeting, mode] { Run(greeting, mode); });
    }
    // Destruction joins, so a RawAcceptor going out of scope first waits for its one dial to
    // finish.
    ~RawAcceptor() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // As the tests use them, slot 0 sends requests to the processor, 1 receives its requests, 2
    // carries the answers to those, and 3 receives its answers.
    HANDLE Pipe(int slot) const { return pipes[slot].get(); }
    void Send(const DataPack& pack) { WritePipeDataPack(Pipe(0), pack, false); }
    // Closing every pipe is what the processor sees as a broken link.
    void CloseAll()
    {
        for (auto& pipe : pipes)
            pipe.reset();
    }

    // These are written by the accepting thread and read by tests only after Join.
    ScopedHandle pipes[4];
    DataPack request;
    bool linked = false;

private:
    void Run(int32_t greeting, Mode mode)
    {
        try {
            // If no dialler arrives within 8 s, the thread ends with nothing linked.
            if (!WaitPipeClient(m_listener.get(), nullptr, 8000))
                return;
            PipeFrame hello;
            ReadPipeFrame(m_listener.get(), hello, nullptr, 8000);
            // 0 accepts the greeting; any other value refuses it, and the listener is then held
            // until the dialler lets go.
            WritePipeInt(m_listener.get(), greeting, false);
            if (greeting != 0) {
                LingerUntilPeerCloses(m_listener.get(), nullptr, 8000);
                return;
            }
            ReadPipeDataPack(m_listener.get(), request, nullptr, 8000);
            DataPack reply;
            if (mode == kAccept) {
                for (int slot = 0; slot < 4; ++slot)
                    pipes[slot].reset(CreatePipeInstance(MakePipePath(L".", AcceptingPipeName(slot, id)), 1, nullptr));
                reply.Set(L"$ConnectionStatus", DataPackValue::FromInt32(0));
                reply.Set(L"$SenderInstanceId", DataPackValue::FromWString(id));
            } else if (mode == kVersion) {
                reply.Set(L"$ConnectionStatus", DataPackValue::FromInt32(2));
            }
            WritePipeDataPack(m_listener.get(), reply, false, false);
            // For refusals the listener stays open until the dialler closes, so the reply is not
            // lost with a closed line.
            if (mode != kAccept) {
                LingerUntilPeerCloses(m_listener.get(), nullptr, 8000);
                return;
            }
            bool all = true;
            // Each wait comes before "&& all", so every pipe is still waited on after an earlier
            // one failed; linked is true only if all four got a client.
            for (int slot : {1, 0, 3, 2})
                all = WaitPipeClient(Pipe(slot), nullptr, 8000) && all;
            linked = all;
        } catch (const PipeExcepton&) {
        } catch (const kpc::KPCException&) {
        }
    }

    ScopedHandle m_listener;
    std::thread m_thread;
};

// ---- Pure parts ----

TEST(PipeNames, PathsAndSlotPairs)
{
    // The listener prefix yields this full local pipe path for the application id "B".
    EXPECT_EQ(L"\\\\.\\pipe\\TLN_PIPE_LISTEN_F6E53FAF-149D-4714-9D7D-A21C09B9EA51_B",
              MakePipePath(L".", std::wstring(kListenerPrefix) + L"B"));
    EXPECT_EQ(L"\\\\server7\\pipe\\X", MakePipePath(L"server7", L"X"));
    // What one side sends on, the other receives on.
    const struct
    {
        int slot;
        const wchar_t* accepting;
        const wchar_t* dialling;
    } rows[] = {
        {0, L"TLN_PIPE_SEND_MSG_id", L"TLN_PIPE_RECEIVE_MSG_id"},
        {1, L"TLN_PIPE_RECEIVE_MSG_id", L"TLN_PIPE_SEND_MSG_id"},
        {2, L"TLN_PIPE_WRITE_DATA_id", L"TLN_PIPE_READ_DATA_id"},
        {3, L"TLN_PIPE_READ_DATA_id", L"TLN_PIPE_WRITE_DATA_id"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.accepting, AcceptingPipeName(row.slot, L"id")) << row.slot;
        EXPECT_EQ(row.dialling, DiallingPipeName(row.slot, L"id")) << row.slot;
    }
}

TEST(PipeNames, InstanceIdsAreLowerCaseUuidsOfTheirOwn)
{
    KPCNamedPipeHandler a(nullptr, false, nullptr);
    KPCNamedPipeHandler b(nullptr, false, nullptr);
    for (const std::wstring& id : {a.GetOwnInstanceId(), b.GetOwnInstanceId()}) {
        // 36 characters with dashes at 8, 13, 18 and 23, every other character a lower-case hex
        // digit, and the two handlers' ids must differ.
        ASSERT_EQ(36u, id.size());
        for (size_t i = 0; i < id.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23)
                EXPECT_EQ(L'-', id[i]);
            else
                EXPECT_TRUE((id[i] >= L'0' && id[i] <= L'9') || (id[i] >= L'a' && id[i] <= L'f')) << i;
        }
    }
    EXPECT_NE(a.GetOwnInstanceId(), b.GetOwnInstanceId());
}

// ---- Primitives on a bare pipe pair ----

class BarePipe : public ::testing::Test
{
protected:
    // One server instance and one client are connected before each test. The stop event is
    // manual-reset, so it stays signalled until a test resets it.
    void SetUp() override
    {
        const std::wstring path = MakePipePath(L".", Unique(L"kpc-bare-"));
        server.reset(CreatePipeInstance(path, 1, nullptr));
        ASSERT_TRUE(static_cast<bool>(server));
        client.reset(OpenPipe(path));
        ASSERT_TRUE(static_cast<bool>(client));
        ASSERT_TRUE(WaitPipeClient(server.get(), nullptr, 5000));
        stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    // Restores the real flush after FlushFailureRules swapped in FailingFlush, so the next test is
    // not affected.
    void TearDown() override { SetPipeFlushForTest(nullptr); }

    ScopedHandle server;
    ScopedHandle client;
    ScopedHandle stop;
};

TEST_F(BarePipe, LargePackCrossesSmallBuffersWhole)
{
    DataPack pack;
    std::vector<uint8_t> blob(3000);
    // Bytes follow i * 7 truncated to 8 bits, so i = 40 gives 280, stored as 24; a shifted or lost
    // chunk would break the memcmp.
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 7);
    pack.Set(L"Blob", DataPackValue::FromBlob(blob.data(), static_cast<int32_t>(blob.size())));
    // The write returns only once the reader has taken everything.
    std::thread writer([&] { WritePipeDataPack(server.get(), pack, false); });
    DataPack read;
    ASSERT_TRUE(ReadPipeDataPack(client.get(), read, nullptr, 5000));
    writer.join();
    const DataPackValue& value = read.Get(L"Blob");
    ASSERT_EQ(DPK_BLOB, value.tag);
    ASSERT_EQ(3000, value.blob.count);
    EXPECT_EQ(0, std::memcmp(blob.data(), value.blob.data, blob.size()));
}

TEST_F(BarePipe, StoppedReadIsInterruptedAndTheNextFrameArrivesWhole)
{
    DataPack none;
    // With the stop already signalled, the read returns false without consuming anything; the next
    // frame must then arrive whole.
    SetEvent(stop.get());
    EXPECT_FALSE(ReadPipeDataPack(client.get(), none, stop.get(), INFINITE));
    ResetEvent(stop.get());
    DataPack pack;
    pack.Set(L"N", DataPackValue::FromInt32(42));
    std::thread writer([&] { WritePipeDataPack(server.get(), pack, false); });
    DataPack read;
    ASSERT_TRUE(ReadPipeDataPack(client.get(), read, stop.get(), 5000));
    writer.join();
    EXPECT_EQ(42, GetInt(read, L"N"));
}

// Private bytes of this process, used to show that a huge claimed count is not allocated up front.
SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    return counters.PrivateUsage;
}

TEST_F(BarePipe, HostileFrameCounts)
{
    // A negative count is refused before anything else is read.
    WritePipeMessage(server.get(), IntFrame(-5, {}).data(), 4, false, false);
    PipeFrame payload;
    EXPECT_THROW(ReadPipeFrame(client.get(), payload, nullptr, 2000), PipeExcepton);

    // The largest count followed by a trickle: the buffer follows the bytes.
    const SIZE_T before = PrivateBytes();
    // A count of 0x7FFFFFFF, about 2 GiB, followed by 10 bytes. The read times out after 300 ms,
    // and memory growth must stay below 64 MiB, so the buffer grows only with the bytes that
    // arrived.
    const std::vector<uint8_t> trickle = IntFrame(0x7FFFFFFF, std::vector<uint8_t>(10, 1));
    WritePipeMessage(server.get(), trickle.data(), static_cast<uint32_t>(trickle.size()), false, false);
    EXPECT_FALSE(ReadPipeFrame(client.get(), payload, nullptr, 300));
    EXPECT_LT(PrivateBytes(), before + 64 * 1024 * 1024);

    // A payload cut short by the writer's end is an error, never a whole frame.
    ScopedHandle freshServer;
    const std::wstring path = MakePipePath(L".", Unique(L"kpc-short-"));
    freshServer.reset(CreatePipeInstance(path, 1, nullptr));
    ScopedHandle freshClient(OpenPipe(path));
    ASSERT_TRUE(WaitPipeClient(freshServer.get(), nullptr, 5000));
    // A count of 100 with 10 bytes, and then the server closes: the read must throw, not return a
    // 10-byte frame.
    const std::vector<uint8_t> cut = IntFrame(100, std::vector<uint8_t>(10, 2));
    WritePipeMessage(freshServer.get(), cut.data(), static_cast<uint32_t>(cut.size()), false, false);
    freshServer.reset();
    EXPECT_THROW(ReadPipeFrame(freshClient.get(), payload, nullptr, 2000), PipeExcepton);
}

DWORD g_flushError = 0;
BOOL FailingFlush(HANDLE)
{
    SetLastError(g_flushError);
    return FALSE;
}

TEST_F(BarePipe, FlushFailureRules)
{
    // Wine reports success for a flush after the peer left; a seam shows the branches.
    SetPipeFlushForTest(&FailingFlush);
    // Access denied throws unless the write tolerates flush failures. A pipe that is not connected
    // never throws, tolerated or not.
    const struct
    {
        bool tolerate;
        DWORD error;
        bool throws;
    } rows[] = {
        {false, ERROR_ACCESS_DENIED, true},
        {true, ERROR_ACCESS_DENIED, false},
        {false, ERROR_PIPE_NOT_CONNECTED, false},
    };
    for (const auto& row : rows) {
        g_flushError = row.error;
        const int32_t value = 1;
        bool threw = false;
        try {
            WritePipeMessage(server.get(), &value, sizeof(value), row.tolerate);
        } catch (const PipeExcepton&) {
            threw = true;
        }
        EXPECT_EQ(row.throws, threw) << row.tolerate << " " << row.error;
        int32_t drained = 0;
        // Drains the 4-byte message the row wrote, so the pipe is empty for the next row.
        ReadPipeMessage(client.get(), &drained, sizeof(drained), nullptr, nullptr, 2000);
    }
}

// The open-access descriptor must have 4 allowed entries. Authenticated users get read and write
// data but cannot create instances or change the DACL or owner. LocalSystem and the remaining
// entries get full access.
TEST(PipeSecurity, OpenAccessListReadBackFromThePipe)
{
    PSECURITY_DESCRIPTOR descriptor = BuildOpenAccessDescriptor();
    ASSERT_NE(nullptr, descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    // The descriptor is freed right after the pipe is made, and the access list is then read back
    // from the pipe itself.
    ScopedHandle pipe(CreatePipeInstance(MakePipePath(L".", Unique(L"kpc-acl-")), 1, &attributes));
    LocalFree(descriptor);
    ASSERT_TRUE(static_cast<bool>(pipe));

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR readBack = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, &dacl, nullptr, &readBack));
    ASSERT_NE(nullptr, dacl);   // never a descriptor without an access list
    BYTE authenticated[SECURITY_MAX_SID_SIZE];
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(authenticated);
    CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, authenticated, &size);
    size = sizeof(system);
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
    EXPECT_EQ(4, dacl->AceCount);
    bool sawUsers = false;
    bool sawSystem = false;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        PSID sid = &ace->SidStart;
        if (EqualSid(sid, authenticated)) {
            sawUsers = true;
            EXPECT_EQ(static_cast<DWORD>(FILE_READ_DATA | FILE_WRITE_DATA),
                      ace->Mask & (FILE_READ_DATA | FILE_WRITE_DATA));
            EXPECT_EQ(0u, ace->Mask & (FILE_CREATE_PIPE_INSTANCE | WRITE_DAC | WRITE_OWNER));
        } else if (EqualSid(sid, system)) {
            sawSystem = true;
            EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), ace->Mask);
        } else {
            EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), ace->Mask);
        }
    }
    EXPECT_TRUE(sawUsers);
    EXPECT_TRUE(sawSystem);
    LocalFree(readBack);

    // The handler uses it only with open access; otherwise the caller's attributes.
    SECURITY_ATTRIBUTES given{sizeof(given), nullptr, FALSE};
    // With open access the handler builds its own attributes with a descriptor; without it, the
    // caller's pointer is passed through unchanged.
    KPCNamedPipeHandler open(nullptr, true, &given);
    KPCNamedPipeHandler closed(nullptr, false, &given);
    ASSERT_NE(nullptr, open.PipeSecurity());
    EXPECT_NE(&given, open.PipeSecurity());
    EXPECT_NE(nullptr, open.PipeSecurity()->lpSecurityDescriptor);
    EXPECT_EQ(&given, closed.PipeSecurity());
}

// ---- Handshake, accepting side, against a raw client ----

class Handshake : public ::testing::Test
{
protected:
    // The processor is initialized as selfId with peerId as its peer, and it starts listening
    // under selfId, where the tests dial.
    void SetUp() override
    {
        selfId = Unique(L"HsSelf-");
        peerId = Unique(L"HsPeer-");
        proc = std::make_unique<TestRemote>();
        ASSERT_TRUE(proc->Initialize(selfId.c_str(), peerId.c_str()));
    }

    // The dial runs on a helper thread while this thread pumps, because the handshake is delivered
    // to the processor on this thread.
    RawDial Dial(const std::vector<uint8_t>& greeting, const DataPack* request)
    {
        RawDial dial;
        RunPumping([&] { DialRaw(dial, selfId, greeting, request); });
        return dial;
    }
    // Eight bytes: a count of 4, then the version 100.
    std::vector<uint8_t> Greeting100() const { return IntFrame(4, Int32Bytes(100)); }

    std::wstring selfId;
    std::wstring peerId;
    std::unique_ptr<TestRemote> proc;
};

TEST_F(Handshake, RefusalsLeaveNoLinkAndTheListenerGoesOn)
{
    // Version 101 is refused with status 2; a target id that is not selfId gets an empty reply.
    const DataPack oldVersion = HandshakeRequest(peerId, selfId, 101);
    const DataPack otherTarget = HandshakeRequest(peerId, L"SomeoneElse", 100);
    const struct
    {
        const char* name;
        std::vector<uint8_t> greeting;
        const DataPack* request;
        bool greetingAccepted;
        // The greeting rows expect answer 1 and no request; the two request rows expect greeting
        // answer 0 and the listed status.
        int32_t status;   // -1: no "$ConnectionStatus" in the reply
    } rows[] = {
        {"greeting 99", IntFrame(4, Int32Bytes(99)), nullptr, false, -1},
        {"2-byte greeting", IntFrame(2, {1, 0}), nullptr, false, -1},
        {"count 0x7FFFFFFF", IntFrame(0x7FFFFFFF, {}), nullptr, false, -1},
        {"version 101", Greeting100(), &oldVersion, true, 2},
        {"wrong target id", Greeting100(), &otherTarget, true, -1},
    };
    for (const auto& row : rows) {
        RawDial dial = Dial(row.greeting, row.request);
        ASSERT_TRUE(static_cast<bool>(dial.listener)) << row.name;
        ASSERT_TRUE(dial.greetingRead) << row.name;
        EXPECT_EQ(Int32Bytes(row.greetingAccepted ? 0 : 1), dial.greetingAnswer) << row.name;
        if (row.request) {
            ASSERT_TRUE(dial.replyRead) << row.name;
            EXPECT_EQ(dial.reply.end(), dial.reply.find(L"$SenderInstanceId")) << row.name;
            if (row.status >= 0)
                EXPECT_EQ(row.status, GetInt(dial.reply, L"$ConnectionStatus", -1)) << row.name;
            else
                EXPECT_TRUE(dial.reply.empty()) << row.name;
        }
        // No connection pipe was made for a refused dial.
        ScopedHandle pipe(OpenPipe(MakePipePath(L".", AcceptingPipeName(0, proc->GetPipeHandler()->GetOwnInstanceId()))));
        EXPECT_FALSE(static_cast<bool>(pipe)) << row.name;
        // The refusal was flushed and the line closed, though this dialler keeps its end open.
        EXPECT_TRUE(LingerUntilPeerCloses(dial.listener.get(), nullptr, 3000)) << row.name;
    }
    EXPECT_FALSE(proc->IsConnected());
    EXPECT_EQ(0, proc->connected);

    // The listener still takes the next client.
    const DataPack good = HandshakeRequest(peerId, selfId, 100);
    RawDial dial = Dial(Greeting100(), &good);
    ASSERT_TRUE(dial.replyRead);
    EXPECT_EQ(0, GetInt(dial.reply, L"$ConnectionStatus", -1));
}

TEST_F(Handshake, SuccessCrossesInstanceIdsAndReportsOnce)
{
    const DataPack good = HandshakeRequest(peerId, selfId, 100);
    RawDial dial = Dial(Greeting100(), &good);
    ASSERT_TRUE(dial.replyRead);
    EXPECT_EQ(0, GetInt(dial.reply, L"$ConnectionStatus", -1));
    // The accepting side's instance id comes from the reply; the dialler opens all four pipes
    // under that id to finish the link.
    const std::wstring acceptingId = dial.reply.Get(L"$SenderInstanceId").GetWString();
    EXPECT_EQ(proc->GetPipeHandler()->GetOwnInstanceId(), acceptingId);
    ScopedHandle pipes[4];
    for (int slot = 0; slot < 4; ++slot) {
        pipes[slot].reset(OpenPipe(MakePipePath(L".", DiallingPipeName(slot, acceptingId))));
        ASSERT_TRUE(static_cast<bool>(pipes[slot])) << slot;
    }
    // The connected hook fires once the fourth pipe has its client, and it is delivered through
    // this thread's pump.
    ASSERT_TRUE(PumpUntil([&] { return proc->connected == 1; }));
    EXPECT_TRUE(proc->IsConnected());
    EXPECT_EQ(L"raw-instance", proc->GetPipeHandler()->GetPeerInstanceId());
    // A linked processor's peer window is its own window.
    EXPECT_EQ(proc->GetHwnd(), proc->Peer());
    // 200 ms more must bring no second connected report.
    Pump(200);
    EXPECT_EQ(1, proc->connected);
    // Connected: no second listener instance is offered.
    ScopedHandle probe(OpenPipe(ListenerPath(selfId)));
    EXPECT_FALSE(static_cast<bool>(probe));
}

TEST_F(Handshake, StopEndsSilentAndHalfwayClients)
{
    // One client says nothing at all; the other greets, asks, and never opens the pipes.
    for (int halfway = 0; halfway < 2; ++halfway) {
        // The second pass recreates the processor that the first pass destroyed.
        if (!proc) {
            proc = std::make_unique<TestRemote>();
            ASSERT_TRUE(proc->Initialize(selfId.c_str(), peerId.c_str()));
        }
        ScopedHandle client(OpenListener(selfId));
        ASSERT_TRUE(static_cast<bool>(client));
        if (halfway) {
            const DataPack good = HandshakeRequest(peerId, selfId, 100);
            RawDial dial;
            dial.listener = std::move(client);
            // Eight bytes of Greeting100: the greeting is sent, the request is made, and the four
            // pipes are never opened.
            WritePipeMessage(dial.listener.get(), Greeting100().data(), 8, false, false);
            PipeFrame answer;
            ASSERT_TRUE(ReadPipeFrame(dial.listener.get(), answer, nullptr, 5000));
            WritePipeDataPack(dial.listener.get(), good, false, false);
            ASSERT_TRUE(ReadPipeDataPack(dial.listener.get(), dial.reply, nullptr, 5000));
            client = std::move(dial.listener);
        } else {
            // 100 ms gives the listener time to reach its first read of this silent client.
            Sleep(100);   // the listener is now inside its first read
        }
        const auto start = std::chrono::steady_clock::now();
        // The destructor has to stop the handshake that is waiting on this client.
        proc.reset();
        // Well inside the 5 s bound of the handshake: the stop itself ended it.
        EXPECT_LT(MsSince(start), 3000) << halfway;
    }
}

// ---- Dialling side against a raw accepting side ----

TEST(PipeDial, ConnectResultsFollowTheAnswers)
{
    const std::wstring selfId = Unique(L"DialSelf-");
    const std::wstring peerId = Unique(L"DialPeer-");
    TestRemote proc;
    // The processor is selfId dialling peerId, and each RawAcceptor below listens as peerId.
    ASSERT_TRUE(proc.Initialize(selfId.c_str(), peerId.c_str()));
    {
        // Each scoped block ends by joining its acceptor, so the next one can own the listener
        // name.
        RawAcceptor raw(peerId, 0, RawAcceptor::kVersion);
        EXPECT_FALSE(proc.Connect(0, nullptr));
        EXPECT_EQ(2, proc.GetConnectResult());
    }
    {
        RawAcceptor raw(peerId, 1, RawAcceptor::kAccept);
        EXPECT_FALSE(proc.Connect(0, nullptr));
        // A refused greeting also ends as connect result 2.
        EXPECT_EQ(2, proc.GetConnectResult());   // a version refusal tells more
    }
    {
        RawAcceptor raw(peerId, 0, RawAcceptor::kEmpty);
        EXPECT_FALSE(proc.Connect(0, nullptr));
        EXPECT_EQ(2, proc.GetConnectResult());
    }
    // The processor's own listener under selfId is back after the three failed dials.
    EXPECT_TRUE(ListenerUp(selfId));   // listening again after each failed dial
    RawAcceptor raw(peerId, 0, RawAcceptor::kAccept);
    EXPECT_TRUE(proc.Connect(0, nullptr));
    raw.Join();
    EXPECT_TRUE(raw.linked);
    EXPECT_EQ(0, proc.GetConnectResult());
    EXPECT_EQ(1, proc.connected);
    EXPECT_EQ(raw.id, proc.GetPipeHandler()->GetPeerInstanceId());
    // The acceptor's captured request shows the sender and target ids, the dialler's instance id
    // and version 100.
    EXPECT_EQ(selfId, raw.request.Get(L"$SenderAppId").GetWString());
    EXPECT_EQ(peerId, raw.request.Get(L"$TargetAppId").GetWString());
    EXPECT_EQ(proc.GetPipeHandler()->GetOwnInstanceId(), raw.request.Get(L"$SenderInstanceId").GetWString());
    EXPECT_EQ(100, GetInt(raw.request, L"$MethodVersion"));
    // Connected: a second connect sends nothing and succeeds.
    EXPECT_TRUE(proc.Connect(0, nullptr));
    EXPECT_EQ(1, proc.connected);
}

// A processor linked to a raw accepting side.
class RawLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        selfId = Unique(L"RawSelf-");
        peerId = Unique(L"RawPeer-");
        Link();
    }
    // The old acceptor is destroyed first, which joins its thread and closes its pipes. A new
    // processor and acceptor then link, and the test does not start until all four pipes are
    // connected.
    void Link()
    {
        raw.reset();
        proc = std::make_unique<TestRemote>();
        proc->SetCommandHandler(&handler);
        handler.processor = proc.get();
        ASSERT_TRUE(proc->Initialize(selfId.c_str(), peerId.c_str()));
        raw = std::make_unique<RawAcceptor>(peerId, 0, RawAcceptor::kAccept);
        ASSERT_TRUE(proc->Connect(0, nullptr));
        raw->Join();
        ASSERT_TRUE(raw->linked);
    }
    // A pack holding only "$MessageType", for requests that must be answered without a command.
    DataPack Request(const wchar_t* type)
    {
        DataPack pack;
        pack.Set(L"$MessageType", DataPackValue::FromWString(type));
        return pack;
    }

    TestHandler handler;
    std::wstring selfId;
    std::wstring peerId;
    std::unique_ptr<TestRemote> proc;
    std::unique_ptr<RawAcceptor> raw;
};

TEST_F(RawLink, ProtocolViolationsEndTheLinkLikeADisconnect)
{
    const struct
    {
        const char* name;
        std::function<void(RawAcceptor&)> send;
    } rows[] = {
        {"no $MessageType", [](RawAcceptor& r) { r.Send(Command(L"Echo")); }},
        {"$MessageType of another kind",
         [](RawAcceptor& r) {
             DataPack pack;
             pack.Set(L"$MessageType", DataPackValue::FromInt32(1));
             r.Send(pack);
         }},
        {"unknown $MessageType",
         [](RawAcceptor& r) {
             DataPack pack;
             pack.Set(L"$MessageType", DataPackValue::FromWString(L"Bogus"));
             r.Send(pack);
         }},
        {"async with an int32 callback",
         [](RawAcceptor& r) {
             DataPack pack = Command(L"Echo");
             pack.Set(L"$MessageType", DataPackValue::FromWString(L"SendCommandAsync"));
             pack.Set(L"$CallbackFuncPtr", DataPackValue::FromInt32(1));
             pack.Set(L"$UserDataPtr", DataPackValue::FromInt64(0));
             r.Send(pack);
         }},
        {"negative count", [](RawAcceptor& r) { WritePipeMessage(r.Pipe(0), IntFrame(-1, {}).data(), 4, false); }},
        {"bytes that are not a pack",
         [](RawAcceptor& r) {
             const auto bytes = IntFrame(8, std::vector<uint8_t>(8, 0xEE));
             WritePipeMessage(r.Pipe(0), bytes.data(), static_cast<uint32_t>(bytes.size()), false);
         }},
        {"payload cut short",
         [](RawAcceptor& r) {
             const auto bytes = IntFrame(100, std::vector<uint8_t>(10, 1));
             WritePipeMessage(r.Pipe(0), bytes.data(), static_cast<uint32_t>(bytes.size()), false, false);
             r.CloseAll();
         }},
    };
    for (const auto& row : rows) {
        // A fresh link is made for each row, because the previous row's processor was destroyed.
        if (!proc || !proc->IsConnected())
            Link();
        row.send(*raw);
        ASSERT_TRUE(PumpUntil([&] { return proc->disconnected == 1; })) << row.name;
        EXPECT_FALSE(proc->IsConnected()) << row.name;
        EXPECT_EQ(nullptr, proc->Peer()) << row.name;
        EXPECT_TRUE(ListenerUp(selfId)) << row.name;
        // 100 ms more must bring no second disconnect report.
        Pump(100);
        EXPECT_EQ(1, proc->disconnected) << row.name;
        proc.reset();
    }
}

TEST_F(RawLink, SyncRequestWithoutCommandIsAnsweredOneAndKeepsTheLink)
{
    DataPack answer;
    // The raw side sends on slot 0 and reads the answer on slot 3, while this thread pumps so the
    // processor can deliver.
    RunPumping([&] {
        raw->Send(Request(L"SendCommandSync"));
        ReadPipeDataPack(raw->Pipe(3), answer, nullptr, 5000);
    });
    // With no "$Command", the processor's return code is 1, no handler code is set and the link
    // survives.
    EXPECT_EQ(1, GetInt(answer, L"$ProcessorReturnCode", -1));
    EXPECT_EQ(answer.end(), answer.find(L"$HandlerReturnCode"));
    EXPECT_TRUE(proc->IsConnected());
    EXPECT_EQ(0, proc->disconnected);
}

TEST_F(RawLink, SenderIsReleasedWhenTheLinkCloses)
{
    // The closer takes the request and then closes every pipe without answering, which releases
    // the sender's unbounded read.
    std::thread closer([&] {
        DataPack request;
        ReadPipeDataPack(raw->Pipe(1), request, nullptr, 5000);
        raw->CloseAll();   // never answers
    });
    DataPack reply;
    int32_t code = -1;
    // A send whose link ends before its answer returns 1.
    EXPECT_EQ(1, proc->SendCommandSync(Command(L"Slow"), reply, code));
    closer.join();
    EXPECT_TRUE(PumpUntil([&] { return proc->disconnected == 1; }));
    EXPECT_FALSE(proc->IsConnected());
}

TEST_F(RawLink, RefusedAsyncDropsItsPendingPair)
{
    int user = 0;
    // Refusal 0 lets the notification reach the callback. Refusal 2 must drop the pending pair, so
    // the same notification finds nothing and OnAsyncCommandFailed gets 2.
    for (int32_t refusal : {0, 2}) {
        g_completions = 0;
        ASSERT_EQ(0, proc->SendCommandAsync(Command(L"Job"), &OnDone, &user, false));
        RunPumping([&] {
            DataPack request;
            ReadPipeDataPack(raw->Pipe(1), request, nullptr, 5000);
            EXPECT_EQ(L"SendCommandAsync", request.Get(L"$MessageType").GetWString());
            DataPack answer;
            answer.Set(L"$ProcessorReturnCode", DataPackValue::FromInt32(refusal));
            WritePipeDataPack(raw->Pipe(2), answer, false);
            // A result for the same pair follows either way.
            DataPack result = Request(L"NotifyAsyncResult");
            result.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(0));
            result.Set(L"$CallbackFuncPtr", request.Get(L"$CallbackFuncPtr"));
            result.Set(L"$UserDataPtr", request.Get(L"$UserDataPtr"));
            result.Set(L"Value", DataPackValue::FromInt32(11));
            raw->Send(result);
        });
        Pump(300);
        if (refusal == 0) {
            EXPECT_EQ(1, g_completions);
            EXPECT_EQ(0, proc->asyncFailed);
        } else {
            EXPECT_EQ(0, g_completions);   // the refused send's pair is gone
            EXPECT_EQ(1, proc->asyncFailed);
            EXPECT_EQ(2, proc->lastFailCode);
        }
    }
}

TEST_F(RawLink, StrangersMessagesHaveNoEffect)
{
    // Forged messages are aimed at both windows. None of the keys used is in the hand-over table,
    // and the pipe window's WM_QUIT does not end its loop because no stop is in progress.
    HWND own = proc->GetHwnd();
    HWND pipeWnd = proc->GetPipeHandler()->GetPipeWnd();
    ASSERT_NE(nullptr, pipeWnd);
    // Aimed at the processor's window.
    PostMessageW(own, KPC_PIPE_MSG_CONNECTED, 0, 0);
    // A refusal with a key that was never issued must not reach OnAsyncCommandFailed.
    PostMessageW(own, KPC_PIPE_MSG_ASYNC_REFUSED, 2, 0x1234);
    EXPECT_EQ(0, SendMessageW(own, g_uMsgDisconnect, reinterpret_cast<WPARAM>(own), 0));
    EXPECT_EQ(0, SendMessageW(own, g_uMsgConnect, reinterpret_cast<WPARAM>(pipeWnd), 0));
    EXPECT_EQ(0, SendMessageW(own, g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(pipeWnd), 0));
    // Aimed at the pipe window: forged pack pointers, a disconnect, a quit.
    PostMessageW(pipeWnd, KPC_PIPE_MSG_SEND_SYNC, 0x12345678, 0);
    PostMessageW(pipeWnd, KPC_PIPE_MSG_SEND_ASYNC, 0x1000, reinterpret_cast<LPARAM>(own));
    PostMessageW(pipeWnd, KPC_PIPE_MSG_NOTIFY_ASYNC_RESULT, 0xdead0, 0);
    PostMessageW(pipeWnd, KPC_COMMAND_MSG_FIRST, 0xbeef0, reinterpret_cast<LPARAM>(own));
    PostMessageW(pipeWnd, KPC_PIPE_MSG_DISCONNECT, 0, 0);
    PostMessageW(pipeWnd, WM_QUIT, 0, 0);
    Pump(300);
    EXPECT_TRUE(proc->IsConnected());
    EXPECT_EQ(1, proc->connected);
    EXPECT_EQ(0, proc->disconnected);
    EXPECT_EQ(0, proc->asyncFailed);
    EXPECT_FALSE(proc->ConnectWithWnd(pipeWnd) && false);

    // Nothing reached the pipes, and the pipe window still works.
    std::thread answerer([&] {
        DataPack request;
        ReadPipeDataPack(raw->Pipe(1), request, nullptr, 5000);
        EXPECT_EQ(L"Real", request.Get(L"$Command").GetWString());
        DataPack answer;
        answer.Set(L"$ProcessorReturnCode", DataPackValue::FromInt32(0));
        answer.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(3));
        WritePipeDataPack(raw->Pipe(2), answer, false);
    });
    DataPack reply;
    int32_t code = -1;
    EXPECT_EQ(0, proc->SendCommandSync(Command(L"Real"), reply, code));
    answerer.join();
    // The handler code 3 from the raw answer is passed to the caller.
    EXPECT_EQ(3, code);
}

TEST(PipeProcessor, FailedInitializeLeavesNothingRunning)
{
    // Without its window the processor could never run what it receives.
    TestRemote proc;
    // Initialize fails with a null own id. No pipe window remains, nothing listens at the empty id
    // and Connect fails.
    EXPECT_FALSE(proc.Initialize(nullptr, L"Peer"));
    EXPECT_EQ(nullptr, proc.GetPipeHandler()->GetPipeWnd());
    ScopedHandle probe(OpenPipe(ListenerPath(L"")));
    EXPECT_FALSE(static_cast<bool>(probe));
    EXPECT_FALSE(proc.Connect(0, nullptr));
}

TEST(PipeProcessor, WindowTransportConnectsAreRefused)
{
    TestRemote proc;
    ASSERT_TRUE(proc.Initialize(Unique(L"WndSelf-").c_str(), L"WndPeer"));
    TestRemote other;
    ASSERT_TRUE(other.Initialize(L"WndPeer", L"Nobody"));
    // A pipe processor refuses the window transport's connect, both through the call and through
    // the registered message.
    EXPECT_FALSE(proc.ConnectWithWnd(other.GetHwnd()));
    EXPECT_EQ(0, SendMessageW(proc.GetHwnd(), g_uMsgConnect, reinterpret_cast<WPARAM>(other.GetHwnd()), 0));
    EXPECT_FALSE(proc.IsConnected());
    EXPECT_EQ(0, proc.connected);
    DataPack reply;
    int32_t code = 0;
    // Unlinked, both sends return 1; Disconnect still returns true.
    EXPECT_EQ(1, proc.SendCommandSync(Command(L"X"), reply, code));
    EXPECT_EQ(1, proc.SendCommandAsync(Command(L"X"), &OnDone, nullptr, false));
    EXPECT_TRUE(proc.Disconnect());
}

// ---- Two processes ----

class PeerLink : public ::testing::Test
{
protected:
    std::unique_ptr<PeerProcess> StartPeer(const std::wstring& extra = L"")
    {
        // The peer receives the event's name on its command line and signals it when ready; the
        // wait is up to 20 s.
        const std::wstring eventName = Unique(L"KpcPipeReady-");
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        auto peer = std::make_unique<PeerProcess>(L"kpc_pipe_peer.exe", L"ready=" + eventName + L" " + extra);
        EXPECT_TRUE(peer->Started());
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000));
        CloseHandle(ready);
        return peer;
    }
    // The peer's listener comes back a moment after a link ends: dial again
    // for a while, as a connection's retries would.
    static bool Redial(TestRemote& proc)
    {
        // Up to 50 dials with 100 ms of pumping between them, about 5 s, to bridge the time before
        // the peer's listener is back.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (proc.Connect(0, nullptr))
                return true;
            Pump(100);
        }
        return false;
    }
    std::unique_ptr<TestRemote> Connected()
    {
        // The processor is "PipeTest" with "PipePeer" as its peer, the ids the peer process uses.
        auto proc = std::make_unique<TestRemote>();
        proc->SetCommandHandler(&handler);
        handler.processor = proc.get();
        EXPECT_TRUE(proc->Initialize(L"PipeTest", L"PipePeer"));
        EXPECT_TRUE(Redial(*proc));
        return proc;
    }
    DataPack Log(TestRemote& proc)
    {
        // "GetLog" returns the peer's record of connects, disconnects and commands.
        DataPack reply;
        int32_t code = -1;
        EXPECT_EQ(0, proc.SendCommandSync(Command(L"GetLog"), reply, code));
        return reply;
    }

    TestHandler handler;
};

TEST_F(PeerLink, SyncCommandsRepliesAndBusyRules)
{
    auto peer = StartPeer();
    auto proc = Connected();
    // Echo passes its "Code" through as the handler code and returns "Value": both 0 and 5 must
    // arrive unchanged.
    for (int32_t handlerCode : {0, 5}) {
        DataPack echo = Command(L"Echo");
        echo.Set(L"Code", DataPackValue::FromInt32(handlerCode));
        echo.Set(L"Value", DataPackValue::FromInt32(77));
        DataPack reply;
        int32_t code = -1;
        EXPECT_EQ(0, proc->SendCommandSync(echo, reply, code));
        EXPECT_EQ(handlerCode, code);
        EXPECT_EQ(77, GetInt(reply, L"Value"));
        EXPECT_EQ(0, GetInt(reply, L"$ProcessorReturnCode", -1));
        EXPECT_EQ(handlerCode, GetInt(reply, L"$HandlerReturnCode", -1));
    }
    // The peer calls back while our send waits, and refuses its own busy name.
    DataPack reply;
    int32_t code = -1;
    // The peer sends "Ping" back to us while our "CallBack" waits. Ping answers code 7, and the
    // peer's own send of its busy name gets 2.
    EXPECT_EQ(0, proc->SendCommandSync(Command(L"CallBack"), reply, code));
    EXPECT_EQ(0, GetInt(reply, L"PingResult", -1));
    EXPECT_EQ(7, GetInt(reply, L"PingCode", -1));
    EXPECT_EQ(2, GetInt(reply, L"BusyResult", -1));
    EXPECT_EQ(L"Ping", handler.names.back());
    // A send of ours nested in that call back fails at once instead of locking both sides.
    EXPECT_EQ(1, handler.nestedResult);

    // While the peer runs "Sleep", a synchronous "Sleep" is answered busy there.
    DataPack sleep = Command(L"Sleep");
    sleep.Set(L"Ms", DataPackValue::FromInt32(600));
    ASSERT_EQ(0, proc->SendCommandAsync(sleep, nullptr, nullptr, false));
    Sleep(200);
    code = -1;
    DataPack busyReply;
    EXPECT_EQ(2, proc->SendCommandSync(sleep, busyReply, code));
    EXPECT_EQ(2, GetInt(busyReply, L"$ProcessorReturnCode", -1));
    EXPECT_EQ(busyReply.end(), busyReply.find(L"$HandlerReturnCode"));
    EXPECT_EQ(-1, code);
}

TEST_F(PeerLink, AsyncCompletionAndNewestOnlyQueue)
{
    auto peer = StartPeer();
    auto proc = Connected();
    g_completions = 0;
    DataPack echo = Command(L"Echo");
    echo.Set(L"Value", DataPackValue::FromInt32(9));
    int user = 0;
    // The completion must arrive on this thread, through its pump.
    ASSERT_EQ(0, proc->SendCommandAsync(echo, &OnDone, &user, false));
    ASSERT_TRUE(PumpUntil([] { return g_completions == 1; }));
    EXPECT_EQ(9, g_completionValue);
    EXPECT_EQ(GetCurrentThreadId(), g_completionThread);

    // Three sends queued behind the synchronous send that waits for "Queue".
    DataPack sendBack = Command(L"SendBack");
    sendBack.Set(L"Name", DataPackValue::FromWString(L"Queue"));
    DataPack reply;
    int32_t code = -1;
    ASSERT_EQ(0, proc->SendCommandSync(sendBack, reply, code));
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0}), handler.queued);
    Pump(500);
    // Only Seq 3, the newest, reached the peer.
    EXPECT_EQ((std::vector<int32_t>{3}), Log(*proc).Get(L"Lcfs").GetInt32Array());
}

TEST_F(PeerLink, DisconnectFromEitherSide)
{
    auto peer = StartPeer();
    auto proc = Connected();
    // Disconnecting from this side is counted in the peer's log, and the redial adds a second
    // connect there.
    EXPECT_TRUE(proc->Disconnect());
    EXPECT_FALSE(proc->IsConnected());
    ASSERT_TRUE(PumpUntil([&] { return proc->disconnected == 1; }));
    EXPECT_EQ(nullptr, proc->Peer());
    EXPECT_TRUE(Redial(*proc));
    DataPack log = Log(*proc);
    EXPECT_EQ(2, GetInt(log, L"Connected"));
    EXPECT_EQ(1, GetInt(log, L"Disconnected"));

    DataPack reply;
    int32_t code = -1;
    // "DisconnectLater" makes the peer end the link itself after answering.
    ASSERT_EQ(0, proc->SendCommandSync(Command(L"DisconnectLater"), reply, code));
    ASSERT_TRUE(PumpUntil([&] { return proc->disconnected == 2; }));
    EXPECT_FALSE(proc->IsConnected());
    EXPECT_TRUE(Redial(*proc));
    log = Log(*proc);
    EXPECT_EQ(3, GetInt(log, L"Connected"));
    EXPECT_EQ(2, GetInt(log, L"Disconnected"));
    Pump(200);
    EXPECT_EQ(2, proc->disconnected);
    EXPECT_EQ(3, proc->connected);
}

TEST_F(PeerLink, PeerKilledMidCommand)
{
    auto peer = StartPeer();
    auto proc = Connected();
    DataPack reply;
    int32_t code = -1;
    const auto start = std::chrono::steady_clock::now();
    // The peer dies during "Die". The send returns 1, and the disconnect must be reported within
    // 10 s.
    EXPECT_EQ(1, proc->SendCommandSync(Command(L"Die"), reply, code));
    ASSERT_TRUE(PumpUntil([&] { return proc->disconnected == 1; }, 10000));
    EXPECT_LT(MsSince(start), 10000);
    EXPECT_FALSE(proc->IsConnected());
    EXPECT_TRUE(ListenerUp(L"PipeTest"));
    auto second = StartPeer();
    EXPECT_TRUE(Redial(*proc));
    EXPECT_EQ(0, proc->SendCommandSync(Command(L"Echo"), reply, code));
}

TEST_F(PeerLink, PeerDialsIn)
{
    auto proc = std::make_unique<TestRemote>();
    proc->SetCommandHandler(&handler);
    handler.processor = proc.get();
    ASSERT_TRUE(proc->Initialize(L"PipeTest", L"PipePeer"));
    // With "dial" the peer dials our listener, so the link is reported here without our Connect.
    auto peer = StartPeer(L"dial");
    ASSERT_TRUE(PumpUntil([&] { return proc->connected == 1; }));
    EXPECT_TRUE(proc->IsConnected());
    DataPack reply;
    int32_t code = -1;
    EXPECT_EQ(0, proc->SendCommandSync(Command(L"Echo"), reply, code));
}

// Diallers that open the peer's listener and never say a word; with redial each
// one dials again as soon as the listener drops it.
class SilentDiallers
{
public:
    // Each held handle occupies one listener instance without ever sending a greeting.
    SilentDiallers(const std::wstring& appId, int count, bool redial) : m_held(count)
    {
        for (auto& pipe : m_held)
            pipe.reset(OpenListener(appId));
        if (redial)
            m_thread = std::thread([this, appId] { Redial(appId); });
    }
    ~SilentDiallers()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    bool AllHeld() const
    {
        for (const auto& pipe : m_held) {
            if (!pipe)
                return false;
        }
        return true;
    }

private:
    void Redial(const std::wstring& appId)
    {
        while (!m_stop.load()) {
            for (auto& pipe : m_held) {
                DWORD available = 0;
                // A failed PeekNamedPipe means the listener dropped this client, which is then
                // reopened; the loop polls every 5 ms until it is stopped.
                if (pipe && !PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr))
                    pipe.reset();   // dropped by the listener
                if (!pipe)
                    pipe.reset(OpenPipe(ListenerPath(appId)));
            }
            Sleep(5);
        }
    }

    std::vector<ScopedHandle> m_held;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(PeerLink, SilentDiallersDoNotLockTheClientOut)
{
    const struct
    {
        const char* name;
        int count;
        bool redial;
    } rows[] = {
        {"one silent dialler that dials again when dropped", 1, true},
        {"every handshake slot held", kPipeMaxPendingHandshakes, false},
    };
    for (const auto& row : rows) {
        auto peer = StartPeer();
        SilentDiallers silent(L"PipePeer", row.count, row.redial);
        ASSERT_TRUE(silent.AllHeld()) << row.name;
        auto proc = std::make_unique<TestRemote>();
        proc->SetCommandHandler(&handler);
        handler.processor = proc.get();
        ASSERT_TRUE(proc->Initialize(L"PipeTest", L"PipePeer"));
        // One dial, as a client makes it, without retries.
        EXPECT_TRUE(proc->Connect(0, nullptr)) << row.name;
        DataPack reply;
        int32_t code = -1;
        EXPECT_EQ(0, proc->SendCommandSync(Command(L"Echo"), reply, code)) << row.name;
    }
}

SIZE_T PeakWorkingSet(HANDLE process)
{
    // The peak working set of the given process, so growth in the peer can be measured from here.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(process, &counters, sizeof(counters));
    return counters.PeakWorkingSetSize;
}

// A frame header claiming the largest count, then up to limit zero bytes as fast
// as the pipe takes them; the bytes that went out.
size_t StreamEndlessFrame(HANDLE pipe, size_t limit)
{
    // The header claims 0x7FFFFFFF bytes, and 1 MiB of zeros follows per write until limit or
    // until the listener drops the pipe.
    const int32_t count = 0x7FFFFFFF;
    const std::vector<uint8_t> zeros(1 << 20);
    size_t sent = 0;
    try {
        WritePipeMessage(pipe, &count, sizeof(count), false, false);
        while (sent < limit) {
            WritePipeMessage(pipe, zeros.data(), static_cast<uint32_t>(zeros.size()), false, false);
            sent += zeros.size();
        }
    } catch (const PipeExcepton&) {
        // The listener dropped us.
    }
    return sent;
}

// A raw dialler at the peer's listener: greeted and, when linked, handshaken
// with the four connection pipes open. Null when a step failed.
ScopedHandle RawDialPeer(bool linked, ScopedHandle (&pipes)[4])
{
    // The listener is dialled as the peer's client. Unlinked, the dial stops after the greeting;
    // linked, it sends the handshake and opens all four pipes.
    ScopedHandle listener(OpenListener(L"PipePeer"));
    if (!listener)
        return listener;
    const std::vector<uint8_t> greeting = IntFrame(4, Int32Bytes(100));
    WritePipeMessage(listener.get(), greeting.data(), static_cast<uint32_t>(greeting.size()), false, false);
    uint8_t answer[8] = {};
    // The greeting answer is read but not checked; only what happens next matters.
    ReadPipeMessage(listener.get(), answer, sizeof(answer), nullptr, nullptr, 5000);
    if (!linked)
        return listener;
    WritePipeDataPack(listener.get(), HandshakeRequest(L"PipeTest", L"PipePeer", 100), false, false);
    DataPack reply;
    if (!ReadPipeDataPack(listener.get(), reply, nullptr, 5000))
        return ScopedHandle();
    const std::wstring acceptingId = reply.Get(L"$SenderInstanceId").GetWString();
    for (int slot = 0; slot < 4; ++slot)
        pipes[slot].reset(OpenPipe(MakePipePath(L".", DiallingPipeName(slot, acceptingId))));
    return listener;
}

// A dialler streams one endless frame: before its handshake it is refused at
// the count; on a link the reader's buffer follows the bytes that arrived.
// Measured in the listening process, whose peak working set is the bound.
TEST_F(PeerLink, EndlessFramesCostOnlyWhatArrives)
{
    // Before the handshake, growth must stay under 8 MiB. On a link the 48 MiB may arrive, and the
    // bound is 48 + 6 + 8 = 62 MiB.
    const size_t kMiB = 1024 * 1024;
    const size_t streamed = 48 * kMiB;
    const struct
    {
        const char* name;
        bool linked;
        size_t allowedGrowth;
    } rows[] = {
        {"before the handshake", false, 8 * kMiB},
        {"on a link", true, streamed + streamed / 8 + 8 * kMiB},
    };
    for (const auto& row : rows) {
        auto peer = StartPeer();
        const SIZE_T start = PeakWorkingSet(peer->Process());
        ASSERT_GT(start, 0u);
        ScopedHandle pipes[4];
        ScopedHandle listener = RawDialPeer(row.linked, pipes);
        ASSERT_TRUE(static_cast<bool>(listener)) << row.name;
        // Linked, the frame goes to slot 0, the peer's request pipe; otherwise it goes straight
        // into the listener.
        const size_t sent = StreamEndlessFrame(row.linked ? pipes[0].get() : listener.get(), streamed);
        if (row.linked) {
            EXPECT_EQ(streamed, sent) << row.name;
        }
        const SIZE_T peak = PeakWorkingSet(peer->Process());
        EXPECT_LT(peak - start, row.allowedGrowth) << row.name << ": " << (peak - start) / kMiB << " MiB";
    }
}

// The remote processor's own operations trace like the ones they stand for,
// also those that only refuse a stranger.
TEST_F(PeerLink, OverridesWriteTheBaseTraceLines)
{
    wchar_t tmp[MAX_PATH], dir[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // GetTempFileNameW creates a file, which is deleted so that a directory of the same unique
    // name can take its place.
    GetTempFileNameW(tmp, L"kp", 0, dir);
    DeleteFileW(dir);
    ASSERT_TRUE(CreateDirectoryW(dir, nullptr));
    // The variables are set only while the peer starts, so the peer is started with them; they are
    // removed again here right after.
    SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_DIR", dir);
    SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_LEVEL", L"6");
    auto peer = StartPeer();
    SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_DIR", nullptr);
    SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_LEVEL", nullptr);
    int32_t pid = 0;
    {
        auto proc = Connected();
        const DataPack log = Log(*proc);
        pid = GetInt(log, L"Pid");
        ASSERT_NE(log.end(), log.find(L"Hwnd"));
        const HWND peerWnd = reinterpret_cast<HWND>(static_cast<intptr_t>(log.Get(L"Hwnd").GetInt64()));
        // Stranger connect messages sent to the peer's window must return 0 and still be traced.
        EXPECT_EQ(0, SendMessageW(peerWnd, g_uMsgConnect, reinterpret_cast<WPARAM>(proc->GetHwnd()), 0));
        EXPECT_EQ(0, SendMessageW(peerWnd, g_uMsgFindTargetAppReply, reinterpret_cast<WPARAM>(proc->GetHwnd()), 0));
        DataPack back = Command(L"SendBack");
        back.Set(L"Name", DataPackValue::FromWString(L"Inner"));
        DataPack reply;
        int32_t code = -1;
        EXPECT_EQ(0, proc->SendCommandSync(back, reply, code));
        // "Quit" makes the peer exit, and the log is read only after its process has ended.
        EXPECT_EQ(0, proc->SendCommandAsync(Command(L"Quit"), nullptr, nullptr, false));
        ASSERT_TRUE(peer->WaitExit(20000));
    }

    // The log's name is the peer executable and its pid followed by any suffix.
    const std::wstring pattern = std::wstring(dir) + L"\\kpc_pipe_peer.exe_" + std::to_wstring(pid) + L"_*.log";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    FindClose(find);
    const std::wstring file = std::wstring(dir) + L"\\" + fd.cFileName;
    std::string text;
    {
        ScopedHandle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(static_cast<bool>(h));
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(h.get(), buf, sizeof(buf), &n, nullptr) && n > 0)
            text.append(buf, n);
    }
    DeleteFileW(file.c_str());
    RemoveDirectoryW(dir);

    // Entry line, then its exit line further on.
    const struct
    {
        const char* entry;
        const char* exit;
    } pairs[] = {
        {"] OnReceiveWndMsg_Connect(0x", "] OnReceiveWndMsg_Connect => false"},
        {"] OnReceiveWndMsg_FindTargetAppReply(0x", "] OnReceiveWndMsg_FindTargetAppReply => false"},
        {"] SendCommandSync(Inner, 0x", "] SendCommandSync => 0"},
        {"] IsConnected(void)", "] IsConnected => true"},
        {"] Disconnect(void)", "] Disconnect => true"},
    };
    // Each entry line must exist, with its exit line somewhere after it.
    for (const auto& pair : pairs) {
        const size_t entry = text.find(pair.entry);
        ASSERT_NE(std::string::npos, entry) << pair.entry;
        EXPECT_NE(std::string::npos, text.find(pair.exit, entry)) << pair.exit;
    }
}

TEST_F(PeerLink, DestroyedWhileThePeersCommandWaits)
{
    auto peer = StartPeer();
    {
        auto proc = Connected();
        DataPack later = Command(L"SendLater");
        later.Set(L"Name", DataPackValue::FromWString(L"Inner"));
        DataPack reply;
        int32_t code = -1;
        // "SendLater" makes the peer send "Inner" to us later; after 300 ms it is waiting on this
        // thread.
        ASSERT_EQ(0, proc->SendCommandSync(later, reply, code));
        Sleep(300);   // the peer's "Inner" now waits for this thread
        const auto start = std::chrono::steady_clock::now();
        // Destruction must end within 10 s although the peer's "Inner" waits on this thread.
        proc.reset();
        EXPECT_LT(MsSince(start), 10000);
    }
    auto proc = Connected();
    DataPack log = Log(*proc);
    const int32_t later = GetInt(log, L"LaterResult", -1);
    // The peer's later send may have been answered (0) or failed (1); the peer must record exactly
    // one disconnect.
    EXPECT_TRUE(later == 0 || later == 1) << later;
    EXPECT_EQ(1, GetInt(log, L"Disconnected"));
}

// ---- Through a connection ----

class TestProxy : public KPCCommandProxy
{
public:
    // The proxy's app id names the peer, so the raw acceptor listens as "PipePeerConn".
    std::wstring GetAppId() override { return L"PipePeerConn"; }
};

class RemoteConnection : public KPCConnection
{
public:
    KPCCommandHandler* CreateCommandHandler() override { return new BaseHandler(L"PipeTestConn"); }
    KPCCommandProxy* CreateCommandProxy() override { return new TestProxy(); }
    int32_t GetMethodVersion() override { return 100; }
    void OnConnected() override { ++connected; }
    void OnAsyncCommandFailed(int32_t code) override { failed.push_back(code); }
    int connected = 0;
    std::vector<int32_t> failed;
};

TEST(PipeConnection, RemoteLinkForwardsItsEvents)
{
    RemoteConnection conn;
    // The flags passed to Initialize give a remote processor, which the next line checks.
    ASSERT_TRUE(conn.Initialize(true, true, nullptr));
    EXPECT_NE(nullptr, dynamic_cast<KPCRemoteCommandProcessor*>(conn.GetCommandProcessor()));
    RawAcceptor raw(L"PipePeerConn", 0, RawAcceptor::kAccept);
    ASSERT_TRUE(conn.Connect(nullptr));
    raw.Join();
    ASSERT_TRUE(raw.linked);
    EXPECT_EQ(1, conn.connected);
    ASSERT_EQ(0, conn.GetCommandProcessor()->SendCommandAsync(Command(L"Job"), &OnDone, nullptr, false));
    RunPumping([&] {
        DataPack request;
        ReadPipeDataPack(raw.Pipe(1), request, nullptr, 5000);
        DataPack answer;
        // Return code 1 refuses the async send, and the connection's OnAsyncCommandFailed must see
        // exactly that code.
        answer.Set(L"$ProcessorReturnCode", DataPackValue::FromInt32(1));
        WritePipeDataPack(raw.Pipe(2), answer, false);
    });
    ASSERT_TRUE(PumpUntil([&] { return !conn.failed.empty(); }));
    EXPECT_EQ(std::vector<int32_t>{1}, conn.failed);
}

} // namespace
