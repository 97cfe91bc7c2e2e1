/*
 * Tests the pure helpers directly: path building, format building and level-text parsing. It then
 * runs the peer executable with the log environment set, checking where its trace lines go and
 * what they contain. The last test checks at compile time that the exit guard cannot throw. It
 * also checks at run time that, with logging off, traced processor calls perform no heap
 * allocation. The environment must be set before each peer starts, because the logger reads it
 * only once, when it is first created.
 */
#include "CoreTestSupport.h"
#include "CountingAllocator.h"
#include "KPCCommandProcessor.h"
#include "KPCLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// Environment for one peer run; the logger reads it once per process.
struct EnvScope
{
    // A null value removes the variable, so EnvScope(nullptr, L"6") guarantees the peer sees no
    // directory.
    EnvScope(const wchar_t* dir, const wchar_t* level)
    {
        SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_DIR", dir);
        SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_LEVEL", level);
    }
    // Removes both variables so the tests that follow start from an unset environment.
    ~EnvScope()
    {
        SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_DIR", nullptr);
        SetEnvironmentVariableW(L"KPC_CMDPROC_LOG_LEVEL", nullptr);
    }
};

std::wstring MakeTempDir()
{
    wchar_t tmp[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // Passing 0 for the unique number makes GetTempFileNameW create an empty file with a fresh
    // name. That file is then deleted and replaced by a directory with the same name.
    GetTempFileNameW(tmp, L"kl", 0, name);
    DeleteFileW(name);
    CreateDirectoryW(name, nullptr);
    return name;
}

std::vector<std::wstring> LogFiles(const std::wstring& dir)
{
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW fd;
    // Collects bare file names matching *.log, without the directory part.
    HANDLE h = FindFirstFileW((dir + L"\\*.log").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return files;
    do
        files.push_back(fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return files;
}

std::string FileText(const std::wstring& path)
{
    // Sharing for write lets the file open even while another handle is still writing to it. A
    // failed open returns "<missing>", which no expected text equals.
    const ScopedHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    if (!h)
        return "<missing>";
    return ReadAll(h.get());
}

void RemoveDir(const std::wstring& dir)
{
    // Deletes only *.log files, so RemoveDirectoryW fails if anything else was left behind.
    for (const auto& f : LogFiles(dir))
        DeleteFileW((dir + L"\\" + f).c_str());
    RemoveDirectoryW(dir.c_str());
}

// The messages of the peer's "log" run, in order.
const char* const kExpectedLines[] = {
    "[0x1234abcd] SendCommandSync(LoadModel, 0x0, 7)",
    "[0x1234abcd] SendCommandSync => 3",
    "[0x0] Disconnect(void)",
    "[0x0] Disconnect(trace::m_bFlag, true)",
    "[0x0] Disconnect => trace",
    "[0x0] Disconnect => void",
    "[0x1234abcd] Initialize(null_ptr, ZelkViewer)",
    "[0x1234abcd] OnReceiveCommand(LoadModel, 0x1234abcd)",
    "[0x1234abcd] OnReceiveCommand => -9999",
    "[0x1234abcd] IsConnected(void)",
};

void ExpectTraceLines(const std::string& text)
{
    size_t from = 0;
    for (const char* line : kExpectedLines) {
        // Matches a whole line: the logger-and-level prefix, the message and CRLF. Anything before
        // the prefix on the same line is allowed, and so are other lines in between. Each search
        // starts at the previous match, so the expected lines must appear in order.
        const size_t at = text.find(std::string("[kpccmdproc] [trace] ") + line + "\r\n", from);
        ASSERT_NE(std::string::npos, at) << "missing or out of order: " << line << "\nin:\n" << text;
        from = at;
    }
}

} // namespace

TEST(KPCLogFormat, FilePathAndArgumentFormat)
{
    EXPECT_EQ(L"D:\\logs\\app.exe_4242_17.log", MakeKpcLogFilePath(L"D:\\logs", L"app.exe", 4242, 17));
    // Shows that a trailing backslash on the directory is kept, giving a doubled separator.
    EXPECT_EQ(L"D:\\logs\\\\a_1_2.log", MakeKpcLogFilePath(L"D:\\logs\\", L"a", 1, 2));
    EXPECT_EQ("({})", MakeArgsFormat(1));
    EXPECT_EQ("({}, {})", MakeArgsFormat(2));
    EXPECT_EQ("({}, {}, {}, {})", MakeArgsFormat(4));
}

TEST(KPCLogFormat, LevelText)
{
    const struct
    {
        const char* text;
        int level;
    } rows[] = {{"", 0},   {"1", 1},  {"5", 5},   {"6", 6},  {" 6", 6}, {"6 ", 6}, {"6abc", 6}, {"+6", 6},
                {"0", 0},  {"7", 0},  {"-1", 0},  {"abc", 0}, {"99999999999", 0}};
    for (const auto& r : rows)
        EXPECT_EQ(r.level, KpcLogLevelFromText(r.text)) << "'" << r.text << "'";
}

// Sets a directory but no level: the file sink is still created, so exactly one empty file is
// expected.
TEST(KPCLogProcess, OffByDefaultButTheFileIsCreated)
{
    const std::wstring dir = MakeTempDir();
    {
        EnvScope env(dir.c_str(), nullptr);
        const PeerRun r = RunPeer(L"kpc_core_peer.exe", L"log");
        EXPECT_EQ(0u, r.exitCode);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
    }
    const auto files = LogFiles(dir);
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ("", FileText(dir + L"\\" + files[0]));
    RemoveDir(dir);
}

TEST(KPCLogProcess, TraceGoesToTheErrorStreamWithoutADirectory)
{
    // Level 6 is trace, and with no directory the lines go to the peer's error stream.
    EnvScope env(nullptr, L"6");
    const PeerRun r = RunPeer(L"kpc_core_peer.exe", L"log");
    EXPECT_EQ("", r.out);
    ExpectTraceLines(r.err);
}

TEST(KPCLogProcess, DebugLevelWritesNoTraceLines)
{
    // Level 5 is debug; every traced line is at trace level, below the threshold, so nothing is
    // written.
    EnvScope env(nullptr, L"5");
    const PeerRun r = RunPeer(L"kpc_core_peer.exe", L"log");
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
}

TEST(KPCLogProcess, FileNamedAfterExecutableProcessAndThread)
{
    const std::wstring dir = MakeTempDir();
    {
        EnvScope env(dir.c_str(), L"6");
        EXPECT_EQ(0u, RunPeer(L"kpc_core_peer.exe", L"log").exitCode);
        EXPECT_EQ(0u, RunPeer(L"kpc_core_peer.exe", L"log").exitCode);
    }
    const auto files = LogFiles(dir);
    ASSERT_EQ(2u, files.size()) << "each process writes its own file";
    for (const auto& f : files) {
        unsigned pid = 0, tid = 0;
        wchar_t tail[16] = {};
        // Checks that the name reads exe_pid_thread followed by a tail, and that this tail is
        // exactly ".log".
        ASSERT_EQ(3, swscanf(f.c_str(), L"kpc_core_peer.exe_%u_%u%15ls", &pid, &tid, tail)) << f.c_str();
        EXPECT_STREQ(L".log", tail);
        ExpectTraceLines(FileText(dir + L"\\" + f));
    }
    RemoveDir(dir);
}

// A traced operation with logging off costs no heap at all, and the exit guard
// cannot throw (it also runs inside the processor's destructor).
TEST(KPCLogCost, TracedCallsAllocateNothingWithLoggingOff)
{
    static_assert(std::is_nothrow_constructible<KPCLogExitGuard, HWND, const char*, const int&>::value, "");
    static_assert(std::is_nothrow_constructible<KPCLogExitGuard, HWND, const char*, const char*>::value, "");
    static_assert(std::is_nothrow_destructible<KPCLogExitGuard>::value, "");

    // A derived type with GetMethodVersion overridden gives the test a processor it can construct.
    struct Processor : KPCCommandProcessor
    {
        int32_t GetMethodVersion() override { return 100; }
    } processor;
    ASSERT_TRUE(processor.Initialize(L"LogCostSelf", L"LogCostPeer"));
    processor.IsConnected();   // the logger itself is made on first use
    // Counts allocations from here, after the warm-up call, and requires 1000 more traced calls to
    // add none.
    const long before = g_allocations;
    for (int i = 0; i < 1000; ++i)
        processor.IsConnected();
    EXPECT_EQ(before, g_allocations.load());
}
