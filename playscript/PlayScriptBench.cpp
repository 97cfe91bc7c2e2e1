// Benchmark of the script player (not a test; scripts/bench-playscript.sh runs it):
//  1. one "PlayScript" of N highlight commands over a link to a viewer process,
//     against its floor (a script of the same size without commands over the
//     same link) and against N synchronous highlight sends to the same viewer;
//  2. PlayScriptRunner::Run of a long script against a counting viewer beside
//     a bare parse of the same text.
// Each repetition measures both sides of a pair one right after the other.
// Usage: playscript_bench [commands-over-the-link] [commands-in-process] [repetitions]
#include "KPCZelkViewerCommandProxy.h"
#include "PeerLink.h"
#include "PeerProcess.h"
#include "PlayScriptRunner.h"
#include "PsLinkCommon.h"
#include "PsTestSupport.h"

#include "JsonValue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F> double TimeMs(F&& f)
{
    const auto start = Clock::now();
    f();
    return Ms(Clock::now() - start);
}

std::string HighlightScript(int count)
{
    std::string s = R"({"Version":1,"CommandList":[)";
    for (int i = 0; i < count; ++i)
    {
        if (i)
            s += ",";
        s += R"({"Command":"AppendHighlightText","ColorRgb":[255,0,0],"Position":[)" + std::to_string(i) +
             R"(,0,0],"Text":"t)" + std::to_string(i) + R"(","Priority":)" + std::to_string(i % 3) + "}";
    }
    return s + "]}";
}

using ViewerProxy = peerlink::ProxyTo<KPCZelkViewerCommandProxy>;

// Counts calls without recording them.
class CountingViewer : public ptest::RecordingViewer
{
public:
    long count = 0;
    int PlayScript(const std::string& s) override { return KPCZelkViewerCommandHandler::PlayScript(s); }
    int StartAppendHighlight() override { return ++count, 0; }
    int EndAppendHighlight() override { return ++count, 0; }
    int AppendHighlightText(const Color&, const DataPackVector3&, const std::wstring&, double, double, bool) override
    {
        return ++count, 0;
    }
};

bool RunLinkBench(int commands, int repetitions)
{
    PeerProcess peer(L"playscript_viewer_peer.exe");
    if (!peer.Started())
    {
        std::fprintf(stderr, "could not start the viewer peer\n");
        return false;
    }
    bool ok = false;
    {
        ptest::RecordingConsole* console = new ptest::RecordingConsole;
        console->appId = pslink::kConsoleId;
        ViewerProxy* proxy = new ViewerProxy(pslink::kViewerId);
        peerlink::Connection link(console, proxy);
        if (link.ConnectToStartingPeer())
        {
            const std::string script = HighlightScript(commands);
            const KPCZelkViewerCommandInterface::Color red{255, 0, 0};
            std::wstring drained;
            int failures = 0;
            // Warm-up.
            proxy->PlayScript(script);
            proxy->GetProperty(L"calls", drained);
            // Floor: the same number of bytes carried by the same command to the
            // same viewer, a script without commands padded with spaces.
            std::string empty = R"({"Version":1,"CommandList":[]})";
            empty.insert(empty.size() - 1, script.size() - empty.size(), ' ');
            for (int round = 0; round < repetitions; ++round)
            {
                // Small turns, so the script and its floor meet the same moments.
                double carry = 0, play = 0;
                for (int turn = 0; turn < 5; ++turn)
                {
                    carry += TimeMs([&] { failures += proxy->PlayScript(empty) != 0; });
                    play += TimeMs([&] { failures += proxy->PlayScript(script) != 0; });
                    proxy->GetProperty(L"calls", drained);
                }
                const double send = TimeMs([&] {
                    proxy->StartAppendHighlight();
                    for (int i = 0; i < commands; ++i)
                        failures += proxy->AppendHighlightText(red, DataPackVector3{double(i), 0, 0, true},
                                                               L"t" + std::to_wstring(i), 10.0, 15.0, true) != 0;
                    proxy->EndAppendHighlight();
                });
                proxy->GetProperty(L"calls", drained);
                std::printf("SAMPLE | playscript: one PlayScript of %d highlights over the link | the same bytes "
                            "over the link, a script without commands | - | %.2f | %.2f | ms\n", commands, play / 5,
                            carry / 5);
                std::printf("SAMPLE | playscript: one PlayScript of %d highlights against sends | the same %d "
                            "highlights sent one by one (comparison) | - | %.2f | %.2f | ms\n",
                            commands, commands, play / 5, send);
            }
            std::printf("link: script text %zu bytes; failures %d\n", script.size(), failures);
            proxy->Terminate();
            ok = failures == 0;
        }
        else
            std::fprintf(stderr, "could not connect to the viewer peer\n");
    }
    peer.WaitExit(10000);   // ended with `peer` when it has not left by then
    return ok;
}

void RunInProcessBench(int commands, int repetitions)
{
    const std::string script = HighlightScript(commands);
    CountingViewer viewer;
    for (int round = 0; round < repetitions; ++round)
    {
        const double parse = TimeMs([&] {
            picojson::value v;
            Json::ParseValue(script, v);
        });
        const double run = TimeMs([&] {
            PlayScriptRunner runner;
            runner.Run(script, viewer);
        });
        std::printf("SAMPLE | playscript: run a %d-command script in process | the parse of its text | - | %.2f | "
                    "%.2f | ms\n", commands, run, parse);
    }
    std::printf("run:  viewer calls per run %ld\n", viewer.count / repetitions);
}

} // namespace

int main(int argc, char** argv)
{
    const int linkCommands = argc > 1 ? std::atoi(argv[1]) : 200;
    const int runCommands = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    RunInProcessBench(runCommands, repetitions);
    return RunLinkBench(linkCommands, repetitions) ? 0 : 1;
}
