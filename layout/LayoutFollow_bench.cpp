// Follow latency of a glued pair between real processes, against the floor of
// the same moves done by hand between the same processes, and the z-order
// changes caused by repeated activation reports. Each follow is measured right
// beside a floor step on the same windows, so both see the same moments.
// Usage: layout_follow_bench.exe [moves-per-repetition] [repetitions]
#include "LayoutMessages.h"
#include "LayoutWindowsTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace layoutwin;
using Clock = std::chrono::steady_clock;

namespace {

double Us(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int g_reports[11] = {};

LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == GetFunctionMessageId() && (w & 0xFFFF) <= 10)
        ++g_reports[w & 0xFFFF];
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

int main(int argc, char** argv)
{
    const int moves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    constexpr int kActivations = 100;
    LayoutModule module;
    if (!module.Load()) {
        std::fprintf(stderr, "cannot load the layout module\n");
        return 1;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LayoutBenchOwner";
    RegisterClassW(&wc);
    const HWND owner = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       wc.hInstance, nullptr);
    Peer a(L"BenchA", 100, 100, 300, 200);
    Peer b(L"BenchB", 500, 400, 200, 150);
    if (!a.window || !b.window || module.Start(Value(owner), Value(a.window), Value(b.window)) != 0 ||
        !PumpMessagesUntil([&] { return Docked(a.window, b.window); }, 5000)) {
        std::fprintf(stderr, "cannot glue the pair\n");
        return 1;
    }

    // Follow: move the first window by hand, serve the host until the partner is docked.
    int missed = 0;
    auto follow = [&](int i) {
        const int x = 100 + (i % 2) * 40, y = 100 + (i % 3) * 20;
        const auto t0 = Clock::now();
        MoveWindow(a.window, x, y, 300, 200, TRUE);
        if (!PumpMessagesUntil([&] { return Docked(a.window, b.window) && RectOf(b.window).left == x + 300; }, 2000))
            ++missed;
        return Us(t0, Clock::now());
    };
    // Floor: what a follow cannot do without, done by hand on the same windows:
    // the first window's own move (its reports held back), then the partner's
    // move inside the suspend and resume sends that guard it. The report's hop
    // to the host is left out: it overlaps the first move, which it follows.
    // The positions differ from the follow's, so each follow moves both again.
    auto floor = [&](int i) {
        SendSuspendNotify(a.window);
        const auto t0 = Clock::now();
        MoveWindow(a.window, 60 + (i % 2) * 10, 60, 300, 200, TRUE);
        const auto t1 = Clock::now();
        SendResumeNotify(a.window);
        const auto t2 = Clock::now();
        SendSuspendNotify(b.window);
        MoveWindow(b.window, 500 + (i % 2) * 10, 300, 200, 150, TRUE);
        SendResumeNotify(b.window);
        return Us(t0, t1) + Us(t2, Clock::now());
    };
    std::printf("follow latency: %d repetitions of %d moves, each beside a floor step\n", repetitions, moves);
    for (int r = 0; r < repetitions; ++r) {
        std::vector<double> follows, floors;
        for (int i = 0; i < moves; ++i) {
            // Alternate which goes first, so neither always finds the windows just settled.
            if (i % 2) {
                follows.push_back(follow(i));
                floors.push_back(floor(i));
            } else {
                floors.push_back(floor(i));
                follows.push_back(follow(i));
            }
        }
        std::printf("SAMPLE | layout: partner docked after a move (median) | the same moves by hand, guarded | - | "
                    "%.1f | %.1f | us\n", Median(follows), Median(floors));
    }
    Pump(200);
    std::printf("%d of %d follows not docked within 2 s; reports seen per code (1 Moved .. 10 DragEnded):", missed,
                moves * repetitions);
    for (int code = 1; code <= 10; ++code)
        std::printf(" %d", g_reports[code]);
    std::printf("\n");

    // Repeated activation reports: the partner is reordered once, then left alone.
    // Each repetition first raises the partner, so there is one reorder to make.
    for (int r = 0; r < repetitions; ++r) {
        SetWindowPos(b.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Pump(50);
        const LRESULT before = SendMessageW(b.window, peerwindow::kZOrderChangesQuery, 0, 0);
        for (int i = 0; i < kActivations; ++i) {
            PostFunctionMessage(owner, reinterpret_cast<LPARAM>(a.window), Activated, 0);
            Pump(2);
        }
        Pump(200);
        const LRESULT after = SendMessageW(b.window, peerwindow::kZOrderChangesQuery, 0, 0);
        std::printf("SAMPLE | layout: z-order changes of the partner over %d activation reports | - | <= 1 | %ld | - | "
                    "changes\n", kActivations, static_cast<long>(after - before));
    }

    module.End();
    a.Close();
    b.Close();
    DestroyWindow(owner);
    return missed == 0 ? 0 : 1;
}
