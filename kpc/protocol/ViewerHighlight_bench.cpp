// The viewer's side of the large highlights: a request's block is read, parsed
// and handed to the viewer's operation as its lists, as the window transport's
// processor does with every command it receives. Its floor is one read of
// every byte of the same block through a view of it (no receiver can do less),
// timed in the same repetition. Beside the time, the peak growth of this
// process's working set during the call, sampled every millisecond, against
// the request's byte form. The handler keeps its list storage from one command
// to the next, so the first repetition, which allocates it, is also printed on
// its own.
#include "DataPack.h"
#include "KPCValueCodec.h"
#include "ProtocolTestSupport.h"
#include "ScopedHandle.h"
#include "SharedBlock.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kpcwire;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 1000;

// The viewer's four large highlights only count what they get: the figure is
// the library's work, not a viewer's.
class CountingViewer : public ptest::RecordingViewer
{
public:
    size_t items = 0;
    int AppendHighlightPoints(const ColorList& c, const PointList& p, const StringList& t, bool) override
    {
        items = c.size() + p.size() + t.size();
        return 0;
    }
    int AppendHighlightPolyline(const Color&, const PointList& p, int32_t, bool, bool) override
    {
        items += p.size();
        return 0;
    }
    int AppendHighlightPolygon(const ColorList& c, const PointList& p, const PointList& n,
                               const std::vector<int32_t>& i, const StringList& t, bool,
                               const DataPackMatrix4*) override
    {
        items = c.size() + p.size() + n.size() + i.size() + t.size();
        return 0;
    }
};

// The same numbers as the JavaScript benchmark sends.
PointList Points(int n)
{
    PointList points(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        points[static_cast<size_t>(i)] = {i * 0.001, i * 0.002 + 0.5, -i * 0.25 - 0.1, true};
    return points;
}

ColorList Colors(int n)
{
    ColorList colors(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        colors[static_cast<size_t>(i)] = {i & 255, (i >> 8) & 255, 7};
    return colors;
}

DataPack Request(const wchar_t* command)
{
    DataPack q;
    q.Set(L"$Command", DataPackValue::FromWString(command));
    return q;
}

struct Case
{
    const char* name;
    DataPack (*make)(int n);
};

const Case kCases[] = {
    {"AppendHighlightPoints",
     [](int n) {
         DataPack q = Request(L"AppendHighlightPoints");
         Put(q, L"Colors", Colors(n));
         Put(q, L"Points", Points(n));
         Put(q, L"Texts", StringList(static_cast<size_t>(n)));
         Put(q, L"Zoomable", true);
         return q;
     }},
    {"AppendHighlightPolyline",
     [](int n) {
         DataPack q = Request(L"AppendHighlightPolyline");
         Put(q, L"Color", Color{255, 0, 0});
         Put(q, L"Points", Points(n));
         Put(q, L"Width", int32_t(1));
         Put(q, L"Zoomable", true);
         Put(q, L"IgnoreSection", false);
         return q;
     }},
    {"AppendHighlightPolylines",
     [](int n) {
         DataPack q = Request(L"AppendHighlightPolylines");
         const PointList all = Points(n);
         const size_t per = all.size() / kLines;
         PointLists lines;
         for (size_t l = 0; l < kLines; ++l)
             lines.emplace_back(all.begin() + static_cast<ptrdiff_t>(l * per),
                                all.begin() + static_cast<ptrdiff_t>((l + 1) * per));
         Put(q, L"Colors", Colors(kLines));
         Put(q, L"PointsList", lines);
         Put(q, L"Width", int32_t(1));
         Put(q, L"Zoomable", true);
         Put(q, L"IgnoreSection", false);
         return q;
     }},
    {"AppendHighlightPolygon",
     [](int n) {
         DataPack q = Request(L"AppendHighlightPolygon");
         IntList indices(static_cast<size_t>(n));
         for (int i = 0; i < n; ++i)
             indices[static_cast<size_t>(i)] = i;
         Put(q, L"Colors", Colors(n));
         Put(q, L"Points", Points(n));
         Put(q, L"Normals", PointList());
         Put(q, L"PointIndices", indices);
         Put(q, L"Texts", StringList(static_cast<size_t>(n)));
         Put(q, L"Zoomable", true);
         return q;
     }},
};

// Highest working set seen by a sampler while a call runs, less the one before it.
class WorkingSetWatch
{
public:
    WorkingSetWatch() : m_start(Now()), m_peak(m_start)
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                const size_t now = Now();
                if (now > m_peak.load())
                    m_peak.store(now);
                Sleep(1);
            }
        });
    }
    size_t Stop()
    {
        m_stop.store(true);
        m_thread.join();
        const size_t now = Now();
        return std::max(now, m_peak.load()) - m_start;
    }

private:
    static size_t Now()
    {
        PROCESS_MEMORY_COUNTERS c{};
        c.cb = sizeof(c);
        return GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof(c)) ? c.WorkingSetSize : 0;
    }
    size_t m_start;
    std::atomic<size_t> m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double Millis(const std::function<void()>& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A handle of the block as a peer would hand it over: the reader closes it.
HANDLE HandOver(HANDLE block)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), block, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        std::abort();
    return copy;
}

void Measure(const Case& c, int points, int repetitions)
{
    const DataPack request = c.make(points);
    const size_t bytes = request.SerializedSize();
    const ScopedHandle block(PackToSharedMemory(request));
    if (!block)
        std::abort();
    std::vector<uint8_t> target(bytes + 4);
    CountingViewer viewer;
    const std::string figure = std::string("viewer side of ") + c.name + ", " + std::to_string(points) + " points";
    std::printf("%s: byte form %zu bytes\n", figure.c_str(), bytes);
    for (int r = 0; r < repetitions; ++r) {
        const double floorMs = Millis([&] {
            ScopedMappedView view(MapViewOfFile(block.get(), FILE_MAP_READ, 0, 0, 0));
            if (!view)
                std::abort();
            std::memcpy(target.data(), view.get(), target.size());
        });
        WorkingSetWatch watch;
        int rc = -1;
        const double callMs = Millis([&] {
            const DataPack received = UnpackFromProcess(GetCurrentProcess(), HandOver(block.get()), true);
            DataPack reply;
            rc = viewer.HandleCommand(received, reply);
        });
        const size_t growth = watch.Stop();
        if (rc != 0 || viewer.items == 0) {
            std::fprintf(stderr, "%s answered %d\n", c.name, rc);
            std::exit(1);
        }
        if (r == 0)
            std::printf("%s: first call %.0f ms, working-set growth %.1f MiB\n", figure.c_str(), callMs,
                        growth / 1048576.0);
        std::printf("SAMPLE | %s: time | one read of the block's bytes through a view | - | %.2f | %.2f | ms\n",
                    figure.c_str(), callMs, floorMs);
        std::printf("SAMPLE | %s: working-set growth | request byte form | - | %.3f | %.3f | MiB\n",
                    figure.c_str(), growth / 1048576.0, bytes / 1048576.0);
    }
}

} // namespace

// Usage: kpc_viewer_highlight_bench.exe [repetitions] [points]
int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
    const int points = argc > 2 ? std::max(kLines, std::atoi(argv[2])) : 1000000;
    for (const Case& c : kCases)
        Measure(c, points, repetitions);
    return 0;
}
