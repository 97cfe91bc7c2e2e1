// Follow latency of a glued pair between real processes, against the floor of
// the same steps done by hand between the same processes, and the z-order
// changes caused by repeated activation reports.
#include "LayoutMessages.h"
#include "LayoutWindowsTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace layoutwin;
using Clock = std::chrono::steady_clock;

namespace {

double Us(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

struct Stats
{
    double median;
    double p95;
};

Stats Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return Stats{v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

void Print(const char* name, const Stats& s)
{
    std::printf("  %-44s median %8.1f us   p95 %8.1f us\n", name, s.median, s.p95);
}

UINT g_probe = 0;
Clock::time_point g_probeSeen;
int g_reports[11] = {};

LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == g_probe)
        g_probeSeen = Clock::now();
    if (m == GetFunctionMessageId() && (w & 0xFFFF) <= 10)
        ++g_reports[w & 0xFFFF];
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

int main()
{
    constexpr int kMoves = 200;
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
    g_probe = RegisterWindowMessageW(L"LayoutBenchProbe");
    Peer a(L"BenchA", 100, 100, 300, 200);
    Peer b(L"BenchB", 500, 400, 200, 150);
    if (!a.window || !b.window || module.Start(Value(owner), Value(a.window), Value(b.window)) != 0 ||
        !PumpUntil([&] { return Docked(a.window, b.window); }, 5000)) {
        std::fprintf(stderr, "cannot glue the pair\n");
        return 1;
    }

    // Follow: move the first window by hand, serve the host until the partner is docked.
    std::vector<double> follow;
    int missed = 0;
    for (int i = 0; i < kMoves; ++i) {
        const int x = 100 + (i % 2) * 40, y = 100 + (i % 3) * 20;
        const auto t0 = Clock::now();
        MoveWindow(a.window, x, y, 300, 200, TRUE);
        if (!PumpUntil([&] { return Docked(a.window, b.window) && RectOf(b.window).left == x + 300; }, 2000))
            ++missed;
        follow.push_back(Us(t0, Clock::now()));
    }

    // Floor, between the same processes: the report's hop to the owner (a
    // bare post seen by this thread's loop), the guarded sends and one move by hand.
    std::vector<double> post, guard, move, floor;
    for (int i = 0; i < kMoves; ++i) {
        g_probeSeen = Clock::time_point{};
        const auto t0 = Clock::now();
        PostMessageW(owner, g_probe, 0, 0);
        PumpUntil([] { return g_probeSeen != Clock::time_point{}; }, 2000);
        post.push_back(Us(t0, g_probeSeen));
        const auto t1 = Clock::now();
        SendSuspendNotify(b.window);
        SendResumeNotify(b.window);
        const auto t2 = Clock::now();
        guard.push_back(Us(t1, t2));
        SendSuspendNotify(b.window);
        const auto t3 = Clock::now();
        MoveWindow(b.window, 500 + (i % 2) * 10, 300, 200, 150, TRUE);
        const auto t4 = Clock::now();
        SendResumeNotify(b.window);
        move.push_back(Us(t3, t4));
        floor.push_back(post.back() + guard.back() + move.back());
    }
    // The first window's own move is part of both: add it to the floor too.
    std::vector<double> ownMove;
    for (int i = 0; i < kMoves; ++i) {
        SendSuspendNotify(a.window);
        const auto t0 = Clock::now();
        MoveWindow(a.window, 100 + (i % 2) * 10, 100, 300, 200, TRUE);
        ownMove.push_back(Us(t0, Clock::now()));
        SendResumeNotify(a.window);
        floor[i] += ownMove.back();
    }
    PumpUntil(nullptr, 200);

    const Stats f = Of(follow), fl = Of(floor);
    std::printf("follow latency over %d moves (%d not docked within 2 s)\n", kMoves, missed);
    Print("partner docked after a move", f);
    std::printf("  reports seen per code (1 Moved .. 10 DragEnded):");
    for (int code = 1; code <= 10; ++code)
        std::printf(" %d", g_reports[code]);
    std::printf("\n");
    Print("floor: post + guarded sends + two moves", fl);
    Print("  bare post to the owner", Of(post));
    Print("  suspend and resume sends", Of(guard));
    Print("  one cross-process move", Of(move));
    std::printf("  ratio (median follow / median floor): %.2f   (p95: %.2f)\n", f.median / fl.median,
                f.p95 / fl.p95);

    // Repeated activation reports: the partner is reordered once, then left alone.
    const LRESULT before = SendMessageW(b.window, WM_APP + 7, 0, 0);
    for (int i = 0; i < kActivations; ++i) {
        PostFunctionMessage(owner, reinterpret_cast<LPARAM>(a.window), Activated, 0);
        Pump(2);
    }
    PumpUntil(nullptr, 200);
    const LRESULT after = SendMessageW(b.window, WM_APP + 7, 0, 0);
    std::printf("z-order changes of the partner over %d activation reports: %ld (aim: at most 1)\n", kActivations,
                static_cast<long>(after - before));

    module.End();
    a.Close();
    b.Close();
    DestroyWindow(owner);
    return missed == 0 ? 0 : 1;
}
