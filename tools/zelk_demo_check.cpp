// Runs the demonstration's two programs against each other, as scripts/demo.sh
// does: the viewer stand-in first, then the console session. Passes (0) only
// when both end with 0, so the demonstration keeps working as the library changes.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring OwnFolder()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Started with this process's standard handles, so both outputs show in the test log.
HANDLE Start(const std::wstring& exe, const std::wstring& args)
{
    const std::wstring path = OwnFolder() + exe;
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

// The exit code, or -1 when the process had to be stopped.
int Finish(HANDLE process, DWORD waitMs)
{
    if (!process)
        return -1;
    DWORD code = 0;
    if (WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code))
    {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
        code = static_cast<DWORD>(-1);
    }
    CloseHandle(process);
    return static_cast<int>(code);
}

} // namespace

int main(int argc, char** argv)
{
    // --pipes: the same session over the named-pipe transport.
    const std::wstring transport = argc > 1 && std::string(argv[1]) == "--pipes" ? L" --pipes" : L"";
    HANDLE viewer = Start(L"zelk_viewer_standin.exe", L"--seconds 40" + transport);
    HANDLE console = Start(L"zelk_console_demo.exe", L"--retries 15" + transport);
    const int consoleCode = Finish(console, 60000);
    // After a failed session the stand-in may still wait for its Terminate.
    const int viewerCode = Finish(viewer, consoleCode == 0 ? 15000 : 1000);
    std::printf("zelk_console_demo exit code %d, zelk_viewer_standin exit code %d\n", consoleCode, viewerCode);
    std::fflush(stdout);
    return consoleCode == 0 && viewerCode == 0 ? 0 : 1;
}
