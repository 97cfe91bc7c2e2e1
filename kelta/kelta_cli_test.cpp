// Runs the built kelta program as a process: its real command line, streams and exit codes.
#include "testing/RunProgram.h"
#include "testing/ZipFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#ifdef _WIN32
#include <boost/nowide/convert.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace kelta_testing;

namespace {

#ifdef _WIN32
// kelta puts its own argv[0] in front of every error, so expected messages are built from this
// same string.
const std::string kExe = besideThisProgram(KELTA_EXE);
#else
const std::string kExe = KELTA_EXE;
#endif

// Each test has its own Scratch folder. Archives and outputs are made under its root, and kelta's
// working folders are looked for in scratch_.tmp(), so the checks on the tree and on leftovers
// concern only this test.
class KeltaCliTest : public ::testing::Test {
protected:
    ProgramResult run(const std::vector<std::string>& args) { return runProgram(kExe, args, scratch_.root()); }

    // Writes the entries as a ZIP under the scratch root and returns its UTF-8 path. All archives
    // default to archive.zip, so a test needing several gives each its own name.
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
    // With no command, the usage goes to standard error and the exit code is still 0.
    const ProgramResult usage = run({});
    EXPECT_EQ(usage.code, 0);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "commands:\n\n    get        get entry\n    version    print version\n");

    // Words after version are ignored.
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
    // Commands are matched exactly, so a change of case or an empty word is unknown. get needs an
    // entry, an archive and an output, so two words are too few.
    const Case cases[] = {
        {{"Get", "a", "b", "c"}, "unknown command"},
        {{"VERSION"}, "unknown command"},
        {{""}, "unknown command"},
        {{"get"}, "file not specified"},
        {{"get", "entry", "archive.zip"}, "file not specified"},
    };
    for (const Case& c : cases) {
        // The label carries the word count too, since two cases start with get.
        SCOPED_TRACE(c.args[0] + " / " + std::to_string(c.args.size()));
        const ProgramResult result = run(c.args);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, kExe + ": " + c.message + "\n");
        // A rejected command line must leave no working folder behind.
        EXPECT_TRUE(scratch_.leftovers().empty());
    }
}

TEST_F(KeltaCliTest, GetResolvesThroughDataMap)
{
    // A fixed seed gives the same bytes on every run. 100000 bytes are twelve full 8192-byte
    // chunks (98304) and a last one of 1696.
    std::mt19937 random(7);
    std::string big(100000, '\0');  // many 8192-byte chunks, and not a multiple of one
    for (char& c : big) c = static_cast<char>(random());
    // Result and Empty resolve through dataMap. data/plain.txt is not mapped and is asked for
    // below by its entry name.
    const nlohmann::json manifest = {{"dataMap", {{"Result", "data/result.bin"}, {"Empty", "data/empty.bin"}}}};
    const std::string zip = archive({{"manifest.json", manifest.dump()},
                                     {"data/result.bin", big},
                                     {"data/empty.bin", ""},
                                     {"data/plain.txt", "plain"}});

    const std::string output = path("out.bin");
    // The old content is 200000 bytes, longer than the entry, so an equal result shows the file
    // was truncated and not overwritten in place.
    writeFile(output, std::string(200000, 'x'));  // an existing output is truncated
    // The fifth word shows that words after the output path are ignored.
    const ProgramResult result = run({"get", "Result", zip, output, "ignored"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing both 100000-byte strings.
    EXPECT_TRUE(readFile(output) == big);

    // A zero-byte entry leaves an empty output, replacing the earlier content.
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
    // Backslashes in the requested name reach the same entry as slashes.
    EXPECT_EQ(run({"get", "dir\\sub\\x.txt", zip, output}).code, 0);
    EXPECT_EQ(readFile(output), "x");
}

TEST_F(KeltaCliTest, FailuresReportAndCreateNoOutput)
{
    const std::string payload(20000, 'q');
    // good maps Gone to an entry it lacks. corrupt is altered after writing and is expected to
    // fail only when its entry is read. damaged is a short file that is no archive. badManifest
    // holds JSON that cannot be parsed.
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
    // One output path serves every case; since none may create it, nothing needs removing between
    // cases.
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
        // Whatever the message, it must start with the program name and a colon.
        EXPECT_EQ(result.err.rfind(kExe + ": ", 0), 0u) << result.err;
        // Not even a case whose archive opened may create the output.
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(scratch_.leftovers().empty());
    }
}

TEST_F(KeltaCliTest, UnwritableOutputIsAFailure)
{
    // A large entry fails while writing, a small one only when the buffered bytes go out at close.
    const std::string zip = archive({{"a.txt", std::string(50000, 'a')}, {"small.txt", "small"}});
    // A folder stands where the output file would go, and the next path has a missing parent.
    fs::create_directory(path("folder"));
    std::vector<std::string> outputs = {path("folder"), path("missing/out.txt")};
#ifndef _WIN32
    if (fs::exists("/dev/full")) outputs.push_back("/dev/full");  // opens, then every write fails
    // Root bypasses permission bits, so the read-only folder is tried only for other users.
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
            // Every kind of write failure yields the same message, for both entry sizes.
            EXPECT_EQ(result.err, kExe + ": failed to write data\n");
            EXPECT_TRUE(scratch_.leftovers().empty());
        }
    }
    // The folder survives, and the missing parent is not created.
    EXPECT_TRUE(fs::is_directory(path("folder")));
    EXPECT_FALSE(fs::exists(path("missing")));
    std::error_code ignored;
    // Gives back write access. The error_code form also covers Windows, where the folder was never
    // made.
    fs::permissions(path("readonly"), fs::perms::owner_all, ignored);
}

