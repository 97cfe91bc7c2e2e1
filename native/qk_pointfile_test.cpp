// Point files: bytes in, collected lists or "unreadable" out; then the two
// requests that read them, their result codes and reading order.
#include "BridgeTestSupport.h"
#include "EffectWait.h"
#include "ScopedHandle.h"
#include "qk_pointfile.h"
#include "qk_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

using qk::PointFileKind;

namespace {

// A directory per process, so test runs in parallel never share files; CreateDirectoryW fails
// harmlessly once the directory exists, and each call returns the same path.
std::wstring TempDir()
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring d = std::wstring(dir) + L"qorvi_pointfile_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(d.c_str(), nullptr);
    return d;
}

// Binary mode keeps "\r\n" and zero bytes exactly as given; a repeated name overwrites the earlier
// file.
std::wstring WriteFile(const std::wstring& name, const std::string& bytes)
{
    const std::wstring path = TempDir() + name;
    FILE* f = _wfopen(path.c_str(), L"wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

// The C requests take UTF-8 paths, so temporary wide paths are converted before being passed.
std::string Utf8Path(const std::wstring& path)
{
    return ToUtf8FromWide(path);
}

// "c[..]" per colour, "p(x,y,z)" per point, "n" per number, "i" per index.
std::string Collected(const qk::PointFileContent& c)
{
    std::string s;
    for (const auto& color : c.colors) {
        s += "c[";
        for (size_t k = 0; k < color.size(); ++k)
            s += (k ? "," : "") + std::to_string(color[k]);
        s += "]";
    }
    for (const auto& p : c.points)
        s += "p(" + ptest::Num(p.x) + "," + ptest::Num(p.y) + "," + ptest::Num(p.z) + ")";
    for (double n : c.numbers)
        s += "n" + ptest::Num(n);
    for (int32_t i : c.indices)
        s += "i" + std::to_string(i);
    return s;
}

// "unreadable" separates a failed read from a read that collected nothing, which gives "".
std::string Read(PointFileKind kind, const std::string& bytes)
{
    qk::PointFileContent c;
    if (!qk::ReadPointFile(WriteFile(L"f.json", bytes), kind, c))
        return "unreadable";
    return Collected(c);
}

TEST(QorviPointFiles, EachKindCollectsByArrayDepth)
{
    struct Row
    {
        PointFileKind kind;
        std::string bytes, collected;
    };
    // The rows pin the rules: a colour group of fewer than three numbers runs on into the next
    // ([[1, 2], [3, 4, 5]] is one colour), numbers are cut toward zero and clamped (-2.7 to -2,
    // 1e20 to 2147483647), numbers at the wrong depth are ignored, objects add no depth, strings,
    // booleans and null are skipped, and a bare number is well-formed but collects nothing.
    const Row rows[] = {
        {PointFileKind::Color, "[[255, 0, 0], [0, 255, 0]]", "c[255,0,0]c[0,255,0]"},
        {PointFileKind::Color, "[[255, 0, 0, 128]]", "c[255,0,0,128]"},
        {PointFileKind::Color, "[[1.9, 2, 3]]", "c[1,2,3]"},
        {PointFileKind::Color, "[[1, 2], [3, 4, 5]]", "c[1,2,3,4,5]"},
        {PointFileKind::Color, "[[1e20, -1e20, -2.7, 4294967296]]", "c[2147483647,-2147483648,-2,2147483647]"},
        {PointFileKind::Color, "[1, 2, 3, [[4, 5, 6]]]", ""},
        {PointFileKind::Point, "[[0.0, 0.0, 0.0], [1.5, 2.0, -3.0]]", "p(0,0,0)p(1.5,2,-3)"},
        {PointFileKind::Point, "[[1, 2, 3, 4]]", "p(1,2,3)"},
        {PointFileKind::Point, "[[1, 2]]", ""},
        {PointFileKind::Point, "[[1, 2], [3]]", "p(1,2,3)"},
        {PointFileKind::Point, "{\"a\": [[1, 2, 3]], \"b\": \"x\", \"c\": [true, null]}", "p(1,2,3)"},
        {PointFileKind::Text, "[1, 2.5, 3]", "n1n2.5n3"},
        {PointFileKind::Text, "[[1, 2], 3]", "n3"},
        {PointFileKind::Polygon, "[[0, 1, 2], [[0, 0, 0], [1, 0, 0], [0, 1, 0]]]", "p(0,0,0)p(1,0,0)p(0,1,0)i0i1i2"},
        {PointFileKind::Polygon, "[[0, [0, 0, 0], 1, [1, 0, 0], [0, 1, 0], 2.9]]", "p(0,0,0)p(1,0,0)p(0,1,0)i0i1i2"},
        {PointFileKind::Text, "{}", ""},
        {PointFileKind::Text, "[]  \r\n\t", ""},
        {PointFileKind::Text, "12", ""},
    };
    // Each row is labelled with its bytes, so a failure names its input.
    for (const Row& row : rows)
        EXPECT_EQ(Read(row.kind, row.bytes), row.collected) << row.bytes;
}

TEST(QorviPointFiles, MalformedDocumentsAreUnreadable)
{
    // Empty or blank input, trailing commas or text, a second value, a byte-order mark, comments,
    // NaN, Infinity, a number beyond double range, cut-off input, an open string and zero bytes
    // all fail.
    const std::string rows[] = {
        "",
        " \n\t\r ",
        "[1, 2,]",
        "[1] x",
        "[1] [2]",
        "\xEF\xBB\xBF[1]",
        "[1] // note",
        "[NaN]",
        "[Infinity]",
        "[1e400]",
        "[1, 2",
        "[\"open]",
        std::string("[1, \0 2]", 8),
        std::string("[1]\0", 4),
        std::string("[1] \0[2]", 8),
    };
    for (const std::string& bytes : rows)
        EXPECT_EQ(Read(PointFileKind::Text, bytes), "unreadable") << bytes;
    qk::PointFileContent c;
    // A file that cannot be opened gives false like a malformed one.
    EXPECT_FALSE(qk::ReadPointFile(TempDir() + L"missing.json", PointFileKind::Text, c));
}

TEST(QorviPointFiles, DeepNestingAndLongFilesStayOffTheStack)
{
    const size_t depth = 2000000;
    // Two million levels: balanced brackets read as an empty document, unbalanced ones fail, and
    // neither may exhaust the thread's stack.
    EXPECT_EQ(Read(PointFileKind::Text, std::string(depth, '[') + std::string(depth, ']')), "");
    EXPECT_EQ(Read(PointFileKind::Text, std::string(depth, '[')), "unreadable");

    // A number that the 64 KiB read buffer cuts in two, and one past it.
    std::string bytes = "[" + std::string(65536 - 1 - 4, ' ') + "12345.678, 7]";
    // "[" plus 65531 spaces fills 65532 bytes, so "1234" ends the first 65536-byte buffer and
    // "5.678" starts the next; the label shows the number shortened.
    EXPECT_EQ(Read(PointFileKind::Text, bytes), "n12345.7n7");
    qk::PointFileContent c;
    ASSERT_TRUE(qk::ReadPointFile(WriteFile(L"f.json", bytes), PointFileKind::Text, c));
    // The exact value proves the two halves were joined before conversion.
    EXPECT_EQ(c.numbers.at(0), 12345.678);

    // A zero byte as the last byte of the first buffer is still something after the value.
    std::string padded = "[7]" + std::string(65536 - 4, ' ');
    // "[7]" plus 65532 spaces is 65535 bytes, so the zero byte falls at the buffer's last offset.
    padded += '\0';
    EXPECT_EQ(Read(PointFileKind::Text, padded), "unreadable");
    padded.back() = ' ';
    EXPECT_EQ(Read(PointFileKind::Text, padded), "n7");
}

TEST(QorviPointFiles, LabelsPrintWithSixDecimalsAtAnyLength)
{
    EXPECT_EQ(qk::FormatLabel(2.5), L"2.500000");
    EXPECT_EQ(qk::FormatLabel(-1), L"-1.000000");
    const std::wstring huge = qk::FormatLabel(1e308);
    // 1e308 prints as 309 digits before the point and seven for ".000000".
    EXPECT_EQ(huge.size(), 309u + 7u);
    EXPECT_EQ(huge.substr(0, 4), L"1000");
    EXPECT_EQ(huge.substr(huge.size() - 7), L".000000");
}

// ---- The two requests ----

struct Files
{
    // Each member writes its file when Files is made; bad stops after "[1," and missing is never
    // written.
    std::string colors = Utf8Path(WriteFile(L"colors.json", "[[255, 0, 0], [0, 255, 0]]"));
    std::string points = Utf8Path(WriteFile(L"points.json", "[[1, 2, 3], [4, 5, 6], [7, 8, 9]]"));
    std::string polygon = Utf8Path(WriteFile(L"polygon.json", "[[0, 1, 2], [[0, 0, 0], [1, 0, 0], [0, 1, 0]]]"));
    std::string texts = Utf8Path(WriteFile(L"texts.json", "[2.5]"));
    std::string bad = Utf8Path(WriteFile(L"bad.json", "[1,"));
    std::string missing = Utf8Path(TempDir() + L"missing.json");
};

TEST(QorviPointFiles, RequestsReadInOrderAndStopAtTheFirstUnreadableFile)
{
    Files f;
    const char* c = f.colors.c_str();
    const char* p = f.points.c_str();
    const char* g = f.polygon.c_str();
    const char* t = f.texts.c_str();
    const char* bad = f.bad.c_str();
    const char* miss = f.missing.c_str();
    struct Row
    {
        const char* name;
        std::function<int(qk_state*)> call;
        int result;
    };
    // The first unreadable file sets the code and later files are not read: colour 2, point or
    // polygon 3, then for points text 4, for polygons text 4 before normal 5; a null colour or
    // point path counts as unreadable.
    const Row rows[] = {
        {"points: colour missing, point bad", [&](qk_state* s) { return qk_viewer_hlpoints_f(s, miss, bad, bad, 1); }, 2},
        {"points: null colour", [&](qk_state* s) { return qk_viewer_hlpoints_f(s, nullptr, p, nullptr, 1); }, 2},
        {"points: point bad", [&](qk_state* s) { return qk_viewer_hlpoints_f(s, c, bad, bad, 1); }, 3},
        {"points: null point", [&](qk_state* s) { return qk_viewer_hlpoints_f(s, c, nullptr, t, 1); }, 3},
        {"points: text missing", [&](qk_state* s) { return qk_viewer_hlpoints_f(s, c, p, miss, 1); }, 4},
        {"polygon: colour bad", [&](qk_state* s) { return qk_viewer_hlpolygon_f(s, bad, miss, miss, miss, 1, nullptr); }, 2},
        {"polygon: null polygon",
         [&](qk_state* s) { return qk_viewer_hlpolygon_f(s, c, nullptr, nullptr, nullptr, 1, nullptr); }, 3},
        {"polygon: text before normal",
         [&](qk_state* s) { return qk_viewer_hlpolygon_f(s, c, g, bad, bad, 1, nullptr); }, 4},
        {"polygon: normal bad", [&](qk_state* s) { return qk_viewer_hlpolygon_f(s, c, g, bad, t, 1, nullptr); }, 5},
    };
    for (const Row& row : rows) {
        // A fresh state per row, so sent counts only that row's call.
        btest::LoopbackState b;
        EXPECT_EQ(row.call(b.state), row.result) << row.name;
        EXPECT_EQ(b.loop.sent, 0) << row.name;
    }
}

TEST(QorviPointFiles, RequestsSendWhatTheFilesHoldAndMapTheirOwnCodes)
{
    Files f;
    btest::LoopbackState b;
    EXPECT_EQ(qk_viewer_hlpoints_f(b.state, f.colors.c_str(), f.points.c_str(), f.texts.c_str(), 1), 0);
    EXPECT_EQ(b.Sent(), "$Command=s'AppendHighlightPoints' Colors=[[i:255,i:0,i:0],[i:0,i:255,i:0]] "
                        "Points=[v(1,2,3),v(4,5,6),v(7,8,9)] Texts=[s'2.500000'] Zoomable=b:1");
    // With no text file the request still sends one empty text per point.
    EXPECT_EQ(qk_viewer_hlpoints_f(b.state, f.colors.c_str(), f.points.c_str(), nullptr, 0), 0);
    EXPECT_EQ(b.loop.lastCommand.Get(L"Texts").GetWStringArray(), std::vector<std::wstring>(3));

    const double m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // The point file stands in for normals; a null text path gives one empty text per polygon
    // point.
    EXPECT_EQ(qk_viewer_hlpolygon_f(b.state, f.colors.c_str(), f.polygon.c_str(), f.points.c_str(), nullptr, 0, m), 0);
    EXPECT_EQ(b.Sent(), "$Command=s'AppendHighlightPolygon' ArrangementMatrix=m(2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1) "
                        "Colors=[[i:255,i:0,i:0],[i:0,i:255,i:0]] Normals=[v(1,2,3),v(4,5,6),v(7,8,9)] "
                        "PointIndices=[i:0,i:1,i:2] Points=[v(0,0,0),v(1,0,0),v(0,1,0)] Texts=[s'',s'',s''] "
                        "Zoomable=b:0");

    // A positive viewer answer becomes 5 for points, and any negative answer becomes -1.
    const std::pair<int, int> codes[] = {{900, 5}, {-1, -1}, {-999, -1}};
    for (const auto& code : codes) {
        b.viewer.result = code.first;
        EXPECT_EQ(qk_viewer_hlpoints_f(b.state, f.colors.c_str(), f.points.c_str(), nullptr, 0), code.second);
    }
    b.viewer.result = 900;
    EXPECT_EQ(qk_viewer_hlpolygon_f(b.state, f.colors.c_str(), f.polygon.c_str(), nullptr, nullptr, 0, nullptr), 4);
    // Seven sends in all: three before the loop, three in it, and this last one.
    EXPECT_EQ(b.loop.sent, 7);   // never sent again on busy
}

// In place of a point file, a pipe or a device is an unreadable file at once:
// the reader runs on the caller's thread, and a pipe whose server never writes
// would hold that thread for ever.
TEST(QorviPointFiles, PipesAndDevicesAreUnreadableAtOnce)
{
    const std::wstring pipe = L"\\\\.\\pipe\\qorvi_pointfile_" + std::to_wstring(GetCurrentProcessId());
    const ScopedHandle server(CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                               PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server);
    // Drops the nine characters of the "\\.\pipe\" prefix, leaving the bare pipe name for the
    // other spellings.
    const std::wstring name = pipe.substr(9);
    // The same pipe under other spellings, console and serial devices, a device name with an
    // extension, and a raw volume.
    const std::wstring rows[] = {
        pipe,
        L"//./pipe/" + name,
        L"\\\\?\\pipe\\" + name,
        L"\\\\127.0.0.1\\pipe\\" + name,
        L"\\??\\pipe\\" + name,
        L"CON",
        L"conin$",
        L"NUL",
        L"COM1",
        TempDir() + L"aux.json",
        L"\\\\.\\C:",
    };
    Files f;
    for (const std::wstring& path : rows) {
        const std::string utf8 = Utf8Path(path);
        const ScopedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        // Values that no finished call gives, so a call that never returned is visible.
        int result = -100;
        int sent = -1;
        std::thread call([&] {
            // A state answers only on the thread that made it.
            btest::LoopbackState b;
            result = qk_viewer_hlpoints_f(b.state, f.colors.c_str(), utf8.c_str(), nullptr, 1);
            sent = b.loop.sent;
            SetEvent(done.get());
        });
        const bool returned = WaitForSingleObject(done.get(), kEffectWaitMs) == WAIT_OBJECT_0;
        if (!returned)
            DisconnectNamedPipe(server.get());   // releases a reader stuck on the pipe
        // Joined only after a possible disconnect, so the thread cannot block the test.
        call.join();
        EXPECT_TRUE(returned) << utf8;
        // 3 is the unreadable point file, the argument these paths are passed as.
        EXPECT_EQ(result, 3) << utf8;
        EXPECT_EQ(sent, 0) << utf8;
    }
}

} // namespace
