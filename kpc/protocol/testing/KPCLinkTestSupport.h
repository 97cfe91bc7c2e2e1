#pragma once
// Shared by the link tests, the link peer program and the link benchmark.
#include "DataPack.h"
#include "KPCCommandHandler.h"
#include "KPCCommandProcessor.h"

#include "MessagePump.h"
#include "OpenResourceCounts.h"
#include "PeerProcess.h"
#include "ScopedHandle.h"

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace linktest {

// A handler whose common commands are not implemented; tests add their own commands.
class BaseHandler : public KPCCommandHandler
{
public:
    explicit BaseHandler(std::wstring appId) : m_appId(std::move(appId)) {}
    std::wstring GetAppId() override { return m_appId; }
    int ClearDocument() override { return -900; }
    int SetWindowVisibility(bool) override { return -900; }
    int Terminate() override { return -900; }
    int SetNotificationMessage(const std::wstring&) override { return -900; }

private:
    std::wstring m_appId;
};

// A bare processor with a fixed protocol version and hook counters.
class CountingProcessor : public KPCCommandProcessor
{
public:
    explicit CountingProcessor(int32_t version = 100) : m_version(version) {}
    int32_t GetMethodVersion() override { return m_version; }
    void OnConnected() override { ++connected; }
    void OnDisconnected() override { ++disconnected; }
    HWND Peer() const { return m_hPeerWnd; }

    int32_t m_version;
    int connected = 0;
    int disconnected = 0;
};

inline DataPack Command(const wchar_t* name)
{
    DataPack pack;
    pack.Set(L"$Command", DataPackValue::FromWString(name));
    return pack;
}

inline int32_t GetInt(const DataPack& pack, const wchar_t* key, int32_t def = 0)
{
    auto it = pack.find(key);
    return it == pack.end() ? def : it->second.GetInt32();
}


inline void Pump(DWORD ms)
{
    PumpMessagesUntil(nullptr, ms);
}

// The commands both link peers serve, the window one and the pipe one, over
// the peer's own processor (which counts its connects and disconnects). A
// peer adds its own commands in ServeOwn.
template <class Processor>
class PeerCommands : public BaseHandler
{
public:
    PeerCommands(std::wstring appId, Processor* processor) : BaseHandler(std::move(appId)), m_processor(processor) {}

    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        const std::wstring name = request.Get(L"$Command").GetWString();
        m_names.push_back(name);
        if (name == L"Echo") {
            for (const auto& entry : request) {
                if (!entry.first.empty() && entry.first[0] != L'$')
                    reply.Set(entry.first, entry.second);
            }
            return GetInt(request, L"Code");
        }
        if (name == L"CallBack") {
            // A command back to the sender while its send waits, then one of our own busy name.
            DataPack ping = Command(L"Ping");
            if (request.find(L"Nested") != request.end())
                ping.Set(L"Nested", DataPackValue::FromBool(true));
            DataPack pingReply;
            int32_t pingCode = 0;
            const int32_t pingResult = m_processor->SendCommandSync(ping, pingReply, pingCode);
            DataPack busyReply;
            int32_t busyCode = 0;
            const int32_t busyResult = m_processor->SendCommandSync(Command(L"CallBack"), busyReply, busyCode);
            reply.Set(L"PingResult", DataPackValue::FromInt32(pingResult));
            reply.Set(L"PingCode", DataPackValue::FromInt32(pingCode));
            reply.Set(L"BusyResult", DataPackValue::FromInt32(busyResult));
            return 0;
        }
        if (name == L"SendBack") {
            DataPack back = Command(request.Get(L"Name").GetWString().c_str());
            if (request.find(L"Async") != request.end()) {
                reply.Set(L"Result", DataPackValue::FromInt32(m_processor->SendCommandAsync(back, nullptr, nullptr, false)));
                return 0;
            }
            DataPack backReply;
            int32_t code = 0;
            const int32_t result = m_processor->SendCommandSync(back, backReply, code);
            reply.Set(L"Result", DataPackValue::FromInt32(result));
            reply.Set(L"Code", DataPackValue::FromInt32(code));
            return 0;
        }
        if (name == L"Sleep") {
            if (request.find(L"Started") != request.end()) {
                const ScopedHandle event(
                    OpenEventW(EVENT_MODIFY_STATE, FALSE, request.Get(L"Started").GetWString().c_str()));
                if (event)
                    SetEvent(event.get());
            }
            Sleep(static_cast<DWORD>(GetInt(request, L"Ms")));
            return 0;
        }
        if (name == L"Lcfs") {
            m_lcfs.push_back(GetInt(request, L"Seq"));
            reply.Set(L"Seq", DataPackValue::FromInt32(m_lcfs.back()));
            return 0;
        }
        if (name == L"GetLog") {
            reply.Set(L"Lcfs", DataPackValue::FromInt32Array(m_lcfs));
            reply.Set(L"Names", DataPackValue::FromWStringArray(m_names));
            reply.Set(L"Connected", DataPackValue::FromInt32(m_processor->connected));
            reply.Set(L"Disconnected", DataPackValue::FromInt32(m_processor->disconnected));
            reply.Set(L"Pid", DataPackValue::FromInt32(static_cast<int32_t>(GetCurrentProcessId())));
            reply.Set(L"LaterResult", DataPackValue::FromInt32(m_laterResult));
            reply.Set(L"Hwnd", DataPackValue::FromInt64(
                                   static_cast<int64_t>(reinterpret_cast<intptr_t>(m_processor->GetHwnd()))));
            return 0;
        }
        if (name == L"Die")
            ExitProcess(0);   // gone without a word to the peer
        if (name == L"SendLater") {
            // Sent from outside any handler, once this command is finished.
            s_later = this;
            m_laterName = request.Get(L"Name").GetWString();
            SetTimer(nullptr, 0, 10, &PeerCommands::LaterTimer);
            return 0;
        }
        if (name == L"Quit") {
            // Leaves the message loop; the processor's destructor then tells the other side.
            PostQuitMessage(0);
            return 0;
        }
        return ServeOwn(name, request, reply);
    }

protected:
    virtual int ServeOwn(const std::wstring& name, const DataPack& request, DataPack& reply)
    {
        (void)name;
        return KPCCommandHandler::HandleCommand(request, reply);
    }

    Processor* m_processor;

private:
    static void CALLBACK LaterTimer(HWND, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(nullptr, id);
        DataPack reply;
        int32_t code = 0;
        s_later->m_laterResult = s_later->m_processor->SendCommandSync(Command(s_later->m_laterName.c_str()), reply, code);
    }

    static inline PeerCommands* s_later = nullptr;
    std::wstring m_laterName;
    int32_t m_laterResult = -1;
    std::vector<int32_t> m_lcfs;
    std::vector<std::wstring> m_names;
};

