// Runs a program as a child process with its output streams sent to files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "ScopedHandle.h"
#else
#include <sys/types.h>
#endif

namespace kelta_testing {

struct ProgramResult {
    long long code = -1;  // the exit code; -1 when it did not exit by itself
    int signal = 0;       // the signal that ended it (POSIX); 0 when none did
    std::string out;
    std::string err;
};

// args are UTF-8; the two streams pass through files in folder, removed afterwards.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& folder);

// A child started with its output streams sent to files, for tests that act on
// it while it runs.
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& folder);
    ~StartedProgram();  // ends a child that still runs
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool exited();
    // Waits up to ms milliseconds for the exit; whether it came.
    bool waitExit(unsigned ms);
    // Waits up to waitMs for the exit (then ends the child), reads and removes the output files.
    ProgramResult finish(unsigned waitMs = 60000);

#ifndef _WIN32
    pid_t pid() const { return pid_; }
#endif

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
#ifdef _WIN32
    ScopedHandle process_;
#else
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
#endif
};

#ifdef _WIN32
// The path of a program in the folder of the running test program (UTF-8).
std::string besideThisProgram(const std::string& name);

// One command line from UTF-8 words, quoted so that the C runtime reads them back unchanged.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args);
#endif

}  // namespace kelta_testing
