// Interrupting a run: Ctrl+C, SIGINT and SIGTERM (on Windows also Ctrl+Break and
// closing the console). The run's thread may sit in a call that does not return
// (opening a pipe that nobody reads, writing to one), so the interrupt is never
// left to it: a thread of its own (POSIX: the only one that takes the two signals;
// Windows: the console handler's) removes what the run made and then ends the
// process the way the interrupt would have ended it.
//
// What the run made is what it handed over for removal: the working directory and
// the unfinished output. The run makes, opens and removes names there, and hands
// them over, only while it holds the removal lock; the clean-up takes that lock and
// keeps it, so it sees every name made so far and nothing is made after it.
#pragma once

#include <filesystem>

namespace kelt::analytics {

// Sets the interrupt handling up for the rest of the process's life: once, first
// thing in main, while no other thread exists. Signals that the process was
// started with ignored stay ignored.
void installInterruptHandling();

// Holds the removal lock for its scope.
class RemovalLock {
public:
    RemovalLock();
    ~RemovalLock();
    RemovalLock(const RemovalLock&) = delete;
    RemovalLock& operator=(const RemovalLock&) = delete;
};

// With the removal lock held: a file or a tree that an interrupt removes, and
// the end of that (once the run has removed or kept it itself).
void removeOnInterrupt(const std::filesystem::path& path);
void forgetOnInterrupt(const std::filesystem::path& path);

// Returns at once unless an interrupt has come; then waits for it to end the
// process, so that the run's own outcome never takes the interrupt's place.
void yieldToInterrupt();

#ifdef _WIN32
// The console handler itself, for tests: for Ctrl+C, Ctrl+Break and close it
// removes what was handed over and ends the process. It waits at most waitMs for
// the removal lock, and otherwise returns false: the system's default handling
// then ends the process.
int handleConsoleEvent(unsigned long type, unsigned long waitMs);
#endif

}  // namespace kelt::analytics
