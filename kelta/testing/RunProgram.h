// Runs a program as a child process with its output streams sent to files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "ScopedHandle.h"
#endif

namespace kelta_testing {

struct ProgramResult {
    long long code = -1;  // the exit code; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// args are UTF-8; the two streams pass through files in folder, removed afterwards.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& folder);

#ifdef _WIN32

// A child started with its output streams sent to files, for tests that act on
// it while it runs.
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& folder);
    ~StartedProgram();  // ends a child that still runs
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool exited() const;
    // Waits up to a minute for the exit, then reads and removes the output files.
    ProgramResult finish();

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    ScopedHandle process_;
};

// The path of a program in the folder of the running test program (UTF-8).
std::string besideThisProgram(const std::string& name);

// One command line from UTF-8 words, quoted so that the C runtime reads them back unchanged.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args);
#endif

}  // namespace kelta_testing
