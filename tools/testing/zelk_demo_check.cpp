// Runs the demonstration's two programs against each other, as scripts/demo.sh
// does: the viewer stand-in first, then the console session. Passes (0) only
// when both end with 0, so the demonstration keeps working as the library changes.
#include "DemoCheckProcess.h"
#include "KPCPipeIo.h"

#include <cstdio>
#include <string>

using namespace democheck;

int main(int argc, char** argv)
{
    // --pipes: the same session over the named-pipe transport.
    const std::wstring transport = argc > 1 && std::string(argv[1]) == "--pipes" ? L" --pipes" : L"";
    const ScopedHandle viewer = Start(L"zelk_viewer_standin.exe", L"--seconds 40" + transport);
    WaitUntilUp(viewer, "zelk_viewer_standin",
                transport.empty() ? std::wstring()
                                  : kpcpipe::MakePipePath(L".", std::wstring(kpcpipe::kListenerPrefix) + L"ZelkViewer"));
    const ScopedHandle console = Start(L"zelk_console_demo.exe", L"--retries 15" + transport);
    const int consoleCode = Finish(console, 60000);
    // After a failed session the stand-in may still wait for its Terminate.
    const int viewerCode = Finish(viewer, consoleCode == 0 ? 15000 : 1000);
    std::printf("zelk_console_demo exit code %d, zelk_viewer_standin exit code %d\n", consoleCode, viewerCode);
    std::fflush(stdout);
    return consoleCode == 0 && viewerCode == 0 ? 0 : 1;
}
