// Link throughput against bare window messages between the same two processes.
// Usage: kpc_link_bench.exe [rounds-scale]
#include "KPCLinkTestSupport.h"
#include "SharedBlock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace linktest;

namespace {

// Counts the kRawPostBack messages that reach the counter window; the bare-post baseline pumps
// until this equals asyncRounds.
int g_postsBack = 0;
int g_completions = 0;

// Window procedure of the message-only counter window: each kRawPostBack adds one to g_postsBack
// and is answered with 0, and every other message goes to the default procedure.
LRESULT CALLBACK CounterProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kRawPostBack) {
        ++g_postsBack;
        return 0;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

// Completion callback for the async rows: only the count matters, so the reply and the user data
// are ignored.
void OnDone(const DataPack&, void*)
{
    ++g_completions;
}

// Mean microseconds per round; for example, 2000 rounds that take 0.5 s give 250.0.
double MicrosPer(std::chrono::steady_clock::duration d, int n)
{
    return std::chrono::duration<double, std::micro>(d).count() / n;
}

// Runs f n times back to back and returns the mean time per call in microseconds, with the loop's
// own cost included.
template <class F>
double Time(int n, F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return MicrosPer(std::chrono::steady_clock::now() - start, n);
}

} // namespace

int main(int argc, char** argv)
{
    // Every round count is multiplied by scale. With no argument scale is 1, and atoi's 0 for a
    // non-numeric argument, or any negative value, is raised to 1 by max.
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const std::wstring self = L"LinkBench-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring peerId = L"LinkBenchPeer-" + std::to_wstring(GetCurrentProcessId());
    // All three names carry this process's id so that two benchmarks running at once do not find
    // each other's peer or event; the event is manual-reset and starts unset.
    const std::wstring readyName = L"KpcLinkBenchReady-" + std::to_wstring(GetCurrentProcessId());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    PeerProcess peer(L"self=" + peerId + L" target=" + self + L" life=600000 ready=" + readyName);
    // Gives up if the peer did not start or did not set the event within 30 s.
    if (!peer.Started() || WaitForSingleObject(ready, 30000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "peer did not start\n");
        return 1;
    }
    CountingProcessor processor;
    if (!processor.Initialize(self.c_str(), peerId.c_str()) || !processor.Connect(0, nullptr)) {
        std::fprintf(stderr, "no link\n");
        return 1;
    }
    DataPack reply;
    int32_t code = 0;
    // The peer answers GetRawWnd with a window handle carried as a 64-bit integer under "Wnd"; the
    // raw baselines send plain messages straight to that window, outside the link.
    processor.SendCommandSync(Command(L"GetRawWnd"), reply, code);
    HWND raw = reinterpret_cast<HWND>(static_cast<intptr_t>(reply.Get(L"Wnd").GetInt64()));

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = CounterProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KpcLinkBenchCounter";
    RegisterClassExW(&wc);
    // With HWND_MESSAGE as the parent the window is message-only: it is never shown but still
    // receives the messages the peer posts back to it.
    HWND counter = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);

    const int smallRounds = 2000 * scale;
    const int bulkRounds = 40 * scale;
    const int asyncRounds = 2000 * scale;
    // 1 << 20 = 1,048,576 bytes, the payload of the "1 MB" row.
    const size_t bulkBytes = 1 << 20;

    // Warm both sides up.
    for (int i = 0; i < 50; ++i) {
        SendMessageW(raw, kRawPing, 0, 0);
        processor.SendCommandSync(Command(L"Echo"), reply, code);
    }

    // The bare SendMessageW round trip is the baseline for the first ratio.
    const double bareUs = Time(smallRounds, [&] { SendMessageW(raw, kRawPing, 0, 0); });
    DataPack small = Command(L"Echo");
    small.Set(L"Value", DataPackValue::FromInt32(1));
    const double smallUs = Time(smallRounds, [&] { processor.SendCommandSync(small, reply, code); });

    // A command and its reply each travel in a new mapping handed over with
    // close-source: two such hand-overs are the floor of a synchronous command.
    std::vector<uint8_t> smallBytes(small.Serialize());
    // Only a quarter of smallRounds, because each round creates a new mapping; the report doubles
    // this per-round time to stand for the two hand-overs.
    const double rawSmallUs = Time(smallRounds / 4, [&] {
        HANDLE block = CreateSharedBlock(static_cast<uint32_t>(smallBytes.size()), smallBytes.data());
        SendMessageW(raw, kRawBlock, reinterpret_cast<WPARAM>(processor.GetHwnd()), reinterpret_cast<LPARAM>(block));
    });

    std::vector<uint8_t> payload(bulkBytes, 0x5a);
    const double rawBulkUs = Time(bulkRounds, [&] {
        HANDLE block = CreateSharedBlock(static_cast<uint32_t>(payload.size()), payload.data());
        SendMessageW(raw, kRawBlock, reinterpret_cast<WPARAM>(processor.GetHwnd()), reinterpret_cast<LPARAM>(block));
    });
    DataPack bulk = Command(L"Bulk");
    bulk.Set(L"Data", DataPackValue::FromBlob(payload.data(), static_cast<int32_t>(payload.size())));
    const double bulkUs = Time(bulkRounds, [&] { processor.SendCommandSync(bulk, reply, code); });

    // Every post is queued first, then the loop pumps until all post-backs have arrived, so the
    // time per round is a throughput figure that includes the pumping.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < asyncRounds; ++i)
        PostMessageW(raw, kRawPost, reinterpret_cast<WPARAM>(counter), 0);
    PumpMessagesUntil([&] { return g_postsBack >= asyncRounds; }, 60000);
    const double rawPostUs = MicrosPer(std::chrono::steady_clock::now() - start, asyncRounds);

    start = std::chrono::steady_clock::now();
    // With the last argument false no command is dropped, so each of the asyncRounds sends should
    // run OnDone once.
    for (int i = 0; i < asyncRounds; ++i)
        processor.SendCommandAsync(small, OnDone, nullptr, false);
    PumpMessagesUntil([&] { return g_completions >= asyncRounds; }, 60000);
    const double asyncUs = MicrosPer(std::chrono::steady_clock::now() - start, asyncRounds);

    std::printf("link benchmark (Wine; baselines measured in this run between the same two processes)\n");
    std::printf("  small sync command : %9.1f us   bare SendMessageW round trip : %9.1f us   ratio %.2f (aim <= 1.5)\n",
                smallUs, bareUs, smallUs / bareUs);
    std::printf("  small sync command : %9.1f us   2 x raw small mapping hand-over: %9.1f us   ratio %.2f\n", smallUs,
                2 * rawSmallUs, smallUs / (2 * rawSmallUs));
    std::printf("  1 MB sync command  : %9.1f us   raw mapping copy + send      : %9.1f us   ratio %.2f (aim <= 2.0)\n",
                bulkUs, rawBulkUs, bulkUs / rawBulkUs);
    // Async rows are rates (1e6 divided by microseconds per round gives rounds per second); a
    // ratio above 1 means the link outran the bare posts.
    std::printf("  async commands     : %9.0f /s   bare post + post back        : %9.0f /s   ratio %.2f\n",
                1e6 / asyncUs, 1e6 / rawPostUs, rawPostUs / asyncUs);
    // Fewer completions than asyncRounds means the 60 s pump above ran out before every reply
    // arrived.
    std::printf("  (%d async completions of %d)\n", g_completions, asyncRounds);
    processor.Disconnect();
    return 0;
}
