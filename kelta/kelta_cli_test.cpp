// Runs the built kelta program as a process: its real command line, streams and exit codes.
#include "testing/RunProgram.h"
#include "testing/ZipFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#ifdef _WIN32
#include <boost/nowide/convert.hpp>
#endif

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace kelta_testing;

namespace {

#ifdef _WIN32
const std::string kExe = besideThisProgram(KELTA_EXE);
#else
const std::string kExe = KELTA_EXE;
#endif

class KeltaCliTest : public ::testing::Test {
protected:
    ProgramResult run(const std::vector<std::string>& args) { return runProgram(kExe, args, scratch_.root()); }

    std::string archive(const std::vector<ZipEntry>& entries, const std::string& name = "archive.zip")
    {
        const fs::path file = scratch_.root() / fs::u8path(name);
        writeZip(file, entries);
        return file.u8string();
    }

    std::string path(const std::string& name) const { return (scratch_.root() / fs::u8path(name)).u8string(); }

    Scratch scratch_;
};

TEST_F(KeltaCliTest, UsageAndVersion)
{
    const ProgramResult usage = run({});
    EXPECT_EQ(usage.code, 0);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "commands:\n\n    get        get entry\n    version    print version\n");

    const ProgramResult version = run({"version", "extra", "words"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "kelta v1.0.0\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(KeltaCliTest, BadCommandLines)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"Get", "a", "b", "c"}, "unknown command"},
        {{"VERSION"}, "unknown command"},
        {{""}, "unknown command"},
        {{"get"}, "file not specified"},
        {{"get", "entry", "archive.zip"}, "file not specified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " / " + std::to_string(c.args.size()));
        const ProgramResult result = run(c.args);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, kExe + ": " + c.message + "\n");
        EXPECT_TRUE(scratch_.leftovers().empty());
    }
}

TEST_F(KeltaCliTest, GetResolvesThroughDataMap)
{
    std::mt19937 random(7);
    std::string big(100000, '\0');  // many 8192-byte chunks, and not a multiple of one
    for (char& c : big) c = static_cast<char>(random());
    const nlohmann::json manifest = {{"dataMap", {{"Result", "data/result.bin"}, {"Empty", "data/empty.bin"}}}};
    const std::string zip = archive({{"manifest.json", manifest.dump()},
                                     {"data/result.bin", big},
                                     {"data/empty.bin", ""},
                                     {"data/plain.txt", "plain"}});

    const std::string output = path("out.bin");
    writeFile(output, std::string(200000, 'x'));  // an existing output is truncated
    const ProgramResult result = run({"get", "Result", zip, output, "ignored"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(readFile(output) == big);

    EXPECT_EQ(run({"get", "Empty", zip, output}).code, 0);
    EXPECT_EQ(readFile(output), "");

    EXPECT_EQ(run({"get", "data/plain.txt", zip, output}).code, 0);
    EXPECT_EQ(readFile(output), "plain");
    EXPECT_TRUE(scratch_.leftovers().empty());
}

TEST_F(KeltaCliTest, GetWithoutManifest)
{
    const std::string zip = archive({{"dir/sub/x.txt", "x"}});
    const std::string output = path("out.txt");
    EXPECT_EQ(run({"get", "dir/sub/x.txt", zip, output}).code, 0);
    EXPECT_EQ(readFile(output), "x");
    EXPECT_EQ(run({"get", "dir\\sub\\x.txt", zip, output}).code, 0);
    EXPECT_EQ(readFile(output), "x");
}

TEST_F(KeltaCliTest, FailuresReportAndCreateNoOutput)
{
    const std::string payload(20000, 'q');
    const std::string good = archive({{"manifest.json", R"({"dataMap": {"Gone": "none.bin"}})"}, {"a.txt", "a"}});
    const std::string corrupt = archive({{"bad.bin", payload, true}}, "corrupt.zip");
    corruptPayload(corrupt, payload);
    const std::string damaged = path("damaged.zip");
    writeFile(damaged, "PK\x03\x04 not really");
    const std::string badManifest = archive({{"manifest.json", "{oops"}, {"a.txt", "a"}}, "manifest.zip");

    struct Case {
        std::vector<std::string> args;
        std::string message;  // empty: only the exit code and the missing output are checked
    };
    const std::string output = path("out.bin");
    const Case cases[] = {
        {{"get", "missing.txt", good, output}, "failed to read data"},
        {{"get", "Gone", good, output}, "failed to read data"},
        {{"get", "a.txt", path("absent.zip"), output}, "failed to open archive"},
        {{"get", "a.txt", damaged, output}, "failed to open archive"},
        {{"get", "bad.bin", corrupt, output}, "failed to read archive entry"},
        {{"get", "a.txt", badManifest, output}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " from " + c.args[2]);
        const ProgramResult result = run(c.args);
        EXPECT_EQ(result.code, 1);
        if (!c.message.empty()) {
            EXPECT_EQ(result.err, kExe + ": " + c.message + "\n");
        }
        EXPECT_EQ(result.err.rfind(kExe + ": ", 0), 0u) << result.err;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(scratch_.leftovers().empty());
    }
}

TEST_F(KeltaCliTest, UnwritableOutputIsAFailure)
{
    // A large entry fails while writing, a small one only when the buffered bytes go out at close.
    const std::string zip = archive({{"a.txt", std::string(50000, 'a')}, {"small.txt", "small"}});
    fs::create_directory(path("folder"));
    std::vector<std::string> outputs = {path("folder"), path("missing/out.txt")};
#ifndef _WIN32
    if (fs::exists("/dev/full")) outputs.push_back("/dev/full");  // opens, then every write fails
    if (geteuid() != 0) {
        fs::create_directory(path("readonly"));
        fs::permissions(path("readonly"), fs::perms::owner_read | fs::perms::owner_exec);
        outputs.push_back(path("readonly/out.txt"));
    }
#endif
    for (const std::string& output : outputs) {
        for (const char* entry : {"a.txt", "small.txt"}) {
            SCOPED_TRACE(output + " <- " + entry);
            const ProgramResult result = run({"get", entry, zip, output});
            EXPECT_EQ(result.code, 1);
            EXPECT_EQ(result.err, kExe + ": failed to write data\n");
            EXPECT_TRUE(scratch_.leftovers().empty());
        }
    }
    EXPECT_TRUE(fs::is_directory(path("folder")));
    EXPECT_FALSE(fs::exists(path("missing")));
    std::error_code ignored;
    fs::permissions(path("readonly"), fs::perms::owner_all, ignored);
}

TEST_F(KeltaCliTest, HostileNamesLeaveNothingOutside)
{
    writeFile(path("secret.txt"), "secret");
    const std::string absolute = path("abs-escape.txt");
    const nlohmann::json manifest = {
        {"dataMap", {{"Up", "../secret.txt"}, {"Back", "..\\..\\secret.txt"}, {"Abs", path("secret.txt")}}}};
    const std::string zip = archive({{"manifest.json", manifest.dump()},
                                     {"../escape.txt", "escaped"},
                                     {"a\\..\\..\\escape2.txt", "escaped"},
                                     {absolute, "escaped"},
                                     {"good.txt", "good"}});
    const std::vector<std::string> before = listTree(scratch_.root());

    for (const char* name : {"Up", "Back", "Abs", "../secret.txt", "../escape.txt"}) {
        SCOPED_TRACE(name);
        const ProgramResult result = run({"get", name, zip, path("out.txt")});
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, kExe + ": failed to read data\n");
        EXPECT_EQ(listTree(scratch_.root()), before);
    }
    EXPECT_EQ(run({"get", "good.txt", zip, path("out.txt")}).code, 0);
    EXPECT_EQ(readFile(path("out.txt")), "good");
    EXPECT_FALSE(fs::exists(path("escape.txt")));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_TRUE(scratch_.leftovers().empty());
}

#ifndef _WIN32
// Waits for the child, up to about 20 s; its raw wait status, or -1 when it is still running.
int waitFor(pid_t child)
{
    for (int i = 0; i < 2000; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return status;
        usleep(10000);
    }
    return -1;
}

TEST_F(KeltaCliTest, InterruptedRunRemovesWhatItMade)
{
    // A pipe as the output blocks the run in its open until the signal arrives,
    // after the whole archive has been unpacked.
    const std::string zip = archive({{"a.txt", std::string(300000, 'a')}, {"dir/b.txt", "b"}});
    const std::string fifo = path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(kExe.c_str(), kExe.c_str(), "get", "a.txt", zip.c_str(), fifo.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The working directory exists only once the handlers are in place.
        for (int i = 0; i < 2000 && scratch_.leftovers().size() < 4; ++i) usleep(10000);
        EXPECT_EQ(scratch_.leftovers().size(), 4u);  // the folder, a.txt, dir and dir/b.txt
        kill(child, signal);
        const int status = waitFor(child);
        if (status == -1) kill(child, SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(scratch_.leftovers().empty());
    }
    fs::remove(fifo);

    // Without the signal the same run finishes, and only the output is left beside it.
    const ProgramResult result = run({"get", "dir/b.txt", zip, path("out.txt")});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(listTree(scratch_.root()), (std::vector<std::string>{"archive.zip", "out.txt", "tmp"}));
}
#endif

#ifdef _WIN32
// Bytes read from an overlapped pipe, within a minute; -1 when the pipe ended or failed.
long long readPipe(HANDLE pipe, std::vector<char>& buffer, DWORD size)
{
    const ScopedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED reading = {};
    reading.hEvent = done.get();
    DWORD got = 0;
    if (!ReadFile(pipe, buffer.data(), size, nullptr, &reading) && GetLastError() != ERROR_IO_PENDING) return -1;
    if (WaitForSingleObject(done.get(), 60000) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &reading);
        GetOverlappedResult(pipe, &reading, &got, TRUE);
        return -1;
    }
    if (!GetOverlappedResult(pipe, &reading, &got, FALSE)) return -1;
    return got;
}

// The Ctrl+C this test sends to its console reaches the test too: it passes it by.
BOOL WINAPI passCtrlC(DWORD type) { return type == CTRL_C_EVENT; }

// A console of the test's own, which the programs it starts share. Under Wine a
// process started without one can make its own after letting go of what it was given.
bool ownConsole()
{
    if (GetConsoleWindow()) return true;
    FreeConsole();
    if (!AllocConsole()) return false;
    SetConsoleCtrlHandler(passCtrlC, TRUE);
    return true;
}

TEST_F(KeltaCliTest, ConsoleGetsTextAsUtf16)
{
    // A program name beyond any code page shows that the arguments come from the
    // wide command line and the console is written as UTF-16, not as bytes.
    ASSERT_TRUE(ownConsole());
    const std::string name = "k\xC3\xABlta \xCF\x80\xE6\x9E\x90.exe";
    const fs::path copy = scratch_.root() / fs::u8path(name);
    fs::copy_file(fs::u8path(kExe), copy);
    const std::string expected = copy.u8string() + ": unknown command";

    const ProgramResult toFile = runProgram(copy.u8string(), {"x"}, scratch_.root());
    EXPECT_EQ(toFile.code, 1);
    EXPECT_EQ(toFile.err, expected + "\n");

    const ScopedHandle screen(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(screen);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen.get(), &before));
    std::wstring line = commandLine(copy.u8string(), {"x"});
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(copy.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started));
    const ScopedHandle thread(started.hThread);
    const ScopedHandle process(started.hProcess);
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    const std::wstring wide = boost::nowide::widen(expected);
    std::wstring shown(wide.size(), L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen.get(), shown.data(), static_cast<DWORD>(shown.size()),
                                            before.dwCursorPosition, &read));
    EXPECT_EQ(shown, wide);
}

