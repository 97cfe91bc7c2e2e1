// The demonstration's console dials the viewer stand-in over pipes while a
// crowd holds the stand-in's listener: every dialler greets at once, then half
// trickle their request one byte every 400 ms and half say nothing more; each
// dials again as soon as it is dropped. Passes when the console's link comes up
// within its usual retries while the crowd is still at it, its session ends
// well, and the stand-in's threads and memory stay within fixed bounds while
// its listener is under the crowd.
#include "DemoCheckProcess.h"

#include "KPCNamedPipeHandler.h"
#include "KPCProcessorKeys.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace democheck;
using namespace kpcpipe;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTrickling = 16;
constexpr int kSilent = 16;
constexpr auto kCrowdTime = std::chrono::seconds(20);
// Late enough that the listener has served the crowd a few times over.
constexpr auto kConsoleDialsAfter = std::chrono::seconds(5);
constexpr auto kTrickleStep = std::chrono::milliseconds(400);
// Each dialler holds at most one handshake, and so does the console.
constexpr LONG kMostHandshakes = std::min<LONG>(kTrickling + kSilent + 1, kPipeMaxPendingHandshakes);
// Beyond one thread per handshake: the link's reader and a little slack.
constexpr LONG kThreadSlack = 4;
// A handshake's thread (Wine commits about 1 MiB for each), its instance and
// its frame; and an allowance for the rest of the process.
constexpr SIZE_T kMemoryPerHandshake = 1536u << 10;
constexpr SIZE_T kMemorySlack = 16u << 20;

long long MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// A handshake request as the console sends it, framed: the bytes a trickling dialler dribbles.
std::vector<uint8_t> RequestFrame()
{
    DataPack request;
    request.Set(kpc::kKeySenderAppId, DataPackValue::FromWString(L"ZelkConsole"));
    request.Set(kpc::kKeyTargetAppId, DataPackValue::FromWString(L"ZelkViewer"));
    request.Set(kpc::kKeySenderInstanceId, DataPackValue::FromWString(L"crowd-00000000-0000-0000-0000-000000000000"));
    request.Set(kpc::kKeyMethodVersion, DataPackValue::FromInt32(100));
    const int32_t count = static_cast<int32_t>(request.SerializedSize());
    std::vector<uint8_t> frame(sizeof(count) + static_cast<size_t>(count));
    std::memcpy(frame.data(), &count, sizeof(count));
    uint8_t* pos = frame.data() + sizeof(count);
    request.Serialize(pos);
    return frame;
}

// One dialler until the end: dial (at once again while the listener is busy,
// so the crowd takes every instance it offers), greet, hold the instance
// (trickling or silent) until the listener drops it, dial again.
void Dial(const std::wstring& path, bool trickle, Clock::time_point end, std::atomic<int>& dials)
{
    const int32_t greeting[2] = {4, 100};
    const std::vector<uint8_t> request = RequestFrame();
    while (Clock::now() < end) {
        ScopedHandle pipe(OpenPipe(path));
        if (!pipe) {
            Sleep(GetLastError() == ERROR_PIPE_BUSY ? 0 : 20);
            continue;
        }
        ++dials;
        try {
            WritePipeMessage(pipe.get(), greeting, sizeof(greeting), false, false);
            size_t sent = 0;
            Clock::time_point due = Clock::now() + kTrickleStep;
            while (Clock::now() < end) {
                // Whatever the listener answers is read, so a drop shows at once.
                DWORD available = 0;
                if (!PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr))
                    break;
                if (available > 0) {
                    std::vector<uint8_t> sink(available);
                    ReadPipeMessage(pipe.get(), sink.data(), available, nullptr, nullptr, 1000);
                }
                if (trickle && sent < request.size() && Clock::now() >= due) {
                    WritePipeMessage(pipe.get(), &request[sent++], 1, false, false);
                    due += kTrickleStep;
                }
                Sleep(5);
            }
        } catch (const PipeExcepton&) {
            // Dropped by the listener.
        }
    }
}

LONG ThreadCount(DWORD pid)
{
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    LONG count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == pid)
            ++count;
    }
    return count;
}

// Private bytes committed by the process.
SIZE_T Committed(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(process, &counters, sizeof(counters)) ? counters.PagefileUsage : 0;
}


