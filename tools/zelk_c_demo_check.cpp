// Runs demonstration part 20 as a test: the viewer stand-in, then the console
// on the C interface, which loads the bridge DLL from the build. Passes (0) only
// when both end with 0.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Returns this executable's folder with its trailing separator, so sibling programs are found
// beside it whatever the working directory is; with no separator, npos + 1 wraps to 0 and the
// result is empty.
std::wstring OwnFolder()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Starts a program from this folder that shares this process's standard handles, so its output
// appears in ours; returns its process handle, or null when it cannot start.
HANDLE Start(const std::wstring& exe, const std::wstring& args)
{
    const std::wstring path = OwnFolder() + exe;
    // The quotes keep a path with spaces as one argument; CreateProcessW may write into the
    // command line, so it must not be const.
    std::wstring cmd = L"\"" + path + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(path.c_str(), &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Returns the exit code, or -1 for a null handle or when the wait times out or the code cannot be
// read; such a process is ended with code 99.
int Finish(HANDLE process, DWORD waitMs)
{
    if (!process)
        return -1;
    DWORD code = 0;
    if (WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
        code = static_cast<DWORD>(-1);
    }
    CloseHandle(process);
    return static_cast<int>(code);
}

} // namespace

int main()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The folder is named by this process id, so two runs at once use different folders.
    const std::wstring dir = std::wstring(temp) + L"zelk_c_demo_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    HANDLE viewer = Start(L"zelk_viewer_standin.exe", L"--seconds 40 --busy-once 1 --ask-export 1 --leave-on-disconnect 1");
    // The bridge DLL's path is built from this folder's parent.
    HANDLE console = Start(L"zelk_c_console.exe", L"--dll \"" + OwnFolder() + L"..\\native\\qorviWrapper.node\" --dir \"" +
                                                      dir + L"\" --retries 15");
    const int consoleCode = Finish(console, 60000);
    const int viewerCode = Finish(viewer, consoleCode == 0 ? 15000 : 1000);
    std::printf("zelk_c_console exit code %d, zelk_viewer_standin exit code %d\n", consoleCode, viewerCode);
    std::fflush(stdout);
    return consoleCode == 0 && viewerCode == 0 ? 0 : 1;
}
