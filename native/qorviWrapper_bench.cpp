// The C export layer's cost: a small synchronous request through the export,
// the same request through the link's proxy directly, and a bare cross-process
// SendMessageW round trip, all between this process and the same viewer peer.
// Usage: qorvi_bridge_bench.exe [rounds]
#include "KPCMessagePump.h"
#include "QorviLinkCommon.h"
#include "qk_state.h"
#include "qk_viewer_.h"
#include "qorviWrapper.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

template <class F>
double MicrosPerCall(int n, const F& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"qorvi_viewer_peer.exe";
    std::wstring cmd = L"\"" + path + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "peer did not start\n");
        return 1;
    }
    CloseHandle(pi.hThread);

    qk_state* s = qk_state_new(qlink::kConsoleId, qlink::kViewerId);
    qk_conn_setretrycount(s, 15);
    if (!s || qk_conn_connect(s) != 0) {
        std::fprintf(stderr, "no link to the peer\n");
        TerminateProcess(pi.hProcess, 1);
        return 1;
    }
    char hwndText[32];
    qk_viewer_getproperty(s, "hwnd", sizeof hwndText, hwndText);
    HWND peer = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(hwndText, nullptr, 10)));

    // Interleaved batches, so drift in Wine's server hits all three alike.
    const int batch = 50;
    std::vector<double> viaExport, viaProxy, bare;
    int failures = 0;
    for (int r = 0; r < rounds / batch + 1; ++r) {
        viaExport.push_back(MicrosPerCall(batch, [&] { failures += qk_viewer_setshadingstate(s, 2) != 0; }));
        viaProxy.push_back(MicrosPerCall(batch, [&] { failures += s->viewer->SetShadingState(2) != 0; }));
        bare.push_back(MicrosPerCall(batch, [&] { SendMessageW(peer, WM_NULL, 0, 0); }));
    }
    const double e = Median(viaExport), p = Median(viaProxy), b = Median(bare);
    std::printf("small synchronous request (SetShadingState), %d calls each, median of %zu batches:\n",
                batch * static_cast<int>(viaExport.size()), viaExport.size());
    std::printf("  through the C export   %8.1f us\n", e);
    std::printf("  through the proxy      %8.1f us\n", p);
    std::printf("  bare SendMessageW trip %8.1f us\n", b);
    std::printf("  export / proxy         %8.3f (aim: within 1.05)\n", e / p);
    std::printf("  export / bare trip     %8.2f\n", e / b);
    if (failures)
        std::printf("  %d requests failed\n", failures);

    qk_state_delete(s);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    return failures ? 1 : 0;
}