// Forwards a program's output to ours and notes when a line first showed.
class OutputWatch
{
public:
    explicit OutputWatch(const char* line) : m_line(line)
    {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (CreatePipe(&read, &write, &inherit, 0)) {
            m_read.reset(read);
            m_write.reset(write);
            SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
            m_thread = std::thread([this] { Forward(); });
        }
    }
    ~OutputWatch()
    {
        m_write.reset();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The handle to give the program; ours is closed once it has its own.
    HANDLE Output() const { return m_write.get(); }
    void ProgramStarted() { m_write.reset(); }
    bool Seen() const { return m_seen.load(); }
    Clock::time_point SeenAt() const { return m_seenAt; }

private:
    void Forward()
    {
        std::string text;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(m_read.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            std::fwrite(buffer, 1, got, stdout);
            std::fflush(stdout);
            text.append(buffer, got);
            if (!m_seen.load() && text.find(m_line) != std::string::npos) {
                m_seenAt = Clock::now();
                m_seen.store(true);
            }
        }
    }

    const char* m_line;
    ScopedHandle m_read;
    ScopedHandle m_write;
    std::thread m_thread;
    std::atomic<bool> m_seen{false};
    Clock::time_point m_seenAt;
};

} // namespace

int main()
{
    const std::wstring path = MakePipePath(L".", std::wstring(kListenerPrefix) + L"ZelkViewer");
    const ScopedHandle viewer = Start(L"zelk_viewer_standin.exe", L"--seconds 60 --pipes");
    if (!viewer) {
        std::printf("zelk_viewer_standin could not be started\n");
        return 1;
    }
    WaitUntilUp(viewer, "zelk_viewer_standin", path);
    const DWORD pid = GetProcessId(viewer.get());
    const LONG baseThreads = ThreadCount(pid);
    const SIZE_T baseMemory = Committed(viewer.get());


    const Clock::time_point crowdStart = Clock::now();
    const Clock::time_point crowdEnd = crowdStart + kCrowdTime;
    std::atomic<int> dials{0};
    std::vector<std::thread> crowd;
    for (int i = 0; i < kTrickling + kSilent; ++i)
        crowd.emplace_back([&, i] { Dial(path, i < kTrickling, crowdEnd, dials); });

    OutputWatch consoleOutput("console: link up");
    std::this_thread::sleep_until(crowdStart + kConsoleDialsAfter);
    const ScopedHandle console = Start(L"zelk_console_demo.exe", L"--retries 15 --pipes", consoleOutput.Output());
    consoleOutput.ProgramStarted();

    // The listener under the crowd: sampled until the console's link is up
    // (the listener then ends) or the crowd gives up.
    LONG maxThreads = baseThreads;
    SIZE_T maxMemory = baseMemory;
    while (Clock::now() < crowdEnd && !consoleOutput.Seen()) {
        maxThreads = std::max(maxThreads, ThreadCount(pid));
        maxMemory = std::max(maxMemory, Committed(viewer.get()));

        Sleep(100);
    }
    for (std::thread& dialler : crowd)
        dialler.join();

    const int consoleCode = Finish(console, 60000);
    const int viewerCode = Finish(viewer, consoleCode == 0 ? 15000 : 1000);
    const bool linkedInTime = consoleOutput.Seen() && consoleOutput.SeenAt() < crowdEnd;
    const LONG threadBound = baseThreads + kMostHandshakes + kThreadSlack;
    const SIZE_T memoryBound = kMemorySlack + kMostHandshakes * kMemoryPerHandshake;
    const SIZE_T memoryGrowth = maxMemory > baseMemory ? maxMemory - baseMemory : 0;
    const bool threadsBounded = baseThreads > 0 && maxThreads <= threadBound;
    const bool memoryBounded = baseMemory > 0 && memoryGrowth <= memoryBound;

    std::printf("crowd: %d trickling and %d silent diallers for %lld ms, %d dials in all\n", kTrickling, kSilent,
                MsBetween(crowdStart, crowdEnd), dials.load());
    if (consoleOutput.Seen())
        std::printf("console: link up %lld ms into the crowd (dialling from %lld ms)%s\n",
                    MsBetween(crowdStart, consoleOutput.SeenAt()),
                    static_cast<long long>(std::chrono::milliseconds(kConsoleDialsAfter).count()),
                    linkedInTime ? "" : "  FAILED: after the crowd ended");
    else
        std::printf("console: no link  FAILED\n");
    std::printf("stand-in threads: %ld before the crowd, at most %ld under it (bound %ld)%s\n", baseThreads,
                maxThreads, threadBound, threadsBounded ? "" : "  FAILED");
    std::printf("stand-in private memory: %zu KiB before the crowd, +%zu KiB under it (bound %zu KiB)%s\n",
                baseMemory >> 10, memoryGrowth >> 10, memoryBound >> 10, memoryBounded ? "" : "  FAILED");
    std::printf("zelk_console_demo exit code %d, zelk_viewer_standin exit code %d\n", consoleCode, viewerCode);
    std::fflush(stdout);
    return consoleCode == 0 && viewerCode == 0 && linkedInTime && threadsBounded && memoryBounded ? 0 : 1;
}
