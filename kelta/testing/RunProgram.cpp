/*
 * Starts a child process whose standard output and error go to stdout.txt and stderr.txt in a
 * given folder. It waits for the child, collects its exit code or the signal that ended it, then
 * reads both files back and deletes them. On Windows it builds a quoted wide command line and
 * calls CreateProcessW with inheritable file handles; on POSIX it uses posix_spawn with file
 * actions and polls waitpid. StartedProgram owns the child: the constructor starts it, exited and
 * waitExit poll it, finish gathers the result, and the destructor ends a child still running.
 * runProgram is construction followed by finish with the default wait.
 */
#include "RunProgram.h"

#include "ZipFixture.h"

#include <stdexcept>

#ifdef _WIN32
#include <boost/nowide/convert.hpp>
#else
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The parent's environment, handed to posix_spawn so the child inherits it.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace kelta_testing {

#ifdef _WIN32

namespace {

std::wstring quotedWord(const std::wstring& word)
{
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
    std::wstring text = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        text.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        text += c;
        slashes = 0;
    }
    // Trailing backslashes are doubled so that they do not escape the closing quote.
    text.append(2 * slashes, L'\\');
    return text + L"\"";
}

// CREATE_ALWAYS truncates or creates the file. The inheritable security attributes let the child,
// started with handle inheritance on, write to the handle as its stdout or stderr. The share flags
// keep the file readable while the child writes.
HANDLE inheritableFile(const fs::path& file)
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    return CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Example: program C:\p.exe with args {"a b", ""} gives "C:\p.exe" "a b" "".
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args)
{
    // The program word is read without escapes: quotes around it suffice.
    std::wstring line = L"\"" + boost::nowide::widen(program) + L"\"";
    for (const std::string& arg : args) line += L" " + quotedWord(boost::nowide::widen(arg));
    return line;
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const fs::path& folder)
    : out_(folder / "stdout.txt"), err_(folder / "stderr.txt")
{
    // These scoped handles close when the constructor returns, after the child has inherited them,
    // so the test process holds no write handle of its own.
    const ScopedHandle outFile(inheritableFile(out_));
    const ScopedHandle errFile(inheritableFile(err_));
    if (!outFile || !errFile) {
        throw std::runtime_error("cannot create the output files");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES takes all three handles from startup, so stdin is passed through from
    // the test process.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outFile.get();
    startup.hStdError = errFile.get();
    std::wstring line = commandLine(program, args);
    // With the application name given separately, CreateProcessW runs that file and does not
    // search for the program.
    const std::wstring application = boost::nowide::widen(program);
    PROCESS_INFORMATION started{};
    // Wine now and then fails to start a process at all (error 1359) under load:
    // no outcome of the program's, so the start is tried again a few times.
    bool ok = false;
    // At most three attempts; the loop stops at the first success.
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        std::wstring attemptLine = line;  // CreateProcessW may write into it
        ok = CreateProcessW(application.c_str(), attemptLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &started) != FALSE;
    }
    // GetLastError reports the error of the last attempt.
    if (!ok)
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(GetLastError()));
    // The thread handle is closed at the end of the constructor; only the process handle is kept.
    const ScopedHandle thread(started.hThread);
    process_.reset(started.hProcess);
}

StartedProgram::~StartedProgram()
{
    if (!process_) return;
    // Ends a still-running child with exit code 1 without waiting for it.
    if (!exited()) TerminateProcess(process_.get(), 1);
}

// A zero timeout makes this a single poll.
bool StartedProgram::exited() { return waitExit(0); }

bool StartedProgram::waitExit(unsigned ms) { return WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0; }

// If the child exits within waitMs and its exit code can be read, result.code takes that code.
// Otherwise the child is terminated and given up to 5 s to go, and code keeps -1. Both output
// files are read whatever happened (readFile throws if one cannot be read) and are then removed.
ProgramResult StartedProgram::finish(unsigned waitMs)
{
    ProgramResult result;
    DWORD code = 0;
    if (WaitForSingleObject(process_.get(), waitMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process_.get(), &code)) {
        result.code = code;
    } else {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 5000);
    }
    result.out = readFile(out_);
    result.err = readFile(err_);
    fs::remove(out_);
    fs::remove(err_);
    return result;
}

// GetModuleFileNameW returns the full buffer size when the path was truncated, so the buffer
// doubles until the returned length is smaller. Example: a 300-character path first returns 260
// with MAX_PATH 260; the buffer grows to 520, the second call returns 300, and the string is
// trimmed to 300.
std::string besideThisProgram(const std::string& name)
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    return (fs::path(self).parent_path() / fs::u8path(name)).u8string();
}

#else

// The file actions open descriptors 1 and 2 on the two files, mode 0600, in the child before it
// runs the program. argv[0] is the program and the list ends in a null pointer as exec requires.
// posix_spawn does not search PATH, so program must be a path.
StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const fs::path& folder)
    : out_(folder / "stdout.txt"), err_(folder / "stderr.txt")
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The actions are destroyed on both paths, before the error check throws.
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
}

StartedProgram::~StartedProgram()
{
    // A child that has not exited gets SIGKILL and is then reaped, waiting up to 60 s, so it is
    // not left as a zombie.
    if (exited()) return;
    kill(pid_, SIGKILL);
    waitExit(60000);
}

// A pid can be reaped only once, so reaped_ caches success and status_ keeps the status that
// waitpid filled in. Later calls neither wait again nor overwrite it.
bool StartedProgram::exited()
{
    if (!reaped_) reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return reaped_;
}

// Polls every millisecond until the deadline; ms of 0 gives one check.
bool StartedProgram::waitExit(unsigned ms)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!exited()) {
        if (std::chrono::steady_clock::now() >= due) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ProgramResult StartedProgram::finish(unsigned waitMs)
{
    ProgramResult result;
    // On timeout the child is killed and reaped, leaving code -1 and signal 0. A normal exit fills
    // code only; death by a signal fills signal only and leaves code -1.
    if (!waitExit(waitMs)) {
        kill(pid_, SIGKILL);
        waitExit(60000);
    } else if (WIFEXITED(status_)) {
        result.code = WEXITSTATUS(status_);
    } else if (WIFSIGNALED(status_)) {
        result.signal = WTERMSIG(status_);
    }
    result.out = readFile(out_);
    result.err = readFile(err_);
    fs::remove(out_);
    fs::remove(err_);
    return result;
}

#endif

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& folder)
{
    return StartedProgram(program, args, folder).finish();
}

}  // namespace kelta_testing
