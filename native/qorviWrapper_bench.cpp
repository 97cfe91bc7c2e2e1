// The C export layer's cost: a small synchronous request through the export,
// the same request through the link's proxy directly, and a bare cross-process
// SendMessageW round trip, all between this process and the same viewer peer.
// Usage: qorvi_bridge_bench.exe [calls-per-repetition] [repetitions]
#include "PeerLink.h"
#include "PeerProcess.h"
#include "QorviLinkCommon.h"
#include "qk_state.h"
#include "qk_viewer_.h"
#include "qorviWrapper.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <class F>
double MicrosPerCall(int n, const F& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
}

} // namespace

int main(int argc, char** argv)
{
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 150;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    PeerProcess peerProcess(L"qorvi_viewer_peer.exe");
    if (!peerProcess.Started()) {
        std::fprintf(stderr, "peer did not start\n");
        return 1;
    }

    qk_state* s = qk_state_new(qlink::kConsoleId, qlink::kViewerId);
    qk_conn_setretrycount(s, peerlink::kStartRetries);
    if (!s || qk_conn_connect(s) != 0) {
        std::fprintf(stderr, "no link to the peer\n");
        return 1;
    }
    char hwndText[32];
    qk_viewer_getproperty(s, "hwnd", sizeof hwndText, hwndText);
    HWND peer = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(hwndText, nullptr, 10)));

    // Each repetition interleaves small batches of the three, so drift in Wine's
    // server hits all of them alike.
    const int batch = 25;
    const int batches = (calls + batch - 1) / batch;
    int failures = 0;
    std::printf("small synchronous request (SetShadingState): %d repetitions of %d calls each way\n", repetitions,
                batch * batches);
    for (int r = 0; r < repetitions; ++r) {
        double viaExport = 0, viaProxy = 0, bare = 0;
        for (int b = 0; b < batches; ++b) {
            // Each takes its turn first, so none always follows the same one.
            for (int k = 0; k < 3; ++k) {
                switch ((b + k) % 3) {
                case 0:
                    viaExport += MicrosPerCall(batch, [&] { failures += qk_viewer_setshadingstate(s, 2) != 0; });
                    break;
                case 1:
                    viaProxy += MicrosPerCall(batch, [&] { failures += s->viewer->SetShadingState(2) != 0; });
                    break;
                default:
                    bare += MicrosPerCall(batch, [&] { SendMessageW(peer, WM_NULL, 0, 0); });
                }
            }
        }
        std::printf("SAMPLE | C export: small sync request | the same request through the proxy | <= 1.05x | %.2f | "
                    "%.2f | us\n", viaExport / batches, viaProxy / batches);
        std::printf("SAMPLE | C export: small sync request against a bare trip | bare SendMessageW round trip | - | "
                    "%.2f | %.2f | us\n", viaExport / batches, bare / batches);
    }
    if (failures)
        std::printf("%d requests failed\n", failures);

    qk_state_delete(s);
    peerProcess.WaitExit(10000);
    return failures ? 1 : 0;
}