// A fresh folder that peers started while it traces write their logs into, at
// the most detailed level: a peer's logger reads its environment once, at start.
class PeerTraceFolder
{
public:
    PeerTraceFolder()
    {
        wchar_t tmp[MAX_PATH] = {}, dir[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, tmp);
        GetTempFileNameW(tmp, L"kt", 0, dir);
        DeleteFileW(dir);
        m_dir = dir;
        m_made = CreateDirectoryW(dir, nullptr) != FALSE;
        SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_DIR", dir);
        SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_LEVEL", L"6");
    }
    ~PeerTraceFolder()
    {
        StopTracing();
        WIN32_FIND_DATAW fd;
        const ScopedFind find(FindFirstFileW((m_dir + L"\\*.log").c_str(), &fd));
        for (bool more = find.get() != INVALID_HANDLE_VALUE; more; more = FindNextFileW(find.get(), &fd))
            DeleteFileW((m_dir + L"\\" + fd.cFileName).c_str());
        RemoveDirectoryW(m_dir.c_str());
    }
    PeerTraceFolder(const PeerTraceFolder&) = delete;
    PeerTraceFolder& operator=(const PeerTraceFolder&) = delete;

    bool Made() const { return m_made; }
    // Peers started from now on trace as the environment says again.
    void StopTracing()
    {
        SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_DIR", nullptr);
        SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_LEVEL", nullptr);
    }
    // The log of a traced peer's process; empty when it wrote none.
    std::wstring LogOf(const wchar_t* program, DWORD pid) const
    {
        const std::wstring pattern = m_dir + L"\\" + program + L"_" + std::to_wstring(pid) + L"_*.log";
        WIN32_FIND_DATAW fd;
        const ScopedFind find(FindFirstFileW(pattern.c_str(), &fd));
        return find.get() == INVALID_HANDLE_VALUE ? std::wstring() : m_dir + L"\\" + fd.cFileName;
    }

private:
    // A search handle is closed by FindClose, not CloseHandle.
    struct ScopedFind
    {
        explicit ScopedFind(HANDLE h) : handle(h) {}
        ScopedFind(const ScopedFind&) = delete;
        ScopedFind& operator=(const ScopedFind&) = delete;
        ~ScopedFind()
        {
            if (handle != INVALID_HANDLE_VALUE)
                FindClose(handle);
        }
        HANDLE get() const { return handle; }
        HANDLE handle;
    };