TEST_F(KeltaCliTest, CtrlCRemovesWhatItMade)
{
    // Control events travel only between processes that share a console.
    ASSERT_TRUE(ownConsole());

    // A pipe as the output blocks the run in its copy loop, after the whole
    // archive has been unpacked, for as long as the test does not read. The
    // entry is far more than the test reads before the run notices the request.
    const std::size_t entrySize = std::size_t(16) << 20;
    const std::string zip = archive({{"big.bin", std::string(entrySize, '\0')}, {"dir/b.txt", "b"}});
    const std::wstring pipeName = L"\\\\.\\pipe\\kelta-test-" + std::to_wstring(GetCurrentProcessId());
    // kelta opens the pipe twice: once to see what it is, then to write.
    ScopedHandle instances[2];
    ScopedHandle connected[2];
    OVERLAPPED connecting[2] = {};
    for (int i = 0; i < 2; ++i) {
        instances[i].reset(CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                            PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
        ASSERT_TRUE(instances[i]);
        connected[i].reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        connecting[i].hEvent = connected[i].get();
        ConnectNamedPipe(instances[i].get(), &connecting[i]);
    }
    StartedProgram kelta(kExe, {"get", "big.bin", zip, boost::nowide::narrow(pipeName)}, scratch_.root());

    // The writing end is the instance whose first read gives bytes.
    HANDLE pipe = nullptr;
    std::vector<char> buffer(65536);
    std::uint64_t received = 0;
    for (int i = 0; i < 2 && !pipe; ++i) {
        ASSERT_EQ(WaitForSingleObject(connected[i].get(), 60000), WAIT_OBJECT_0);
        if (readPipe(instances[i].get(), buffer, 1) == 1) {
            pipe = instances[i].get();
            received = 1;
        }
    }
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(scratch_.leftovers().size(), 4u);  // the folder, big.bin, dir and dir/b.txt

    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // Read on until the run ends: it notices the request at its next chunk.
    for (long long got = 0; !kelta.exited() && (got = readPipe(pipe, buffer, 65536)) >= 0;) received += got;
    const ProgramResult result = kelta.finish();
    EXPECT_EQ(static_cast<DWORD>(result.code), static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << result.err;
    EXPECT_LT(received, entrySize);
    EXPECT_TRUE(scratch_.leftovers().empty());
}
#endif

TEST_F(KeltaCliTest, NonAsciiEntryArchiveAndOutput)
{
    const std::string entry = "\xE8\xA7\xA3\xE6\x9E\x90/r\xC3\xA9sultat.bin";  // CJK folder, accented file
    const nlohmann::json manifest = {{"dataMap", {{"\xE7\xB5\x90\xE6\x9E\x9C", entry}}}};
    fs::create_directory(scratch_.root() / fs::u8path("\xC3\x9C" "bergabe"));
    const std::string zip =
        archive({{"manifest.json", manifest.dump()}, {entry, "donn\xC3\xA9" "es"}}, "\xC3\x9C" "bergabe/\xE2\x82\xAC.zip");
    const std::string output = path("\xC3\x9C" "bergabe/\xCF\x80 out.bin");

    for (const std::string& name : {std::string("\xE7\xB5\x90\xE6\x9E\x9C"), entry}) {
        const ProgramResult result = run({"get", name, zip, output});
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(readFile(fs::u8path(output)), "donn\xC3\xA9" "es");
    }
    const ProgramResult missing = run({"get", "\xC3\xB8", zip, output});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(scratch_.leftovers().empty());
}

}  // namespace