TEST_F(KeltaCliTest, HostileNamesLeaveNothingOutside)
{
    // A file for the mapped names to reach through parent references and through an absolute path.
    writeFile(path("secret.txt"), "secret");
    const std::string absolute = path("abs-escape.txt");
    const nlohmann::json manifest = {
        {"dataMap", {{"Up", "../secret.txt"}, {"Back", "..\\..\\secret.txt"}, {"Abs", path("secret.txt")}}}};
    const std::string zip = archive({{"manifest.json", manifest.dump()},
                                     {"../escape.txt", "escaped"},
                                     {"a\\..\\..\\escape2.txt", "escaped"},
                                     {absolute, "escaped"},
                                     {"good.txt", "good"}});
    // Taken before the runs; every refused name must leave the tree as it was, without even an
    // out.txt.
    const std::vector<std::string> before = listTree(scratch_.root());

    // Mapped names and raw entry names that climb out or are absolute are all refused as missing
    // data.
    for (const char* name : {"Up", "Back", "Abs", "../secret.txt", "../escape.txt"}) {
        SCOPED_TRACE(name);
        const ProgramResult result = run({"get", name, zip, path("out.txt")});
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, kExe + ": failed to read data\n");
        EXPECT_EQ(listTree(scratch_.root()), before);
    }
    // A plain name from the same archive still works.
    EXPECT_EQ(run({"get", "good.txt", zip, path("out.txt")}).code, 0);
    EXPECT_EQ(readFile(path("out.txt")), "good");
    // No file named by the escaping entries turns up where those names point.
    EXPECT_FALSE(fs::exists(path("escape.txt")));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_TRUE(scratch_.leftovers().empty());
}

#ifdef _WIN32
// The Ctrl+C this test sends to its console reaches the test too: it passes it by.
BOOL WINAPI passCtrlC(DWORD type) { return type == CTRL_C_EVENT; }