    std::wstring m_dir;
    bool m_made = false;
};

// Arguments given as key=value words.
inline std::map<std::wstring, std::wstring> ParseArgs(int argc, wchar_t** argv)
{
    std::map<std::wstring, std::wstring> args;
    for (int i = 1; i < argc; ++i) {
        std::wstring word = argv[i];
        size_t eq = word.find(L'=');
        if (eq == std::wstring::npos)
            args[word] = L"1";
        else
            args[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return args;
}

// This program's own key=value words.
inline std::map<std::wstring, std::wstring> CommandLineArgs()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    auto args = ParseArgs(argc, argv);
    LocalFree(argv);
    return args;
}

inline std::wstring ArgOr(const std::map<std::wstring, std::wstring>& args, const wchar_t* key, const wchar_t* def)
{
    auto it = args.find(key);
    return it == args.end() ? std::wstring(def) : it->second;
}

// Messages of the peer's raw window, the benchmark's baselines: a bare round
// trip and a post answered by a post back.
constexpr UINT kRawPing = WM_APP + 1;
constexpr UINT kRawPost = WM_APP + 3;
constexpr UINT kRawPostBack = WM_APP + 4;
// The floors of a command: a request block in and a reply block back, sent
// (kRawRoundTrip answers with the reply block's handle) or posted (kRawPostBlock,
// answered by kRawPostBackBlock to the window in wParam). The reply's bytes are
// set beforehand with kRawSetReply. Both ends keep the other's process open.
constexpr UINT kRawRoundTrip = WM_APP + 5;
constexpr UINT kRawSetReply = WM_APP + 6;
constexpr UINT kRawPostBlock = WM_APP + 7;
constexpr UINT kRawPostBackBlock = WM_APP + 8;

// Pulls a block out of its owner's handle table (closing it there) and copies
// its payload out: the hand-over the link's wire requires, and nothing more.
// Maps a peer's block taken with close-source and hands its payload to use while mapped.
template <class Use>
bool WithPulledBlock(HANDLE owner, HANDLE block, Use use)
{
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(owner, block, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE))
        return false;
    const ScopedHandle local(duplicate);
    const ScopedMappedView view(MapViewOfFile(local.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view)
        return false;
    uint32_t length = 0;
    std::memcpy(&length, view.get(), sizeof(length));
    use(static_cast<const uint8_t*>(view.get()) + sizeof(length), length);
    return true;
}

inline bool PullBlock(HANDLE owner, HANDLE block, std::vector<uint8_t>& bytes)
{
    return WithPulledBlock(owner, block, [&](const uint8_t* payload, uint32_t length) {
        bytes.assign(payload, payload + length);
    });
}

// Where ReadBlockOnce leaves its sum, so that the reads are not optimised away.
inline volatile uint64_t g_readSink = 0;

// The least a receiver does with a block: every byte read once, nothing kept.
inline bool ReadBlockOnce(HANDLE owner, HANDLE block)
{
    return WithPulledBlock(owner, block, [](const uint8_t* payload, uint32_t length) {
        uint64_t sum = 0;
        uint32_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t word;
            std::memcpy(&word, payload + i, 8);
            sum += word;
        }
        for (; i < length; ++i)
            sum += payload[i];
        g_readSink = sum;
    });
}

// This process's working set now and at its recorded peak, in bytes.
inline uint64_t WorkingSetBytes(bool peak)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize;
}

} // namespace linktest
