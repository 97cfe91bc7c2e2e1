// Link times against floors measured in the same run between the same two
// processes, each floor interleaved with what it measures, and the peak
// working-set growth of both ends for large payloads.
// Usage: kpc_link_bench.exe [rounds-scale] [repetitions]
//        kpc_link_bench.exe memory <MiB>   (one memory measurement, run by the above)
#include "KPCLinkTestSupport.h"
#include "ScopedHandle.h"
#include "SharedBlock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace linktest;

namespace {

using Clock = std::chrono::steady_clock;

ScopedHandle g_peerProcess;   // kept open, as the link keeps it
int g_postsBack = 0;
int g_blocksBack = 0;
int g_completions = 0;
int g_floorFailures = 0;   // a floor that skipped its work would flatter the link
DataPack g_asyncReply;

LRESULT CALLBACK CounterProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kRawPostBack) {
        ++g_postsBack;
        return 0;
    }
    if (msg == kRawPostBackBlock) {
        if (!ReadBlockOnce(g_peerProcess.get(), reinterpret_cast<HANDLE>(lParam)))
            ++g_floorFailures;
        ++g_blocksBack;
        return 0;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

void OnDone(const DataPack& reply, void*)
{
    if (g_completions++ == 0)
        g_asyncReply = reply;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One figure: the time of what is measured over the time of its floor, one
// ratio per repetition.
struct Figure
{
    std::string name;
    std::string floor;
    std::string aim;
    std::vector<double> ratios;
};

struct Spread
{
    double min, median, max;
};

Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

void PrintTable(const Figure& f)
{
    const Spread s = SpreadOf(f.ratios);
    std::printf("TABLE | %s | %s | %.2fx | %.2f-%.2fx | %s\n", f.name.c_str(), f.floor.c_str(), s.median, s.min, s.max,
                f.aim.c_str());
}

// Runs the steps by turns, `batches` times `perBatch` rounds each, starting
// with a different one every batch so no step always runs on a warmer cache
// or a quieter moment than another; returns each step's total time.
std::vector<double> Interleaved(const std::vector<std::function<void()>>& steps, int batches, int perBatch)
{
    std::vector<double> total(steps.size(), 0.0);
    for (int b = 0; b < batches; ++b) {
        for (size_t k = 0; k < steps.size(); ++k) {
            const size_t i = (k + static_cast<size_t>(b)) % steps.size();
            const auto start = Clock::now();
            for (int r = 0; r < perBatch; ++r)
                steps[i]();
            total[i] += Seconds(Clock::now() - start);
        }
    }
    return total;
}

// Hands the raw floor the bytes its reply block must hold.
bool SetRawReply(HWND raw, HWND self, const DataPack& reply)
{
    const std::vector<uint8_t> bytes = reply.Serialize();
    HANDLE block = CreateSharedBlock(static_cast<uint32_t>(bytes.size()), bytes.data());
    return SendMessageW(raw, kRawSetReply, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(block)) != 0;
}

// The floor of a synchronous command: one SendMessageW carrying the request
// block, answered by the reply block, both pulled out with close-source.
void RawRoundTrip(HWND raw, HWND self, const std::vector<uint8_t>& request)
{
    HANDLE block = CreateSharedBlock(static_cast<uint32_t>(request.size()), request.data());
    const LRESULT reply =
        SendMessageW(raw, kRawRoundTrip, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(block));
    if (!reply || !ReadBlockOnce(g_peerProcess.get(), reinterpret_cast<HANDLE>(reply)))
        ++g_floorFailures;
}

int64_t Int64(const DataPack& pack, const wchar_t* key)
{
    auto it = pack.find(key);
    return it == pack.end() ? 0 : it->second.GetInt64();
}

// A fresh peer process linked to a processor of this process.
struct LinkedPeer
{
    explicit LinkedPeer(const wchar_t* tag)
        : self(std::wstring(L"LinkBench") + tag + L"-" + std::to_wstring(GetCurrentProcessId())),
          peerId(std::wstring(L"LinkBenchPeer") + tag + L"-" + std::to_wstring(GetCurrentProcessId())),
          readyName(std::wstring(L"KpcLinkBenchReady") + tag + L"-" + std::to_wstring(GetCurrentProcessId())),
          ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str())),
          peer(L"kpc_link_peer.exe", L"self=" + peerId + L" target=" + self + L" life=1200000 ready=" + readyName)
    {
    }
    bool Link()
    {
        return peer.Started() && WaitForSingleObject(ready.get(), 30000) == WAIT_OBJECT_0 &&
               processor.Initialize(self.c_str(), peerId.c_str()) && processor.Connect(0, nullptr);
    }

    std::wstring self, peerId, readyName;
    ScopedHandle ready;
    PeerProcess peer;
    CountingProcessor processor;
};

