// The named-pipe link's primitives: pipe names, frames on a bare pipe pair and
// the pipes' access list. The handshake is in KPCPipeHandshake_test.cpp, two
// processes in KPCPipePeer_test.cpp; all three make the kpc_pipe_test program.
#include "KPCCommandProxy.h"
#include "KPCConnection.h"
#include "KPCNamedPipeHandler.h"
#include "PipeTestSupport.h"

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
using namespace pipetest;

namespace {

// ---- Pure parts ----

TEST(PipeNames, PathsAndSlotPairs)
{
    // The listener path is "\\.\pipe\" followed by kListenerPrefix and the app id, here "B". The
    // next check shows that the server name replaces ".".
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
    // A slot's accepting name equals the dialling name of its partner slot, pairing 0 with 1 and 2
    // with 3.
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
        // 36 characters, with dashes at 8, 13, 18 and 23 and lower-case hex digits everywhere
        // else. The two handlers must get different ids.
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
    void SetUp() override
    {
        // A single-instance pipe under a unique name. The client opens it, and the server waits up
        // to 5 s for the connection.
        const std::wstring path = MakePipePath(L".", Unique(L"kpc-bare-"));
        server.reset(CreatePipeInstance(path, 1, nullptr));
        ASSERT_TRUE(static_cast<bool>(server));
        client.reset(OpenPipe(path));
        ASSERT_TRUE(static_cast<bool>(client));
        ASSERT_TRUE(WaitPipeClient(server.get(), nullptr, 5000));
        // A manual-reset event, so once set it stays set until reset.
        stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    // Clears the flush seam so a failing flush set by one test never reaches the next.
    void TearDown() override { SetPipeFlushForTest(nullptr); }

    ScopedHandle server;
    ScopedHandle client;
    ScopedHandle stop;
};

TEST_F(BarePipe, LargePackCrossesSmallBuffersWhole)
{
    DataPack pack;
    std::vector<uint8_t> blob(3000);
    // The pattern is i * 7 truncated to a byte, so every position can be checked after the
    // transfer.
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
    SetEvent(stop.get());
    // With stop already set, the read returns false at once despite the INFINITE timeout.
    EXPECT_FALSE(ReadPipeDataPack(client.get(), none, stop.get(), INFINITE));
    // The event is manual-reset, so it must be cleared or the next read would stop too.
    ResetEvent(stop.get());
    DataPack pack;
    pack.Set(L"N", DataPackValue::FromInt32(42));
    std::thread writer([&] { WritePipeDataPack(server.get(), pack, false); });
    DataPack read;
    ASSERT_TRUE(ReadPipeDataPack(client.get(), read, stop.get(), 5000));
    writer.join();
    EXPECT_EQ(42, GetInt(read, L"N"));
}

SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    // The EX counters are passed through the base pointer type, and PrivateUsage gives this
    // process's private bytes.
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
    const std::vector<uint8_t> trickle = IntFrame(0x7FFFFFFF, std::vector<uint8_t>(10, 1));
    WritePipeMessage(server.get(), trickle.data(), static_cast<uint32_t>(trickle.size()), false, false);
    // Ten bytes cannot complete a frame of the largest count, so the read times out after 300 ms
    // with false.
    EXPECT_FALSE(ReadPipeFrame(client.get(), payload, nullptr, 300));
    // Private bytes must grow by under 64 MiB, though the count claims nearly 2 GiB.
    EXPECT_LT(PrivateBytes(), before + 64 * 1024 * 1024);

    // A payload cut short by the writer's end is an error, never a whole frame.
    ScopedHandle freshServer;
    // A fresh pair is used because the first still holds the trickle's unfinished frame.
    const std::wstring path = MakePipePath(L".", Unique(L"kpc-short-"));
    freshServer.reset(CreatePipeInstance(path, 1, nullptr));
    ScopedHandle freshClient(OpenPipe(path));
    ASSERT_TRUE(WaitPipeClient(freshServer.get(), nullptr, 5000));
    const std::vector<uint8_t> cut = IntFrame(100, std::vector<uint8_t>(10, 2));
    WritePipeMessage(freshServer.get(), cut.data(), static_cast<uint32_t>(cut.size()), false, false);
    // The writer closes after 10 of the 100 promised bytes.
    freshServer.reset();
    EXPECT_THROW(ReadPipeFrame(freshClient.get(), payload, nullptr, 2000), PipeExcepton);
}

// The error FailingFlush reports. FailingFlush itself fails every call.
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
        // Drains the written value so the pipe is empty for the next row; the read's result is
        // ignored.
        ReadPipeMessage(client.get(), &drained, sizeof(drained), nullptr, nullptr, 2000);
    }
}

TEST(PipeSecurity, OpenAccessListReadBackFromThePipe)
{
    PSECURITY_DESCRIPTOR descriptor = BuildOpenAccessDescriptor();
    ASSERT_NE(nullptr, descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    ScopedHandle pipe(CreatePipeInstance(MakePipePath(L".", Unique(L"kpc-acl-")), 1, &attributes));
    // The descriptor is needed only while the pipe is created, so it is freed right after.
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
    // Four entries, each an access-allowed entry. Authenticated users get read and write data but
    // not create-instance, WRITE_DAC or WRITE_OWNER. SYSTEM, like every other entry, gets
    // FILE_ALL_ACCESS.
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
    // The read-back descriptor owns the memory dacl points into, so dacl is unusable after this.
    LocalFree(readBack);

    // The handler uses it only with open access; otherwise the caller's attributes.
    SECURITY_ATTRIBUTES given{sizeof(given), nullptr, FALSE};
    KPCNamedPipeHandler open(nullptr, true, &given);
    KPCNamedPipeHandler closed(nullptr, false, &given);
    // With open access the handler supplies its own attributes, which carry a descriptor. Without
    // it, the caller's pointer is passed through unchanged.
    ASSERT_NE(nullptr, open.PipeSecurity());
    EXPECT_NE(&given, open.PipeSecurity());
    EXPECT_NE(nullptr, open.PipeSecurity()->lpSecurityDescriptor);
    EXPECT_EQ(&given, closed.PipeSecurity());
}

} // namespace
