#include "Interrupt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kelt::analytics {
namespace {

struct Removals {
    std::timed_mutex lock;
    std::vector<fs::path> paths;
};

// Never destroyed: an interrupt may come while the process exits.
Removals& removals()
{
    static Removals* const state = new Removals;
    return *state;
}

std::atomic<bool> g_interrupted{false};

#ifdef _WIN32

// The system ends the process a few seconds after a close event whatever the
// handler does; Ctrl+C waits as long, then falls back to the default handler.
constexpr DWORD kCleanupWaitMs = 5000;

// A file that this process still holds open (always with FILE_SHARE_DELETE)
// keeps its name until its last handle closes, and with it its folder. So each
// file of a tree is moved out beside the tree first and deleted there: the
// system drops it once the process has ended.
void removePath(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(path, error))) {
        DeleteFileW(path.c_str());
        return;
    }
    std::vector<fs::path> files;
    std::vector<fs::path> folders{path};
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        (it->is_directory(ignored) && !it->is_symlink(ignored) ? folders : files).push_back(it->path());
    }
    int moved = 0;
    for (const fs::path& file : files) {
        const fs::path aside = path.parent_path() / (path.filename().native() + L"-" + std::to_wstring(++moved));
        if (MoveFileExW(file.c_str(), aside.c_str(), 0)) {
            DeleteFileW(aside.c_str());
        } else {
            DeleteFileW(file.c_str());
        }
    }
    // Inner folders come after their parents in the walk.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) RemoveDirectoryW(folder->c_str());
}

BOOL WINAPI onConsoleEvent(DWORD type) { return handleConsoleEvent(type, kCleanupWaitMs); }

#else

void removePath(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Ends the process by the signal, with its default action.
[[noreturn]] void endBy(int number)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);
}

void takeInterrupts(sigset_t signals)
{
    int number = 0;
    while (sigwait(&signals, &number) != 0) {
    }
    g_interrupted = true;
    // The run holds the lock only while it makes or removes a name; a second
    // signal in the meantime ends the process at once.
    const timespec pause{0, 10 * 1000 * 1000};
    while (!removals().lock.try_lock()) {
        const int again = sigtimedwait(&signals, nullptr, &pause);
        if (again > 0) endBy(again);
    }
    for (const fs::path& path : removals().paths) removePath(path);
    endBy(number);
}

#endif

}  // namespace

RemovalLock::RemovalLock() { removals().lock.lock(); }

RemovalLock::~RemovalLock() { removals().lock.unlock(); }

void removeOnInterrupt(const fs::path& path) { removals().paths.push_back(path); }

void forgetOnInterrupt(const fs::path& path)
{
    std::vector<fs::path>& paths = removals().paths;
    const auto found = std::find(paths.begin(), paths.end(), path);
    if (found != paths.end()) paths.erase(found);
}

#ifdef _WIN32

int handleConsoleEvent(unsigned long type, unsigned long waitMs)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    g_interrupted = true;
    if (!removals().lock.try_lock_for(std::chrono::milliseconds(waitMs))) return FALSE;
    for (const fs::path& path : removals().paths) removePath(path);
    // Not ExitProcess: its clean-up would run into locks of the C runtime that the
    // run's thread may hold; ended at once, the process closes every handle.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

void installInterruptHandling() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

void yieldToInterrupt()
{
    if (!g_interrupted) return;
    for (;;) Sleep(INFINITE);
}

#else

void installInterruptHandling()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        if (current.sa_handler != SIG_IGN) sigaddset(&signals, number);
    }
    if (sigismember(&signals, SIGINT) != 1 && sigismember(&signals, SIGTERM) != 1) return;
    // Blocked here and so in every thread started from here: only the waiting thread takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread(takeInterrupts, signals).detach();
    } catch (const std::system_error&) {
        // Without that thread the signals keep their default action.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

void yieldToInterrupt()
{
    if (!g_interrupted) return;
    for (;;) pause();
}

#endif

}  // namespace kelt::analytics
