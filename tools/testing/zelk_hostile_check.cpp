// Runs each demonstration program against a peer whose replies the library
// cannot read (zelk_hostile_peer). Each program must report the failed step,
// disconnect and end with exit code 1; the peer sees the disconnect.
#include "DemoCheckProcess.h"

#include <cstdio>
#include <string>

using namespace democheck;

int main()
{
    int failures = 0;
    for (const wchar_t* mode : {L"garbled", L"nocode", L"stringcode", L"wrongkind"})
    {
        const std::wstring hostile = std::wstring(L"--mode ") + mode + L" --seconds 25";
        const ScopedHandle viewer = Start(L"zelk_hostile_peer.exe", L"--as viewer " + hostile);
        WaitUntilUp(viewer, "zelk_hostile_peer");
        const int consoleCode = Finish(Start(L"zelk_console_demo.exe", L"--retries 10"), 40000);
        const int viewerCode = Finish(viewer, 10000);

        // The hostile console looks for the stand-in until it finds it.
        const ScopedHandle standin = Start(L"zelk_viewer_standin.exe", L"--seconds 25 --ask-export 1");
        const ScopedHandle console = Start(L"zelk_hostile_peer.exe", L"--as console " + hostile);
        const int standinCode = Finish(standin, 40000);
        const int hostileConsoleCode = Finish(console, 10000);

        const bool ok = consoleCode == 1 && viewerCode == 0 && standinCode == 1 && hostileConsoleCode == 0;
        failures += ok ? 0 : 1;
        std::printf("%ls: console demo exit %d (want 1), hostile viewer exit %d (want 0: disconnected); "
                    "viewer stand-in exit %d (want 1), hostile console exit %d (want 0)%s\n",
                    mode, consoleCode, viewerCode, standinCode, hostileConsoleCode, ok ? "" : "  FAILED");
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