// Child mode: sends one command with a blob of the given size to a fresh peer
// and prints the peak working-set growth of both ends, in bytes. The blob is
// copied from pages never written, which the system does not count, so that
// building it leaves no peak of its own above the working set it ends with.
constexpr int kStartUpPeak = 2;   // the child's exit code when a start-up peak hid the command's

int MemoryChild(int mib)
{
    LinkedPeer link(L"Memory");
    if (!link.Link())
        return 1;
    const size_t size = static_cast<size_t>(mib) << 20;
    void* zeros = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
    if (!zeros)
        return 1;
    DataPack big = Command(L"Bulk");
    big[L"Data"] = DataPackValue::FromBlob(zeros, static_cast<int32_t>(size));   // moved in, not copied
    VirtualFree(zeros, 0, MEM_RELEASE);
    DataPack before, after, reply;
    int32_t code = 0;
    link.processor.SendCommandSync(Command(L"Memory"), before, code);
    const uint64_t ownBefore = WorkingSetBytes(false);
    const uint64_t ownPeakBefore = WorkingSetBytes(true);
    if (link.processor.SendCommandSync(big, reply, code) != 0)
        return 1;
    const uint64_t ownPeak = WorkingSetBytes(true);
    link.processor.SendCommandSync(Command(L"Memory"), after, code);
    const int64_t peerBefore = Int64(before, L"WorkingSet");
    const int64_t peerPeakBefore = Int64(before, L"Peak");
    const int64_t peerPeak = Int64(after, L"Peak");
    // A peak that did not rise above the one of start-up tells nothing: the
    // parent measures again in a fresh pair.
    if (ownPeak <= ownPeakBefore || peerPeak <= peerPeakBefore)
        return kStartUpPeak;
    std::printf("%lld %lld\n", static_cast<long long>(ownPeak - ownBefore),
                static_cast<long long>(peerPeak - peerBefore));
    link.processor.Disconnect();
    return 0;
}

