// The runner (batches, stops, versions, both modes), the run log and the
// dispatcher's "PlayScript" row.
#include "PlayScriptRunner.h"
#include "PsCommands.h"
#include "PsRunLog.h"
#include "PsTestSupport.h"
#include "ScopedHandle.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace pstest;

namespace {

// Script commands in short: T(text, priority) an append text, Z(magnification)
// a last-priority zoom, L(path) an immediate load.
std::string T(const std::string& text, int priority = 0, bool executable = true)
{
    // The text is pasted in raw, so it must hold no quotes or backslashes; Executable is written
    // only when false.
    return R"({"Command":"AppendHighlightText","Position":[0,0,0],"Text":")" + text + R"(","Priority":)" +
           std::to_string(priority) + (executable ? "" : R"(,"Executable":false)") + "}";
}
std::string Z(int magnification) { return R"({"Command":"ZoomToModel","Magnification":)" + std::to_string(magnification) + "}"; }
std::string L(const std::string& path) { return R"({"Command":"LoadModel","PvxPath":")" + path + R"("})"; }

// Joins the command texts with commas into a script; the version defaults to 1.
std::string Script(const std::vector<std::string>& commands, int version = 1)
{
    std::string s = R"({"Version":)" + std::to_string(version) + R"(,"CommandList":[)";
    for (size_t i = 0; i < commands.size(); ++i)
        s += (i ? "," : "") + commands[i];
    return s + "]}";
}

// The recorded calls in short: "[" and "]" for the append bracket, T<text>, Z<n>, L<path>.
std::string Short(const ScriptViewer& viewer)
{
    // Each recorded viewer call is shortened, and the short forms are joined by single spaces.
    std::string out;
    for (const std::string& call : viewer.calls)
    {
        std::string s;
        // Prefixes match only at position 0. For a text call, what lies between s' and the first
        // ', is kept, giving Ta. ZoomToModel(d:2) keeps what lies between its 14-character prefix
        // and the closing parenthesis, giving Z2. LoadModel(s'm',...) keeps what follows its
        // 12-character prefix up to ', giving Lm. Any other call is kept whole.
        if (call.rfind("StartAppendHighlight", 0) == 0)
            s = "[";
        else if (call.rfind("EndAppendHighlight", 0) == 0)
            s = "]";
        else if (call.rfind("AppendHighlightText", 0) == 0)
            s = "T" + call.substr(call.find("s'") + 2, call.find("',") - call.find("s'") - 2);
        else if (call.rfind("ZoomToModel(d:", 0) == 0)
            s = "Z" + call.substr(14, call.size() - 15);
        else if (call.rfind("LoadModel(s'", 0) == 0)
            s = "L" + call.substr(12, call.find("',") - 12);
        else
            s = call;
        out += (out.empty() ? "" : " ") + s;
    }
    return out;
}

size_t Lines(const std::string& text)
{
    size_t n = 0;
    // Counts carriage-return line-feed pairs, moving past each found pair so that none is counted
    // twice.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++n;
    return n;
}

// What a run should produce: the short call list and the PlayScript result.
struct Mode
{
    std::string calls;
    int result;
};

// Each rule pairs a text found in a call with the result the viewer gives for it; normal and
// logging hold each mode's expectation.
struct RunnerCase
{
    const char* label;
    std::string script;
    std::vector<std::pair<std::string, int>> rules;
    Mode normal;
    Mode logging;
};

TEST(ScriptRunner, BatchesStopsAndResultsInBothModes)
{
    // Normal mode wraps each batch of append commands in a [ ] bracket and stops on a stopping
    // result. Logging mode sends no bracket, runs every command and keeps the first failure as the
    // result, as the 900 row and the 5-then-7 row show.
    const RunnerCase cases[] = {
        {"append commands batch by priority, then script order",
         Script({T("a"), Z(2), T("b"), L("m")}), {}, {"[ Ta Tb Z2 ] Lm", 0}, {"Ta Tb Z2 Lm", 0}},
        {"lower priority first within a batch", Script({T("a", 5), T("b", 1), T("c", 5), T("d", -3)}), {},
         {"[ Td Tb Ta Tc ]", 0}, {"Td Tb Ta Tc", 0}},
        {"no Priority is priority 0; a Priority given to a last-priority command counts",
         Script({R"({"Command":"AppendHighlightText","Position":[0,0,0],"Text":"a"})", T("b", 1), T("c", -1),
                 R"({"Command":"ZoomToModel","Magnification":5,"Priority":-2})", Z(6)}),
         {}, {"[ Z5 Tc Ta Tb Z6 ]", 0}, {"Z5 Tc Ta Tb Z6", 0}},
        {"an immediate command splits batches", Script({T("a", 9), L("m"), T("b", 1)}), {},
         {"[ Ta ] Lm [ Tb ]", 0}, {"Ta Lm Tb", 0}},
        {"a stop inside a batch still closes it; the command that flushed does not run",
         Script({T("a"), T("b"), T("c"), L("m"), T("d")}), {{"'b'", 900}}, {"[ Ta Tb ]", 900},
         {"Ta Tb Tc Lm Td", 900}},
        {"-900 never stops", Script({L("m"), T("a"), L("n")}), {{"'m'", -900}, {"'a'", -900}},
         {"Lm [ Ta ] Ln", 0}, {"Lm Ta Ln", 0}},
        {"-900 of the last flushed command is the result", Script({L("m"), Z(3)}), {{"ZoomToModel", -900}},
         {"Lm [ Z3 ]", -900}, {"Lm Z3", -900}},
        {"a failing immediate command stops the run; logging keeps the first failure",
         Script({L("m"), L("n"), Z(1)}), {{"'m'", 5}, {"'n'", 7}}, {"Lm", 5}, {"Lm Ln Z1", 5}},
        {"a later zoom failing is still the first failure", Script({T("a"), Z(4)}), {{"ZoomToModel", -999}},
         {"[ Ta Z4 ]", -999}, {"Ta Z4", -999}},
        {"not executable: skipped, numbered, no flush", Script({T("a", 3), T("b", 0, false), L("m")}), {},
         {"[ Ta ] Lm", 0}, {"Ta Lm", 0}},
        {"empty list", Script({}), {}, {"", 0}, {"", 0}},
        {"version 100 runs", Script({L("m")}, 100), {}, {"Lm", 0}, {"Lm", 0}},
        {"version -5 runs", Script({L("m")}, -5), {}, {"Lm", 0}, {"Lm", 0}},
        {"version 101 is refused", Script({L("m")}, 101), {}, {"", 901}, {"", 901}},
        {"not JSON", "{\"CommandList\":[", {}, {"", 0}, {"", 0}},
    };
    const std::string log = TempDir() + "runner.log";
    // Every case runs twice, normal then logging, against a freshly deleted log file.
    for (const RunnerCase& c : cases)
    {
        for (bool logging : {false, true})
        {
            SCOPED_TRACE(std::string(c.label) + (logging ? " (logging)" : " (normal)"));
            DeleteFileA(log.c_str());
            // The log variable lives in a unique_ptr, so it is set only for the logging pass and
            // dropped after it.
            std::unique_ptr<ScopedEnv> env;
            if (logging)
                env = std::make_unique<ScopedEnv>("PLAYSCRIPT_LOG_FILE", log);
            ScriptViewer viewer;
            viewer.rules = c.rules;
            const Mode& want = logging ? c.logging : c.normal;
            EXPECT_EQ(viewer.PlayScript(c.script), want.result);
            EXPECT_EQ(Short(viewer), want.calls);
            // One log line per run that was not refused, none without logging.
            EXPECT_EQ(Lines(ReadTestFile(log)), logging && want.result != 901 ? 1u : 0u);
        }
    }
}

TEST(ScriptRunner, AViewerExceptionPassesThroughWithTheBracketClosed)
{
    // The viewer throws on the call holding 'b', so Tc and Lm must not be sent.
    const std::string script = Script({T("a"), T("b"), T("c"), L("m")});
    {
        ScriptViewer viewer;
        viewer.throwOn = "'b'";
        EXPECT_THROW(viewer.PlayScript(script), ViewerFailure);
        EXPECT_EQ(Short(viewer), "[ Ta Tb ]");
    }
    {
        // The closing call's own failure does not hide the first one.
        ScriptViewer viewer;
        viewer.throwOn = "'b'";
        // The closing call throws as well; the recorded calls still end with the bracket, so the
        // close was attempted after the first throw.
        viewer.throwOnEnd = "end failed";
        EXPECT_THROW(viewer.PlayScript(script), ViewerFailure);
        EXPECT_EQ(Short(viewer), "[ Ta Tb ]");
    }
    {
        // Logging mode: what ran before the failure is still logged.
        const std::string log = TempDir() + "throw.log";
        DeleteFileA(log.c_str());
        ScopedEnv env("PLAYSCRIPT_LOG_FILE", log);
        ScriptViewer viewer;
        viewer.throwOn = "'c'";
        EXPECT_THROW(viewer.PlayScript(script), ViewerFailure);
        // Logging mode sends no bracket; the throwing call Tc was made and Lm was not.
        EXPECT_EQ(Short(viewer), "Ta Tb Tc");
        const std::string line = ReadTestFile(log);
        EXPECT_EQ(Lines(line), 1u);
        EXPECT_NE(line.find(R"({"CommandRunList":[{"Command":"AppendHighlightText","TimeStamp":)"), std::string::npos);
        // Lm never ran, so no LoadModel record appears.
        EXPECT_EQ(line.find("\"Command\":\"LoadModel\""), std::string::npos);
    }
}

TEST(ScriptRunner, LogRecordsWhatRanWithItsResult)
{
    const std::string log = TempDir() + "records.log";
    DeleteFileA(log.c_str());
    ScopedEnv env("PLAYSCRIPT_LOG_FILE", log);
    ScriptViewer viewer;
    viewer.rules = {{"'c'", 900}};
    // The first script holds a skipped text, a load and a text failing with 900; the second script
    // is empty but still writes a line.
    EXPECT_EQ(viewer.PlayScript(Script({T("a", 0, false), L("m"), T("c")})), 900);
    EXPECT_EQ(viewer.PlayScript(Script({})), 0);
    const std::string text = ReadTestFile(log);
    // Result 0: only the name and the time; another result: the whole record,
    // numbered by the command's place in the script (the skipped one counts).
    const std::string full =
        R"({"Command":"AppendHighlightText","CommandParam":{"ColorRgb":[],"Command":"AppendHighlightText","Executable":true,"Height":15,"Position":[0,0,0],"Priority":0,"Text":"c","Width":10,"Zoomable":true},"OrderInScript":3,"RunResult":"Error code (900) [INVALID_ARGUMENTS]","TimeStamp":"[)";
    // The skipped command leaves no record, so the line opens with the load's short record.
    ASSERT_EQ(text.rfind(R"({"CommandRunList":[{"Command":"LoadModel","TimeStamp":"[)", 0), 0u) << text;
    // The failing text follows as a full record: its parameters with the command's defaults, its
    // place 3 counting the skipped command, and the result tag.
    EXPECT_NE(text.find(R"(]"},)" + full), std::string::npos) << text;
    // The first line ends, and the second run's line holds an empty list.
    EXPECT_NE(text.find("]\"}]}\r\n{\"CommandRunList\":[]}\r\n"), std::string::npos) << text;
    EXPECT_EQ(Lines(text), 2u);
}

// Builds a SYSTEMTIME from calendar fields; the day of the week is left 0.
SYSTEMTIME Utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = static_cast<WORD>(s);
    t.wMilliseconds = static_cast<WORD>(ms);
    return t;
}

TEST(RunLog, TimeStampsAreUtcPlusNine)
{
    // The cases cross a year, a day at exactly 15:00 UTC, the end of February in a non-leap year
    // and the end of February in a leap year.
    EXPECT_EQ(FormatRunTimeStamp(Utc(2025, 12, 31, 23, 4, 5, 6)), L"[2026-01-01 08:04:05.006]");
    EXPECT_EQ(FormatRunTimeStamp(Utc(2026, 3, 1, 14, 59, 59, 999)), L"[2026-03-01 23:59:59.999]");
    EXPECT_EQ(FormatRunTimeStamp(Utc(2026, 3, 1, 15, 0, 0, 0)), L"[2026-03-02 00:00:00.000]");
    EXPECT_EQ(FormatRunTimeStamp(Utc(2025, 2, 28, 20, 0, 0, 0)), L"[2025-03-01 05:00:00.000]");
    EXPECT_EQ(FormatRunTimeStamp(Utc(2024, 2, 28, 20, 0, 0, 0)), L"[2024-02-29 05:00:00.000]");
}

TEST(RunLog, TheExampleLine)
{
    picojson::value shading(picojson::object{{"Command", picojson::value(std::string("SetShadingState"))}});
    picojson::value zoom(picojson::object{{"Command", picojson::value(std::string("ZoomToModel"))}});
    // Commands made from JSON holding only a name keep their defaults, which the full record
    // shows, such as Priority 2147483647.
    std::unique_ptr<PsZelkViewerCommandBase> first(CreateCommandFromJson("SetShadingState", shading));
    std::unique_ptr<PsZelkViewerCommandBase> second(CreateCommandFromJson("ZoomToModel", zoom));
    first->OrderInScript = 1;
    second->OrderInScript = 2;
    std::vector<std::string> records;
    const SYSTEMTIME t1 = Utc(2026, 3, 4, 8, 5, 9, 42), t2 = Utc(2026, 3, 4, 8, 5, 9, 51);
    // -900 gives the full record, 0 the short one, and the null command adds nothing, so two
    // records are expected.
    AppendCommandRunRecord(-900, first.get(), records, &t1);
    AppendCommandRunRecord(0, second.get(), records, &t2);
    AppendCommandRunRecord(0, nullptr, records, &t2);
    EXPECT_EQ(RunLogLine(records),
              R"({"CommandRunList":[{"Command":"SetShadingState","CommandParam":{"Command":"SetShadingState","Executable":true,"Priority":2147483647,"ShadingState":2},"OrderInScript":1,"RunResult":"Error code (-900) [NOT_IMPLEMENT]","TimeStamp":"[2026-03-04 17:05:09.042]"},{"Command":"ZoomToModel","TimeStamp":"[2026-03-04 17:05:09.051]"}]})");
    EXPECT_EQ(RunLogLine({}), R"({"CommandRunList":[]})");
    // Each result maps to its own tag, negative ones included.
    EXPECT_EQ(CommandRunRecord<1>::RunResultText(5), L"Error code (5) [API_ERROR]");
    EXPECT_EQ(CommandRunRecord<1>::RunResultText(-999), L"Error code (-999) [I_AM_BUSY_CALL_ME_LATER]");
    EXPECT_EQ(CommandRunRecord<1>::RunResultText(-1), L"Error code (-1) [CANCEL]");
    EXPECT_EQ(CommandRunRecord<1>::RunResultText(901), L"Error code (901) [INVALID_PRECONDITIONS]");
}

TEST(RunLog, LinesOnDiskEndWithCarriageReturnAndLineFeed)
{
    const std::string path = TempDir() + "lines.txt";
    DeleteFileA(path.c_str());
    // Each line feed in the text gets a carriage return, including the one in "c\r\n", and an
    // empty text still writes a line break.
    AppendLineToFile(path, "a\nb");
    AppendLineToFile(path, "c\r\n");
    AppendLineToFile(path, "");
    EXPECT_EQ(ReadTestFile(path), "a\r\nb\r\nc\r\r\n\r\n\r\n");
    // A folder, or no path, is skipped without a word.
    AppendLineToFile(TempDir(), "x");
    AppendLineToFile("", "x");
}

TEST(RunLog, APipeAsLogPathGetsTheLine)
{
    // One instance only: the line must arrive through the first and only connection.
    const std::string name = "\\\\.\\pipe\\playscript_log_" + std::to_string(GetCurrentProcessId());
    // An inbound byte-mode pipe with one instance and 4096-byte buffers.
    const ScopedHandle server(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE,
                                               1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server);
    AppendLineToFile(name, "a\nb");
    char buffer[64] = {};
    DWORD got = 0;
    DWORD available = 0;
    // Nothing written leaves the pipe empty or never connected: no read then.
    if (PeekNamedPipe(server.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0)
        ReadFile(server.get(), buffer, sizeof buffer, &got, nullptr);
    // got stays 0 when nothing was read, so a missing line fails here instead of blocking.
    EXPECT_EQ(std::string(buffer, got), "a\r\nb\r\n");
}

TEST(RunLog, LinesOfWritersAppendingAtOnceStayWhole)
{
    const std::string path = TempDir() + "shared.log";
    DeleteFileA(path.c_str());
    constexpr int kLines = 150;
    // Each writer appends 150 lines of 4000 equal bytes, 4002 bytes with the line break.
    auto writer = [&](char fill) {
        const std::string line(4000, fill);
        for (int i = 0; i < kLines; ++i)
            AppendLineToFile(path, line);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    const std::string text = ReadTestFile(path);
    // 2 × 150 × 4002 = 1,200,600 bytes means no line was lost or duplicated.
    ASSERT_EQ(text.size(), 2u * kLines * 4002u);
    // Every 4002-byte slice must be one writer's whole line; a mixed line shows up as a mismatch
    // at its offset.
    for (size_t at = 0; at < text.size(); at += 4002)
    {
        const std::string line = text.substr(at, 4002);
        ASSERT_EQ(line, std::string(4000, line[0]) + "\r\n") << "line at byte " << at;
    }
}

TEST(RunLog, EnvironmentValuesUpTo259Bytes)
{
    std::string value;
    {
        // 259 bytes and the terminator fill the 260-byte buffer exactly.
        ScopedEnv env("PLAYSCRIPT_TEST_VALUE", std::string(259, 'v'));
        EXPECT_TRUE(GetEnvString("PLAYSCRIPT_TEST_VALUE", value));
        EXPECT_EQ(value.size(), 259u);
    }
    {
        ScopedEnv env("PLAYSCRIPT_TEST_VALUE", std::string(260, 'v'));
        EXPECT_FALSE(GetEnvString("PLAYSCRIPT_TEST_VALUE", value));
        // A refused value also clears the output.
        EXPECT_EQ(value, "");
    }
    // After the scope the test expects the variable gone, so the read gives false.
    EXPECT_FALSE(GetEnvString("PLAYSCRIPT_TEST_VALUE", value));

    // A 260-byte log variable means normal mode: the bracket is sent, no log is written.
    const std::string dir = TempDir();
    // Pads the folder path with x up to 260 bytes, one past the readable 259.
    std::string longPath = dir + std::string(260 - dir.size(), 'x');
    ScopedEnv env("PLAYSCRIPT_LOG_FILE", longPath);
    ScriptViewer viewer;
    EXPECT_EQ(viewer.PlayScript(Script({T("a")})), 0);
    EXPECT_EQ(Short(viewer), "[ Ta ]");
}

TEST(RunLog, AFolderAsLogPathChangesNothing)
{
    // A folder path is a readable value, so logging mode is on: no bracket, no stop on 900, and
    // the failed log writes change no result.
    ScopedEnv env("PLAYSCRIPT_LOG_FILE", TempDir());
    ScriptViewer viewer;
    viewer.rules = {{"'a'", 900}};
    EXPECT_EQ(viewer.PlayScript(Script({T("a"), L("m")})), 900);
    EXPECT_EQ(Short(viewer), "Ta Lm");
}

TEST(RunLog, EveryReceivedScriptIsRecordedFirst)
{
    const std::string input = TempDir() + "input.txt";
    DeleteFileA(input.c_str());
    // PLAYSCRIPT_INPUT_SCRIPT names a file that receives each script as given.
    ScopedEnv env("PLAYSCRIPT_INPUT_SCRIPT", input);
    ScriptViewer viewer;
    EXPECT_EQ(viewer.PlayScript("{\"Version\":101,\n\"CommandList\":[]}"), 901);
    EXPECT_EQ(viewer.PlayScript("not json"), 0);
    // Both scripts are recorded, the refused one and the non-JSON one alike, each with a closing
    // line break and its line feed stored as carriage return and line feed.
    EXPECT_EQ(ReadTestFile(input), "{\"Version\":101,\r\n\"CommandList\":[]}\r\nnot json\r\n");
}

// ---- the dispatcher's "PlayScript" row -------------------------------------------

DataPack Request(const DataPackValue& script)
{
    // The PlayScript command carries its script under PlayScriptUtf8.
    DataPack q;
    q.Set(L"$Command", DataPackValue::FromWString(L"PlayScript"));
    q.Set(L"PlayScriptUtf8", script);
    return q;
}

DataPackValue Blob(const std::string& bytes)
{
    // The blob length is the byte count, narrowed to 32 bits.
    return DataPackValue::FromBlob(bytes.data(), static_cast<int32_t>(bytes.size()));
}

TEST(PlayScriptRow, TheBlobIsTheScript)
{
    const std::string zoom = R"({"CommandList":[{"Command":"ZoomToModel"}]})";
    struct Case
    {
        const char* label;
        DataPackValue blob;
        int result;
        std::string calls;
    };
    // Lengths 3 and 16 include a trailing zero byte. The expectations show that text stops at the
    // first zero byte, a zoom without Magnification is sent as 1.2, an empty text runs nothing and
    // returns 0, and a zero-length blob gives 901.
    const Case cases[] = {
        {"empty object", Blob(std::string("{}", 3)), 0, ""},
        {"version 101", Blob(std::string("{\"Version\":101}", 16)), 901, ""},
        {"text ends at the zero byte", Blob(zoom + std::string(1, '\0') + "garbage"), 0, "[ Z1.2 ]"},
        {"no zero byte: the whole blob", Blob(zoom), 0, "[ Z1.2 ]"},
        {"a zero byte first", Blob(std::string(1, '\0') + zoom), 0, ""},
        {"length 0", DataPackValue::FromBlob(nullptr, 0), 901, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ScriptViewer viewer;
        DataPack reply;
        EXPECT_EQ(viewer.HandleCommand(Request(c.blob), reply), c.result);
        EXPECT_EQ(Short(viewer), c.calls);
        // The row writes nothing into the reply.
        EXPECT_TRUE(reply.empty());
    }
}

TEST(PlayScriptRow, AnythingButABlobThrows)
{
    ScriptViewer viewer;
    DataPack reply;
    try
    {
        // A text value in place of the blob is expected to throw KPCException with code 0 and no
        // message.
        viewer.HandleCommand(Request(DataPackValue::FromWString(L"{}")), reply);
        ADD_FAILURE() << "no exception";
    }
    catch (const kpc::KPCException& e)
    {
        EXPECT_EQ(e.code, 0);
        EXPECT_TRUE(e.message.empty());
    }
    DataPack q;
    q.Set(L"$Command", DataPackValue::FromWString(L"PlayScript"));
    try
    {
        // With PlayScriptUtf8 missing, the code is 2.
        viewer.HandleCommand(q, reply);
        ADD_FAILURE() << "no exception";
    }
    catch (const kpc::KPCException& e)
    {
        EXPECT_EQ(e.code, 2);
    }
    // Neither request reaches the viewer.
    EXPECT_TRUE(viewer.calls.empty());
}

TEST(PlayScriptRow, ScriptPolylinesReachTheDispatchersOwnImplementation)
{
    // The recording viewer of the vocabulary tests keeps the dispatcher's own
    // AppendHighlightPolylines, which draws one polyline at a time.
    class Viewer : public ptest::RecordingViewer
    {
    public:
        Viewer() { out.write = false; }
        // PlayScript is routed to the dispatcher's own implementation instead of the recording
        // one.
        int PlayScript(const std::string& s) override { return KPCZelkViewerCommandHandler::PlayScript(s); }
    } viewer;
    // Two polylines share the single colour given, and the expected calls show it used for both.
    EXPECT_EQ(viewer.PlayScript(R"({"CommandList":[{"Command":"AppendHighlightPolylines",
        "PointListList":[[[0,0,0],[1,0,0]],[[2,0,0],[3,0,0]]],"ColorRgbList":[[1,2,3]]}]})"),
              0);
    EXPECT_EQ(viewer.Joined(), "StartAppendHighlight();"
                               "AppendHighlightPolyline([i:1,i:2,i:3],[v(0,0,0),v(1,0,0)],i:3,b:1,b:1);"
                               "AppendHighlightPolyline([i:1,i:2,i:3],[v(2,0,0),v(3,0,0)],i:3,b:1,b:1);"
                               "EndAppendHighlight()");
}

} // namespace
