#include "Interrupt.h"

#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kelt::analytics {

#ifdef _WIN32

namespace {

// The system ends the process a few seconds after a close event whatever the
// handler does; Ctrl+C waits as long, then falls back to the default handler.
constexpr DWORD kCleanupWaitMs = 5000;

volatile LONG g_requested = 0;

BOOL WINAPI onConsoleEvent(DWORD type)
{
    return handleConsoleEvent(type, kCleanupWaitMs);
}

}  // namespace

int handleConsoleEvent(unsigned long type, unsigned long waitMs)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    InterlockedExchange(&g_requested, 1);
    // Returning ends the process (close) or hands over to the default handler;
    // endInterrupted ends it from the main thread first when the clean-up is quick.
    Sleep(waitMs);
    return FALSE;
}

InterruptHandlers::InterruptHandlers() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

InterruptHandlers::~InterruptHandlers() { SetConsoleCtrlHandler(onConsoleEvent, FALSE); }

bool interruptRequested() { return InterlockedCompareExchange(&g_requested, 0, 0) != 0; }

void endInterrupted() { ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

#else

namespace {

volatile std::sig_atomic_t g_signal = 0;

struct sigaction g_previousInt;
struct sigaction g_previousTerm;

extern "C" void onSignal(int number) { g_signal = number; }

void install(int number, struct sigaction& previous)
{
    sigaction(number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked call returns and the run unwinds. The handler resets
    // itself, so a second signal ends the process at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(number, &action, nullptr);
}

}  // namespace

InterruptHandlers::InterruptHandlers()
{
    install(SIGINT, g_previousInt);
    install(SIGTERM, g_previousTerm);
}

InterruptHandlers::~InterruptHandlers()
{
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
}

bool interruptRequested() { return g_signal != 0; }

void endInterrupted()
{
    const int number = g_signal != 0 ? static_cast<int>(g_signal) : SIGINT;
    std::signal(number, SIG_DFL);
    std::raise(number);
    _exit(128 + number);
}

#endif

void throwIfInterrupted()
{
    if (interruptRequested()) throw Interrupted();
}

}  // namespace kelt::analytics