// A console of the test's own, which the programs it starts share. Under Wine a
// process started without one can make its own after letting go of what it was given.
bool ownConsole()
{
    // An existing console window means the process already has a console that its children share.
    if (GetConsoleWindow()) return true;
    // AllocConsole fails while a console is attached, so any console given to the process is let
    // go first.
    FreeConsole();
    if (!AllocConsole()) return false;
    // Set only with the new console, which is where this test sends its own Ctrl+C.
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
    // kelta names itself by argv[0], here the copy's full path.
    const std::string expected = copy.u8string() + ": unknown command";

    // With standard error captured, the message arrives as UTF-8 bytes.
    const ProgramResult toFile = runProgram(copy.u8string(), {"x"}, scratch_.root());
    EXPECT_EQ(toFile.code, 1);
    EXPECT_EQ(toFile.err, expected + "\n");

    const ScopedHandle screen(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(screen);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    // The cursor position before the run marks where the child's text will begin.
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen.get(), &before));
    std::wstring line = commandLine(copy.u8string(), {"x"});
    // startup sets no standard handles and none are inherited, so the child is left to write to
    // the console it shares with the test.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(copy.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started));
    const ScopedHandle thread(started.hThread);
    const ScopedHandle process(started.hProcess);
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    const std::wstring wide = boost::nowide::widen(expected);
    // Reads back exactly as many UTF-16 units as the expected text, from the old cursor. The
    // newline only moves the cursor, so it is left out of the comparison.
    std::wstring shown(wide.size(), L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen.get(), shown.data(), static_cast<DWORD>(shown.size()),
                                            before.dwCursorPosition, &read));
    EXPECT_EQ(shown, wide);
}
#endif

// ---- Interrupts

#ifdef _WIN32
// Ctrl+C through the console the test shares with the run (Wine sends no Ctrl+Break).
const int kInterrupts[] = {CTRL_C_EVENT};

// With group 0, the event reaches every process on the console, this test included; passCtrlC lets
// it pass there.
void interrupt(StartedProgram&, int) { GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); }

bool endedBy(const ProgramResult& result, int)
{
    // Compared as DWORD because the code is held in an int, where this status value does not fit
    // as a positive number.
    return static_cast<DWORD>(result.code) == static_cast<DWORD>(STATUS_CONTROL_C_EXIT);
}

// A named pipe that nobody reads: once its buffer is full, every write blocks.
class PipeOutput {
public:
    PipeOutput()
    {
        // The process id keeps names apart between test processes, and the counter keeps them
        // apart between pipes of one process.
        static int count = 0;
        name_ = L"\\\\.\\pipe\\kelta-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
        // kelta opens the pipe twice: once to see what it is, then to write.
        for (int i = 0; i < 2; ++i) {
            // Overlapped, so ConnectNamedPipe returns at once and the connection is awaited
            // without holding up the test.
            instances_[i].reset(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                                 PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0,
                                                 nullptr));
            // Manual-reset event, signalled when the pending connection completes.
            connected_[i].reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            connecting_[i].hEvent = connected_[i].get();
            ConnectNamedPipe(instances_[i].get(), &connecting_[i]);
        }
    }
    ~PipeOutput()
    {
        for (int i = 0; i < 2; ++i) {
            // Cancels connections that never came and waits for each to settle, so the OVERLAPPED
            // and its event are not freed while the system may still use them.
            CancelIoEx(instances_[i].get(), &connecting_[i]);
            DWORD ignored = 0;
            GetOverlappedResult(instances_[i].get(), &connecting_[i], &ignored, TRUE);
        }
    }
    // Usable only when both instances were created.
    bool ready() const { return instances_[0] && instances_[1]; }
    std::string path() const { return boost::nowide::narrow(name_); }

private:
    std::wstring name_;
    ScopedHandle instances_[2];
    ScopedHandle connected_[2];
    OVERLAPPED connecting_[2] = {};
};
#else
const int kInterrupts[] = {SIGINT, SIGTERM};

// The signal goes straight to kelta's process id.
void interrupt(StartedProgram& run, int signal) { kill(run.pid(), signal); }

// A run counts as interrupted only when this same signal ended it.
bool endedBy(const ProgramResult& result, int signal) { return result.signal == signal; }

// A FIFO that nobody opens: opening it for writing blocks.
class PipeOutput {
public:
    // The FIFO is made in the given folder, with access for the owner alone.
    explicit PipeOutput(const fs::path& folder) : path_((folder / "out.fifo").u8string())
    {
        ready_ = mkfifo(path_.c_str(), 0600) == 0;
    }
    // Removing it lets the next run make the FIFO again under the same name.
    ~PipeOutput() { ::unlink(path_.c_str()); }
    bool ready() const { return ready_; }
    std::string path() const { return path_; }

private:
    std::string path_;
    bool ready_ = false;
};
#endif

