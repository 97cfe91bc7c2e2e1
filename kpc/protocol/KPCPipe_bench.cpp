// Pipe link against its baselines between the same two processes: a
// synchronous command over the pipes, the same command over the window
// transport, and a bare framed ping-pong on one pipe; then a 1 MB pack over the
// pipes beside a bare 1 MB frame each way. Each repetition measures all of them
// one after the other, so every ratio compares the same moment of the machine.
// Usage: kpc_pipe_bench.exe [rounds-scale] [repetitions]
#include "KPCLinkTestSupport.h"
#include "KPCPipeIo.h"
#include "KPCRemoteCommandProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace linktest;
using namespace kpcpipe;

namespace {

class BenchRemote : public KPCRemoteCommandProcessor
{
public:
    // The pipe-transport processor, built with false and nullptr.
    BenchRemote() : KPCRemoteCommandProcessor(false, nullptr) {}
    int32_t GetMethodVersion() override { return 100; }
};

// The window transport at the same method version, 100.
class BenchWnd : public KPCCommandProcessor
{
public:
    int32_t GetMethodVersion() override { return 100; }
};

// One untimed call, then n timed calls, returning the mean microseconds per call. n must be
// positive; here it is 40 per batch at scale 1.
template <class F>
double MicrosPer(int n, F&& f)
{
    f();   // warm-up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
}

// One frame to the echo and its copy back.
bool PingPong(HANDLE pipe, const std::vector<uint8_t>& payload, PipeFrame& back)
{
    // The frame is a four-byte count followed by the payload. Success needs a frame back within 30
    // s whose size equals the payload's; the bytes themselves are not compared.
    const int32_t count = static_cast<int32_t>(payload.size());
    std::vector<uint8_t> frame(sizeof(count) + payload.size());
    std::memcpy(frame.data(), &count, sizeof(count));
    if (!payload.empty())
        std::memcpy(frame.data() + sizeof(count), payload.data(), payload.size());
    WritePipeMessage(pipe, frame.data(), static_cast<uint32_t>(frame.size()), false);
    return ReadPipeFrame(pipe, back, nullptr, 30000) && back.size() == payload.size();
}

} // namespace

int main(int argc, char** argv)
{
    // A missing, zero or unparsable scale becomes 1.
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    // Every name carries our process id, so parallel runs never share pipes or windows.
    const std::wstring tag = std::to_wstring(GetCurrentProcessId());
    const std::wstring self = L"PipeBench-" + tag;
    const std::wstring peerId = L"PipeBenchPeer-" + tag;
    const std::wstring wndSelf = L"PipeBenchWnd-" + tag;
    const std::wstring wndPeer = L"PipeBenchWndPeer-" + tag;
    const std::wstring echoName = L"kpc-bench-echo-" + tag;
    // The peer's target is our self name and its self is our target, for pipes and windows alike.
    // rawecho names the bare echo pipe that is opened below.
    PeerProcess peer(L"kpc_pipe_peer.exe",
                     L"self=" + peerId + L" target=" + self + L" wndself=" + wndPeer + L" wndtarget=" + wndSelf +
                         L" rawecho=" + echoName + L" life=600000",
                     PeerProcess::SignalsReady{});
    if (!peer.WaitReady(30000)) {
        std::fprintf(stderr, "peer did not start\n");
        return 1;
    }

    BenchRemote pipes;
    BenchWnd windows;
    // Each link is made with one dial and no retries. Any failure ends the run with exit code 1.
    if (!pipes.Initialize(self.c_str(), peerId.c_str()) || !pipes.Connect(0, nullptr) ||
        !windows.Initialize(wndSelf.c_str(), wndPeer.c_str()) || !windows.Connect(0, nullptr)) {
        std::fprintf(stderr, "could not link to the peer\n");
        return 1;
    }
    ScopedHandle echo(OpenPipe(MakePipePath(L".", echoName)));
    if (!echo) {
        std::fprintf(stderr, "could not open the bare echo pipe\n");
        return 1;
    }

    DataPack small;
    small.Set(L"$Command", DataPackValue::FromWString(L"Echo"));
    small.Set(L"Value", DataPackValue::FromInt32(7));
    // The large pack is the small Echo command plus a 1 MiB blob of 0x5A bytes.
    std::vector<uint8_t> mb(1024 * 1024, 0x5A);
    DataPack large = small;
    large.Set(L"Blob", DataPackValue::FromBlob(mb.data(), static_cast<int32_t>(mb.size())));
    // The bare small ping-pong carries the small pack's serialized bytes.
    const std::vector<uint8_t> smallBytes = small.Serialize();

    bool ok = true;
    // Makes a timed callable that sends pack synchronously through p. ok drops to false on any
    // send error or non-zero handler code, and it stays false. After a failure, the && skips
    // further sends, but the timing loops still run.
    auto command = [&](IKPCCommandProcessor& p, const DataPack& pack) {
        return [&p, &pack, &ok] {
            DataPack reply;
            int32_t code = -1;
            ok = ok && p.SendCommandSync(pack, reply, code) == 0 && code == 0;
        };
    };
    PipeFrame back;
    const int n = 200 * scale;
    const int nLarge = 20 * scale;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    // One result line: the figure, its baseline, the target ratio, then both times in
    // microseconds.
    auto sample = [](const char* figure, const char* floor, const char* aim, double us, double floorUs) {
        std::printf("SAMPLE | %s | %s | %s | %.1f | %.1f | us\n", figure, floor, aim, us, floorUs);
    };
    // Within a repetition the ways take turns in small batches, so drift in
    // Wine's server hits all of them alike.
    const int batches = 5;
    std::printf("%d repetitions of %d small and %d large round trips each way\n", repetitions, n, nLarge);
    // A repetition in which any round trip failed is the last one.
    for (int r = 0; r < repetitions && ok; ++r) {
        double bare = 0, overPipes = 0, overWindows = 0, bareLarge = 0, largeOverPipes = 0;
        // Each batch gives a mean per call for every way. The five means are summed and divided by
        // batches below. At scale 1 that is 40 small and 4 large calls per batch.
        for (int b = 0; b < batches; ++b) {
            bare += MicrosPer(n / batches, [&] { ok = ok && PingPong(echo.get(), smallBytes, back); });
            overPipes += MicrosPer(n / batches, command(pipes, small));
            overWindows += MicrosPer(n / batches, command(windows, small));
            bareLarge += MicrosPer(nLarge / batches, [&] { ok = ok && PingPong(echo.get(), mb, back); });
            largeOverPipes += MicrosPer(nLarge / batches, command(pipes, large));
        }
        sample("pipe link: small sync command", "bare framed pipe round trip", "<= 1.2x", overPipes / batches,
               bare / batches);
        sample("pipe link: small sync command against the window link", "the same command over windows (comparison)",
               "-", overPipes / batches, overWindows / batches);
        sample("pipe link: 1 MB pack sync command", "bare 1 MB frame there and back", "-", largeOverPipes / batches,
               bareLarge / batches);
    }
    if (!ok) {
        std::fprintf(stderr, "a round trip failed\n");
        return 1;
    }
    // Both links are dropped only after a clean run; on failure the program returns first.
    pipes.Disconnect();
    windows.Disconnect();
    return 0;
}
