// Interrupting a run: Ctrl+C, SIGINT and SIGTERM (on Windows Ctrl+C, Ctrl+Break
// and closing the console) only raise a request that the long loops poll, so the
// run ends through its normal clean-up: the working directory and an unfinished
// output are removed before the process ends.
#pragma once

#include <exception>

namespace kelt::analytics {

class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

// Installs the handlers for its lifetime; one at a time. Signals that the process
// was started with ignored stay ignored.
class InterruptHandlers {
public:
    InterruptHandlers();
    ~InterruptHandlers();
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;
};

bool interruptRequested();

// Raises Interrupted once an interrupt was requested.
void throwIfInterrupted();

// After the clean-up: ends the process as the interrupt would have ended it
// (the signal again with its default action; on Windows the Ctrl+C exit status).
[[noreturn]] void endInterrupted();

#ifdef _WIN32
// The console handler itself, for tests: it marks the request and then keeps the
// process alive until the clean-up ends it, for at most waitMs.
int handleConsoleEvent(unsigned long type, unsigned long waitMs);
#endif

}  // namespace kelt::analytics
