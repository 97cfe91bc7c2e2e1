/*
 * Runs a peer executable from the test executable's folder with its output and error streams sent
 * to inheritable temporary files. It waits up to 60 s, then rewinds both files, reads them into a
 * PeerRun and deletes them.
 */
#pragma once
// Runs a peer program of the test's own folder and collects what it printed.
#include "ScopedHandle.h"
#include "StartProcess.h"

#include <windows.h>

#include <string>

// What one peer run left: its exit code, 9999 when it could not be started, and the bytes it wrote
// to each stream.
struct PeerRun
{
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// Folder of the running test executable, with a trailing backslash.
inline std::wstring TestFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path);
    // When the path has no separator, find_last_of gives npos and npos + 1 wraps to 0, so the
    // result is empty.
    return s.substr(0, s.find_last_of(L"\\/") + 1);
}

inline std::string ReadAll(HANDLE h)
{
    std::string s;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof(buf), &n, nullptr) && n > 0)
        s.append(buf, n);
    return s;
}

// Output goes to temporary files: Wine's pipes and a child that waits on us do not mix well.
inline PeerRun RunPeer(const std::wstring& exe, const std::wstring& args)
{
    PeerRun r;
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    wchar_t tmpDir[MAX_PATH], outPath[MAX_PATH], errPath[MAX_PATH];
    GetTempPathW(MAX_PATH, tmpDir);
    GetTempFileNameW(tmpDir, L"po", 0, outPath);
    GetTempFileNameW(tmpDir, L"pe", 0, errPath);
    const ScopedHandle out(CreateFileW(outPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    const ScopedHandle err(CreateFileW(errPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out.get();
    si.hStdError = err.get();
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + TestFolder() + exe + L"\" " + args;
    if (StartTestProcess(nullptr, cmd, true, si, pi)) {
        const ScopedHandle thread(pi.hThread), process(pi.hProcess);
        // If the peer still runs after 60 s, GetExitCodeProcess reports STILL_ACTIVE as its exit
        // code.
        WaitForSingleObject(process.get(), 60000);
        GetExitCodeProcess(process.get(), &r.exitCode);
    } else {
        r.exitCode = 9999;
    }
    // The child wrote through an inherited handle to the same file object, which leaves the shared
    // position at the end; rewinding lets ReadAll see everything.
    SetFilePointer(out.get(), 0, nullptr, FILE_BEGIN);
    SetFilePointer(err.get(), 0, nullptr, FILE_BEGIN);
    r.out = ReadAll(out.get());
    r.err = ReadAll(err.get());
    DeleteFileW(outPath);
    DeleteFileW(errPath);
    return r;
}
