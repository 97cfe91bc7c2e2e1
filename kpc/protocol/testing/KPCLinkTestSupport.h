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
// trip, a block hand-over, and a post answered by a post back.
constexpr UINT kRawPing = WM_APP + 1;
constexpr UINT kRawBlock = WM_APP + 2;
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
inline bool PullBlock(HANDLE owner, HANDLE block, std::vector<uint8_t>& bytes)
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
    const uint8_t* payload = static_cast<const uint8_t*>(view.get()) + sizeof(length);
    bytes.assign(payload, payload + length);
    return true;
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