// Runs this program in child mode and reads its two figures: 0, or the
// child's exit code, or -1 when it did not start or printed no figures.
int MeasureMemoryInChild(int mib, double growth[2])
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE pipeRead = nullptr, pipeWrite = nullptr;
    if (!CreatePipe(&pipeRead, &pipeWrite, &inherit, 0))
        return -1;
    ScopedHandle readEnd(pipeRead), writeEnd(pipeWrite);
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(path) + L"\" memory " + std::to_wstring(mib);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd.get();
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    const bool started = CreateProcessW(path, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    const ScopedHandle process(pi.hProcess), thread(pi.hThread);
    writeEnd.reset();   // the child's copy is then the last: its exit ends the reads
    std::string out;
    DWORD exitCode = static_cast<DWORD>(-1);
    if (started) {
        char buffer[256];
        DWORD n = 0;
        while (ReadFile(readEnd.get(), buffer, sizeof(buffer), &n, nullptr) && n > 0)
            out.append(buffer, n);
        WaitForSingleObject(process.get(), 60000);
        GetExitCodeProcess(process.get(), &exitCode);
    }
    long long sender = 0, receiver = 0;
    if (exitCode != 0)
        return static_cast<int>(exitCode);
    if (std::sscanf(out.c_str(), "%lld %lld", &sender, &receiver) != 2)
        return -1;
    growth[0] = static_cast<double>(sender);
    growth[1] = static_cast<double>(receiver);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "memory")
        return MemoryChild(std::max(1, std::atoi(argv[2])));
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    LinkedPeer link(L"");
    CountingProcessor& processor = link.processor;
    if (!link.Link()) {
        std::fprintf(stderr, "link benchmark: no link to a peer\n");
        return 1;
    }
    g_peerProcess.reset(OpenProcess(PROCESS_DUP_HANDLE, FALSE, link.peer.Pid()));
    if (!g_peerProcess) {
        std::fprintf(stderr, "link benchmark: the peer's process cannot be opened\n");
        return 1;
    }
    const HWND selfWnd = processor.GetHwnd();
    DataPack reply;
    int32_t code = 0;
    processor.SendCommandSync(Command(L"GetRawWnd"), reply, code);
    const HWND raw = reinterpret_cast<HWND>(static_cast<intptr_t>(Int64(reply, L"Wnd")));

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = CounterProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KpcLinkBenchCounter";
    RegisterClassExW(&wc);
    const HWND counter =
        CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!raw || !counter) {
        std::fprintf(stderr, "link benchmark: no baseline window\n");
        return 1;
    }

    std::printf("link benchmark (Wine; %d repetitions, each floor interleaved with what it measures)\n", reps);

    // Small synchronous command, its floor and the bare round trip.
    DataPack small = Command(L"Echo");
    small.Set(L"Value", DataPackValue::FromInt32(1));
    const std::vector<uint8_t> smallBytes = small.Serialize();
    processor.SendCommandSync(small, reply, code);
    if (!SetRawReply(raw, selfWnd, reply)) {
        std::fprintf(stderr, "link benchmark: the floor's reply was not taken\n");
        return 1;
    }
    for (int i = 0; i < 50; ++i) {   // both sides warm
        SendMessageW(raw, kRawPing, 0, 0);
        RawRoundTrip(raw, selfWnd, smallBytes);
        processor.SendCommandSync(small, reply, code);
    }
    Figure smallVsFloor{"link: small sync command", "one SendMessageW round trip with both blocks", "<= 1.1x", {}};
    Figure smallVsBare{"link: small sync command", "bare SendMessageW round trip", "-", {}};
    const int smallBatches = 40;
    const int smallPerBatch = 5 * scale;
    for (int r = 0; r < reps; ++r) {
        const std::vector<double> t = Interleaved(
            {[&] { processor.SendCommandSync(small, reply, code); }, [&] { RawRoundTrip(raw, selfWnd, smallBytes); },
             [&] { SendMessageW(raw, kRawPing, 0, 0); }},
            smallBatches, smallPerBatch);
        smallVsFloor.ratios.push_back(t[0] / t[1]);
        smallVsBare.ratios.push_back(t[0] / t[2]);
        std::printf("  small sync command %8.1f us   one-round-trip floor %8.1f us   bare round trip %8.1f us\n",
                    t[0] * 1e6 / (smallBatches * smallPerBatch), t[1] * 1e6 / (smallBatches * smallPerBatch),
                    t[2] * 1e6 / (smallBatches * smallPerBatch));
    }

    // 1 MiB synchronous command and its floor.
    std::vector<uint8_t> payload(1 << 20, 0x5a);
    DataPack bulk = Command(L"Bulk");
    bulk.Set(L"Data", DataPackValue::FromBlob(payload.data(), static_cast<int32_t>(payload.size())));
    const std::vector<uint8_t> bulkBytes = bulk.Serialize();
    processor.SendCommandSync(bulk, reply, code);
    SetRawReply(raw, selfWnd, reply);
    Figure bulkVsFloor{"link: 1 MiB sync command", "one SendMessageW round trip with both blocks", "<= 2.0x", {}};
    const int bulkBatches = 10;
    const int bulkPerBatch = scale;
    for (int r = 0; r < reps; ++r) {
        const std::vector<double> t = Interleaved(
            {[&] { processor.SendCommandSync(bulk, reply, code); }, [&] { RawRoundTrip(raw, selfWnd, bulkBytes); }},
            bulkBatches, bulkPerBatch);
        bulkVsFloor.ratios.push_back(t[0] / t[1]);
        std::printf("  1 MiB sync command %8.1f us   one-round-trip floor %8.1f us\n",
                    t[0] * 1e6 / (bulkBatches * bulkPerBatch), t[1] * 1e6 / (bulkBatches * bulkPerBatch));
    }

    // Asynchronous commands: a batch posted, then served until every result is back.
    processor.SendCommandAsync(small, OnDone, nullptr, false);
    if (!PumpMessagesUntil([] { return g_completions >= 1; }, 30000)) {
        std::fprintf(stderr, "link benchmark: no asynchronous result\n");
        return 1;
    }
    SetRawReply(raw, selfWnd, g_asyncReply);
    const int asyncPerBatch = 20 * scale;
    auto asyncBatch = [&] {
        const int target = g_completions + asyncPerBatch;
        for (int i = 0; i < asyncPerBatch; ++i)
            processor.SendCommandAsync(small, OnDone, nullptr, false);
        PumpMessagesUntil([&] { return g_completions >= target; }, 60000);
    };
    auto rawBlockBatch = [&] {
        const int target = g_blocksBack + asyncPerBatch;
        for (int i = 0; i < asyncPerBatch; ++i) {
            HANDLE block = CreateSharedBlock(static_cast<uint32_t>(smallBytes.size()), smallBytes.data());
            PostMessageW(raw, kRawPostBlock, reinterpret_cast<WPARAM>(counter), reinterpret_cast<LPARAM>(block));
        }
        PumpMessagesUntil([&] { return g_blocksBack >= target; }, 60000);
    };
    auto rawPostBatch = [&] {
        const int target = g_postsBack + asyncPerBatch;
        for (int i = 0; i < asyncPerBatch; ++i)
            PostMessageW(raw, kRawPost, reinterpret_cast<WPARAM>(counter), 0);
        PumpMessagesUntil([&] { return g_postsBack >= target; }, 60000);
    };
    Figure asyncVsFloor{"link: async command", "post with block + post back with block", "-", {}};
    Figure asyncVsBare{"link: async command", "bare post + post back", "-", {}};
    for (int r = 0; r < reps; ++r) {
        const std::vector<double> t = Interleaved({asyncBatch, rawBlockBatch, rawPostBatch}, 10, 1);
        asyncVsFloor.ratios.push_back(t[0] / t[1]);
        asyncVsBare.ratios.push_back(t[0] / t[2]);
        const double n = 10.0 * asyncPerBatch;
        std::printf("  async commands %8.0f /s   post with block + back %8.0f /s   bare post + back %8.0f /s\n",
                    n / t[0], n / t[1], n / t[2]);
    }

    if (g_floorFailures != 0) {
        std::fprintf(stderr, "link benchmark: %d floor rounds failed\n", g_floorFailures);
        return 1;
    }

    // Peak working-set growth of both ends for large payloads, each measured
    // in a fresh pair of processes (a peak, once reached, cannot be lowered).
    std::vector<Figure> memory;
    for (int mib : {1, 16, 64}) {
        const std::string command = std::to_string(mib) + " MiB sync command";
        Figure sender{"link memory: sender, " + command, "peak working-set growth / payload", "<= 1.1x", {}};
        Figure receiver{"link memory: receiver, " + command, "peak working-set growth / payload", "<= 2.1x", {}};
        for (int r = 0; r < reps; ++r) {
            double growth[2] = {};
            int rc = MeasureMemoryInChild(mib, growth);
            for (int again = 0; rc == kStartUpPeak && again < 3; ++again) {
                std::printf("  %2d MiB sync command: a start-up peak hid the command's own; measured again\n", mib);
                rc = MeasureMemoryInChild(mib, growth);
            }
            if (rc != 0) {
                std::fprintf(stderr, "link benchmark: the %d MiB memory run failed (%d)\n", mib, rc);
                return 1;
            }
            sender.ratios.push_back(growth[0] / (static_cast<double>(mib) * (1 << 20)));
            receiver.ratios.push_back(growth[1] / (static_cast<double>(mib) * (1 << 20)));
            std::printf("  %2d MiB sync command: peak growth sender %7.1f MiB, receiver %7.1f MiB\n", mib,
                        growth[0] / (1 << 20), growth[1] / (1 << 20));
        }
        memory.push_back(sender);
        memory.push_back(receiver);
    }

    for (const Figure* f : {&smallVsFloor, &smallVsBare, &bulkVsFloor, &asyncVsFloor, &asyncVsBare})
        PrintTable(*f);
    for (const Figure& f : memory)
        PrintTable(f);
    processor.Disconnect();
    g_peerProcess.reset();
    return 0;
}
