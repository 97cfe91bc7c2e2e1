// The interrupt's clean-up, each case in a fresh process: the handling lasts for
// the process's life and ends it. The program itself is interrupted at many
// moments in kelta_cli_test.
#include "Interrupt.h"
#include "OutputFile.h"
#include "Utf8Io.h"
#include "testing/ZipFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace kelt::analytics;
using kelta_testing::listTree;
using kelta_testing::writeFile;

namespace {

// On Windows a death test's child runs the test body again up to the statement
// and must find the same paths: there the folder is fixed (the build's Wine
// prefix has a temporary folder of its own). Elsewhere each run has its own.
fs::path testRoot()
{
#ifdef _WIN32
    return fs::temp_directory_path() / "kelta-interrupt-test";
#else
    return fs::temp_directory_path() / ("kelta-interrupt-test-" + std::to_string(std::random_device()()));
#endif
}

class InterruptTest : public ::testing::Test {
protected:
    InterruptTest() : root_(testRoot())
    {
        fs::remove_all(root_);
        fs::create_directories(work_ / "sub");
        writeFile(work_ / "sub" / "closed.bin", "closed");
        writeFile(kept_, "kept");
    }
    ~InterruptTest() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // In the child: the working folder and the output handed over, files open in
    // both, as in a run that the interrupt reaches while it writes. They stay
    // open: the process ends with them.
    void handOver()
    {
        {
            const RemovalLock lock;
            removeOnInterrupt(work_);
            removeOnInterrupt(kept_);
            forgetOnInterrupt(kept_);
        }
        output_ = new OutputFile((root_ / "out.bin").u8string());
        output_->write("o", 1);
        writing_ = openFile(work_ / "sub" / "writing.bin", "wb");
        reading_ = openFile(work_ / "sub" / "closed.bin", "rb");
        if (!writing_ || !reading_ || std::fputs("w", writing_) < 0 || std::fflush(writing_) != 0) std::abort();
    }

    const fs::path root_;
    const fs::path work_ = root_ / "work";
    const fs::path kept_ = root_ / "kept.bin";
    OutputFile* output_ = nullptr;
    std::FILE* writing_ = nullptr;
    std::FILE* reading_ = nullptr;
};

#ifndef _WIN32

// The run's thread in a call that never returns.
[[noreturn]] void block()
{
    for (;;) pause();
}

// Per signal: SIGINT, SIGTERM.
class InterruptBySignal : public InterruptTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptBySignal, RemovesWhatWasHandedOverAndEndsByIt)
{
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            installInterruptHandling();
            handOver();
            kill(getpid(), signal);
            block();
        },
        ::testing::KilledBySignal(signal), "");
    // Only what was never handed over, or taken back, stays.
    EXPECT_EQ(listTree(root_), (std::vector<std::string>{"kept.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptBySignal, ::testing::Values(SIGINT, SIGTERM));

TEST_F(InterruptTest, SecondSignalEndsAtOnceWhileTheRunHoldsTheLock)
{
    EXPECT_EXIT(
        {
            installInterruptHandling();
            handOver();
            const RemovalLock lock;
            kill(getpid(), SIGINT);
            kill(getpid(), SIGTERM);
            block();
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(InterruptTest, SignalIgnoredFromTheStartStaysIgnored)
{
    // Had SIGINT been taken, it would have ended the process before SIGTERM.
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_IGN);
            installInterruptHandling();
            handOver();
            kill(getpid(), SIGINT);
            kill(getpid(), SIGTERM);
            block();
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(listTree(root_), (std::vector<std::string>{"kept.bin"}));
}

#else

const int kControlCExit = static_cast<int>(STATUS_CONTROL_C_EXIT);

// Per console event: Ctrl+C, Ctrl+Break, close. Wine sends neither Ctrl+Break
// nor the close of a console, so the handler is called directly; one death test
// per test, since the child of one runs the test body again.
class InterruptByConsoleEvent : public InterruptTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(InterruptByConsoleEvent, RemovesWhatWasHandedOverAndEndsTheProcess)
{
    // Files still open in the working folder do not keep it.
    EXPECT_EXIT(
        {
            installInterruptHandling();
            handOver();
            handleConsoleEvent(GetParam(), 5000);
            std::exit(1);
        },
        ::testing::ExitedWithCode(kControlCExit), "");
    // What was moved aside and deleted goes once the process has closed its handles.
    std::vector<std::string> left;
    for (int i = 0; i < 2000 && (left = listTree(root_)).size() != 1; ++i) Sleep(10);
    EXPECT_EQ(left, (std::vector<std::string>{"kept.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Events, InterruptByConsoleEvent,
                         ::testing::Values(CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT));

TEST_F(InterruptTest, OtherConsoleEventsAreLeftToOtherHandlers)
{
    EXPECT_FALSE(handleConsoleEvent(CTRL_LOGOFF_EVENT, 0));
    EXPECT_FALSE(handleConsoleEvent(CTRL_SHUTDOWN_EVENT, 0));
    yieldToInterrupt();  // no interrupt: returns at once
    EXPECT_EQ(listTree(root_).size(), 4u);
}

TEST_F(InterruptTest, RunHoldingTheLockPastTheWaitLeavesTheEndToTheSystem)
{
    // The handler then returns false, and the system's default handling ends the process.
    EXPECT_EXIT(
        {
            handOver();
            std::atomic<bool> held{false};
            std::thread run([&] {
                const RemovalLock lock;
                held = true;
                Sleep(INFINITE);
            });
            run.detach();
            while (!held) Sleep(1);
            const auto start = std::chrono::steady_clock::now();
            const int handled = handleConsoleEvent(CTRL_C_EVENT, 200);
            const bool waited = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(150);
            std::_Exit(!handled && waited ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_TRUE(fs::exists(work_ / "sub" / "closed.bin"));
}

#endif

}  // namespace
