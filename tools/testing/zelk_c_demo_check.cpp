// Runs demonstration part 20 as a test: the viewer stand-in, then the console
// on the C interface, which loads the bridge DLL from the build. Passes (0) only
// when both end with 0.
#include "DemoCheckProcess.h"

#include <cstdio>
#include <string>

using namespace democheck;

int main()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"zelk_c_demo_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    const ScopedHandle viewer = Start(L"zelk_viewer_standin.exe", L"--seconds 40 --busy-once 1 --ask-export 1 --leave-on-disconnect 1");
    WaitUntilUp(viewer, "zelk_viewer_standin");
    const ScopedHandle console = Start(L"..\\native\\console\\zelk_c_console.exe", L"--dll \"" + OwnFolder() + L"..\\native\\qorviWrapper.node\" --dir \"" +
                                                      dir + L"\" --retries 15");
    const int consoleCode = Finish(console, 60000);
    const int viewerCode = Finish(viewer, consoleCode == 0 ? 15000 : 1000);
    std::printf("zelk_c_console exit code %d, zelk_viewer_standin exit code %d\n", consoleCode, viewerCode);
    std::fflush(stdout);
    return consoleCode == 0 && viewerCode == 0 ? 0 : 1;
}
