// Text files and row tables.
#include "TableFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <type_traits>

namespace {

static_assert(!std::is_copy_constructible<JsonTableReader>::value, "owns its reader");
static_assert(!std::is_copy_constructible<JsonTableWriter>::value, "owns its writer");

std::wstring TempPath(const wchar_t* name)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

std::string ReadBytes(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TableFiles, EmptyPathReadsNothingAndLoadsNoRow)
{
    TextFileReader reader;
    std::wstring out = L"kept";
    EXPECT_EQ(-1, reader.Read(out));
    EXPECT_EQ(L"kept", out);
    JsonTableReader table(std::make_unique<TextFileReader>());
    table.Load();
    EXPECT_EQ(0u, table.RowCount());
    EXPECT_EQ(L"", table.ReadRow());
    TextFileReader missing(TempPath(L"missing-"));
    EXPECT_EQ(-1, missing.Read(out));
}

TEST(TableFiles, FlushWithoutCallbackWritesRowsAsOneLineAndEmptiesTheQueue)
{
    const std::wstring path = TempPath(L"rows-");
    JsonTableWriter writer(std::make_unique<TextFileWriter>(path));
    writer.AddRow(L"[1,");
    writer.AddRow(L"2,");
    writer.AddRow(L"3]");
    writer.Flush();
    writer.Close();
    EXPECT_EQ(0u, writer.RowCount());
    const std::string bytes = ReadBytes(path);
    EXPECT_TRUE(bytes == "[1,2,3]\r\n" || bytes == "[1,2,3]\n") << bytes;

    // Read back whole, then through a parse callback.
    JsonTableReader whole(std::make_unique<TextFileReader>(path));
    whole.Load();
    ASSERT_EQ(1u, whole.RowCount());
    EXPECT_EQ(0u, whole.ReadRow().find(L"[1,2,3]"));
    JsonTableReader parsed(std::make_unique<TextFileReader>(path));
    parsed.SetParseCallback([](const std::wstring&, RowList& rows) {
        rows = {L"a", L"b"};
        return true;
    });
    parsed.Load();
    EXPECT_EQ(L"a", parsed.ReadRow());
    EXPECT_EQ(L"b", parsed.ReadRow());
    EXPECT_EQ(L"", parsed.ReadRow());
    DeleteFileW(path.c_str());
}

TEST(TableFiles, CallbacksThatFailChangeNothingAndRowsWithoutAWriterAreDropped)
{
    const std::wstring path = TempPath(L"cb-");
    {
        TextFileWriter w(path);
        w.Write(L"text");
    }
    JsonTableReader reader(std::make_unique<TextFileReader>(path));
    reader.Load();  // one whole-text row
    reader.SetParseCallback([](const std::wstring&, RowList& rows) {
        rows = {L"x"};
        return false;
    });
    reader.Load();
    ASSERT_EQ(1u, reader.RowCount());
    EXPECT_EQ(0u, reader.ReadRow().find(L"text"));

    JsonTableWriter writer(std::make_unique<TextFileWriter>(path));
    writer.AddRow(L"r1");
    writer.SetSerializeCallback([](const RowList& rows, std::wstring& text) {
        text = L"n=" + std::to_wstring(rows.size());
        return true;
    });
    writer.Flush();
    EXPECT_EQ(1u, writer.RowCount());  // a callback leaves the queue as it is
    EXPECT_EQ(0u, ReadBytes(path).find("n=1"));
    writer.SetSerializeCallback([](const RowList&, std::wstring& text) {
        text = L"ignored";
        return false;
    });
    writer.Flush();
    const std::string empty = ReadBytes(path);  // an empty text and its line feed
    EXPECT_TRUE(empty == "\r\n" || empty == "\n") << empty;

    JsonTableWriter nowhere;
    nowhere.AddRow(L"lost");
    EXPECT_EQ(0u, nowhere.RowCount());
    nowhere.Flush();
    nowhere.Close();
    DeleteFileW(path.c_str());
}

}  // namespace