// A manifest of some megabytes: unpacked last and read before the output is
// opened, it makes the stretch between the two long enough to hit.
std::string bulkyManifest()
{
    nlohmann::json map = {{"Result", "a.bin"}};
    // 80000 keys besides Result make the JSON large. None of them collides with Result, which
    // still maps to a.bin.
    for (int i = 0; i < 80000; ++i) map["n" + std::to_string(i)] = "some/deeper/folder/" + std::to_string(i);
    return nlohmann::json{{"dataMap", map}}.dump();
}

TEST_F(KeltaCliTest, InterruptAtAnyMomentRemovesWhatItMade)
{
#ifdef _WIN32
    // Control events travel only between processes that share a console.
    ASSERT_TRUE(ownConsole());
#endif
    std::mt19937 random(11);
    // 1 MiB of bytes from a fixed seed.
    std::string data(std::size_t(1) << 20, '\0');
    for (char& c : data) c = static_cast<char>(random());
    const std::string manifest = bulkyManifest();
    const std::string zip = archive({{"a.bin", data}, {"dir/b.txt", "b"}, {"manifest.json", manifest}});
    const std::string fileOutput = path("out.bin");

    // Size of a file in the working folder; -1 while there is none.
    const auto unpackedSize = [&](const char* name) {
        std::error_code error;
        for (fs::directory_iterator it(scratch_.tmp(), error), end; !error && it != end; it.increment(error)) {
            const std::uintmax_t size = fs::file_size(it->path() / name, error);
            if (!error) return static_cast<long long>(size);
            error.clear();
        }
        return -1LL;
    };

    // An undisturbed run: how long one takes, and what it leaves.
    const auto started = std::chrono::steady_clock::now();
    const ProgramResult whole = run({"get", "Result", zip, fileOutput});
    const auto runTime = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole.code, 0) << whole.err;
    EXPECT_TRUE(readFile(fileOutput) == data);
    // An undisturbed run leaves only the archive, the output and the tmp folder.
    EXPECT_EQ(listTree(scratch_.root()), (std::vector<std::string>{"archive.zip", "out.bin", "tmp"}));

    enum class When { After, Started, Unpacking, Unpacked };
    struct Moment {
        const char* name;
        When when;
        double ofRun;  // for After: the share of an undisturbed run's time
        int repeats;
    };
    // The repeats add up to ten runs per interrupt kind and output: twenty on Windows, forty
    // elsewhere.
    const Moment moments[] = {
        {"at once", When::After, 0, 1},
        {"once the working folder exists", When::Started, 0, 1},
        {"while unpacking", When::Unpacking, 0, 1},
        // The moment a run used to miss: everything unpacked, the output not yet open.
        {"unpacked, output not open", When::Unpacked, 0, 4},
        {"a third into the run", When::After, 1.0 / 3, 1},
        {"two thirds into the run", When::After, 2.0 / 3, 1},
        {"at the end of the run", When::After, 1, 1},
    };
    std::chrono::steady_clock::duration slowest{};
    int runs = 0;
    for (const int kind : kInterrupts) {
        for (const bool toPipe : {true, false}) {
            for (const Moment& moment : moments) {
                for (int repeat = 0; repeat < moment.repeats; ++repeat) {
                    SCOPED_TRACE(std::string(moment.name) + (toPipe ? ", to a pipe" : ", to a file") + ", interrupt " +
                                 std::to_string(kind));
#ifdef _WIN32
                    PipeOutput pipe;
#else
                    PipeOutput pipe(scratch_.root());
#endif
                    ASSERT_TRUE(pipe.ready());
                    std::error_code ignored;
                    // Each run starts without an output file, so any file found afterwards came
                    // from that run.
                    fs::remove(fileOutput, ignored);
                    // A pipe that nobody reads keeps the run from finishing, so only the interrupt
                    // can end it.
                    const std::string output = toPipe ? pipe.path() : fileOutput;

                    StartedProgram kelta(kExe, {"get", "Result", zip, output}, scratch_.root());
                    const auto start = std::chrono::steady_clock::now();
                    // Polled: the run shows how far it is only in its working folder.
                    const auto reach = [&](When when) {
                        const auto reached = [&] {
                            if (when == When::Started) return !scratch_.leftovers().empty();
                            if (when == When::Unpacking) return unpackedSize("a.bin") >= 0;
                            // Unpacked means manifest.json sits in a working folder at its full
                            // size.
                            return unpackedSize("manifest.json") == static_cast<long long>(manifest.size());
                        };
                        while (!reached() && !kelta.exited()) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    };
#ifdef _WIN32
                    // Under Wine a Ctrl+C that comes before kelta has set its handler up is
                    // lost, or ends the process with exit code 0 (Wine's default handling).
                    reach(When::Started);
#endif
                    if (moment.when == When::After) {
                        // Waits for the given share of an undisturbed run's time. A share of 0
                        // sends at once; a share of 1 sends about when such a run would end.
                        std::this_thread::sleep_until(
                            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(runTime *
                                                                                                    moment.ofRun));
                    } else {
                        reach(moment.when);
                    }
                    interrupt(kelta, kind);
                    const auto sent = std::chrono::steady_clock::now();
                    // Generous: only a run that misses its interrupt comes near it.
                    const bool ended = kelta.waitExit(20000);
                    // The longest gap between sending and exit, printed after all runs.
                    slowest = std::max(slowest, std::chrono::steady_clock::now() - sent);
                    ++runs;
                    const ProgramResult result = kelta.finish(0);
                    EXPECT_TRUE(ended);
                    // Only a file output lets a run finish before the interrupt reaches it.
                    const bool finished = !toPipe && result.code == 0 && readFile(fileOutput) == data;
                    EXPECT_TRUE(endedBy(result, kind) || finished)
                        << "exit " << result.code << ", signal " << result.signal << ": " << result.err;
                    if (moment.when == When::Unpacked && toPipe) {
                        EXPECT_TRUE(endedBy(result, kind));
                    }
                    // However the run ended, no working folder may remain.
                    EXPECT_TRUE(scratch_.leftovers().empty());
                    // The output is the old one, none, or complete; nothing unfinished beside it.
                    EXPECT_TRUE(!fs::exists(fileOutput) || readFile(fileOutput) == data);
                    // No name beginning with .kelta- may appear anywhere in the listed tree.
                    for (const std::string& name : listTree(scratch_.root())) EXPECT_NE(name.rfind(".kelta-", 0), 0u) << name;
                    // Each run is judged alone: what one leaves does not count against the next.
                    for (const std::string& name : scratch_.leftovers()) fs::remove_all(scratch_.tmp() / name, ignored);
                }
            }
        }
    }
    std::printf("slowest end after an interrupt: %lld ms over %d runs\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()), runs);
}

