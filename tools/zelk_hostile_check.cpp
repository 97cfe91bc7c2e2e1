// Runs each demonstration program against a peer whose replies the library
// cannot read (zelk_hostile_peer). Each program must report the failed step,
// disconnect and end with exit code 1; the peer sees the disconnect.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Returns this executable's folder with its trailing separator kept, so sibling programs are
// started from beside it whatever the current directory is; everything after the last backslash or
// slash is dropped.
std::wstring OwnFolder()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The child inherits this process's standard handles (bInheritHandles is TRUE), so every peer's
// lines land in this check's own output. The thread handle is closed at once; only the process
// handle is returned, or null when CreateProcessW fails.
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

// Gives -1 both for a null handle (a start that failed) and for a process that outlives waitMs or
// whose exit code cannot be read; such a process is ended with code 99 and given up to 5 s to go
// before its handle is closed.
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

int main()
{
    int failures = 0;
    // Each mode is tried in both directions: the hostile peer posing as the viewer, then posing as
    // the console.
    for (const wchar_t* mode : {L"garbled", L"nocode", L"stringcode", L"wrongkind"})
    {
        const std::wstring hostile = std::wstring(L"--mode ") + mode + L" --seconds 25";
        HANDLE viewer = Start(L"zelk_hostile_peer.exe", L"--as viewer " + hostile);
        // The console demo is awaited first; the hostile viewer then gets at most 10 s more to see
        // the disconnect and end.
        const int consoleCode = Finish(Start(L"zelk_console_demo.exe", L"--retries 10"), 40000);
        const int viewerCode = Finish(viewer, 10000);

        HANDLE standin = Start(L"zelk_viewer_standin.exe", L"--seconds 25 --ask-export 1");
        Sleep(300);   // its window exists before the console looks for it
        HANDLE console = Start(L"zelk_hostile_peer.exe", L"--as console " + hostile);
        const int standinCode = Finish(standin, 40000);
        const int hostileConsoleCode = Finish(console, 10000);

        // A mode passes only when both demonstration programs report the failed step with 1 and
        // both hostile peers end with 0.
        const bool ok = consoleCode == 1 && viewerCode == 0 && standinCode == 1 && hostileConsoleCode == 0;
        failures += ok ? 0 : 1;
        std::printf("%ls: console demo exit %d (want 1), hostile viewer exit %d (want 0: disconnected); "
                    "viewer stand-in exit %d (want 1), hostile console exit %d (want 0)%s\n",
                    mode, consoleCode, viewerCode, standinCode, hostileConsoleCode, ok ? "" : "  FAILED");
        std::fflush(stdout);
    }
    // One failed mode is enough to fail the whole check.
    return failures == 0 ? 0 : 1;
}