// Archive, entry, manifest key and output all carry non-ASCII UTF-8, and the archive and output
// sit in a non-ASCII folder.
TEST_F(KeltaCliTest, NonAsciiEntryArchiveAndOutput)
{
    const std::string entry = "\xE8\xA7\xA3\xE6\x9E\x90/r\xC3\xA9sultat.bin";  // CJK folder, accented file
    const nlohmann::json manifest = {{"dataMap", {{"\xE7\xB5\x90\xE6\x9E\x9C", entry}}}};
    fs::create_directory(scratch_.root() / fs::u8path("\xC3\x9C" "bergabe"));
    const std::string zip =
        archive({{"manifest.json", manifest.dump()}, {entry, "donn\xC3\xA9" "es"}}, "\xC3\x9C" "bergabe/\xE2\x82\xAC.zip");
    const std::string output = path("\xC3\x9C" "bergabe/\xCF\x80 out.bin");

    // The manifest key and the entry name must both reach the same data.
    for (const std::string& name : {std::string("\xE7\xB5\x90\xE6\x9E\x9C"), entry}) {
        const ProgramResult result = run({"get", name, zip, output});
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(readFile(fs::u8path(output)), "donn\xC3\xA9" "es");
    }
    // A name found in neither the manifest nor the archive fails and leaves no working folder.
    const ProgramResult missing = run({"get", "\xC3\xB8", zip, output});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(scratch_.leftovers().empty());
}

}  // namespace
