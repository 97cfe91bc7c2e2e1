/*
 * Supports the player's logging mode. GetEnvString reads a configuration variable,
 * AppendLineToFile writes one line to a log path, and the record code turns each command that ran
 * into a JSON record text. A record is built as CommandRunRecord<0> (name and time, for result 0)
 * or CommandRunRecord<1> (all fields) and serialized by the matching serializer specialization.
 * The resulting strings are collected, and RunLogLine wraps them into one {"CommandRunList":[...]}
 * object.
 */
#include "PsRunLog.h"

#include "KPCCommandInterface.h"
#include "PsCommands.h"
#include "ScopedHandle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// getenv_s fails when the value and its terminator do not fit the 260-byte buffer, so values of at
// most 259 bytes are read; an unset variable leaves the buffer empty and also gives false.
bool GetEnvString(const char* name, std::string& value)
{
    value.clear();
    char buffer[260];
    std::memset(buffer, 0, sizeof buffer);
    size_t size = 0;
    if (getenv_s(&size, buffer, sizeof buffer, name) != 0)
        return false;
    // The last byte is forced to a terminator before the buffer is read as a string.
    buffer[sizeof buffer - 1] = '\0';
    if (buffer[0] == '\0')
        return false;
    value = buffer;
    return true;
}

void AppendLineToFile(const std::string& path, const std::string& text)
{
    if (path.empty())
        return;
    std::string line;
    // Room for the text, an estimate of one added carriage return per 16 bytes, and the closing
    // pair.
    line.reserve(text.size() + text.size() / 16 + 2);
    for (char c : text)
    {
        // Every line feed gets a carriage return before it, even one already preceded by one:
        // "c\r\n" is stored as "c\r\r\n" followed by the closing "\r\n".
        if (c == '\n')
            line += '\r';
        line += c;
    }
    line += "\r\n";
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A console or a pipe has no end to append at: it takes the line as a plain
    // write. Opened once, so a pipe's only instance is not used up by a probe.
    {
        // OPEN_EXISTING never creates a file here; for a missing path or a disk file, the handle
        // is closed at the end of this block and the path is opened again below for appending.
        const ScopedHandle device(CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr));
        if (device && GetFileType(device.get()) != FILE_TYPE_DISK)
        {
            // WriteFile takes a DWORD length, so a longer line is not written.
            if (line.size() <= MAXDWORD)
            {
                DWORD written = 0;
                WriteFile(device.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            }
            return;
        }
    }
    // Append access: every write lands at the end of the file. Writers also
    // take turns on one byte far beyond any real end, so a line goes out whole
    // even where appending is a size query and a write (readers are not held up).
    ScopedHandle h(CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, share, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // If the open with read access is refused, append access alone is tried.
    if (!h)
        h.reset(CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, share, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    // A folder or an unopenable path ends here silently.
    if (!h)
        return;
    if (GetFileType(h.get()) == FILE_TYPE_DISK && line.size() <= MAXDWORD)
    {
        // The locked byte is at offset 0x7FFFFFFF00000000, so it never overlaps data a reader
        // touches.
        OVERLAPPED turn = {};
        turn.Offset = 0;
        turn.OffsetHigh = 0x7FFFFFFF;
        // If the lock is not granted, the line is still written; only a granted lock is released.
        const bool locked = LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != FALSE;
        DWORD written = 0;
        WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        if (locked)
            UnlockFileEx(h.get(), 0, 1, 0, &turn);
    }
}

std::wstring FormatRunTimeStamp(const SYSTEMTIME& utc)
{
    // local starts as the UTC copy, so if the conversion fails the time is printed unshifted.
    SYSTEMTIME local = utc;
    FILETIME ft;
    if (SystemTimeToFileTime(&utc, &ft))
    {
        ULARGE_INTEGER t;
        t.LowPart = ft.dwLowDateTime;
        t.HighPart = ft.dwHighDateTime;
        // FILETIME counts 100-nanosecond units: 9 × 3600 s × 10,000,000 = 324,000,000,000 units.
        // So 2025-12-31 23:04:05.006 becomes 2026-01-01 08:04:05.006, with day, month and year
        // carried by FileTimeToSystemTime.
        t.QuadPart += 9ULL * 3600ULL * 10000000ULL;   // fixed UTC+9, no zone rules
        ft.dwLowDateTime = t.LowPart;
        ft.dwHighDateTime = t.HighPart;
        FileTimeToSystemTime(&ft, &local);
    }
    wchar_t text[64];
    std::swprintf(text, 64, L"[%4d-%02d-%02d %02d:%02d:%02d.%03d]", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    return text;
}

template <int N>
CommandRunRecord<N>::CommandRunRecord(int result, const PsZelkViewerCommandBase* command, const SYSTEMTIME* utcNow)
{
    SYSTEMTIME now;
    if (utcNow)
        now = *utcNow;
    else
        GetSystemTime(&now);
    // Time and result are filled for every record; the command fields only when a command is
    // given.
    TimeStamp = FormatRunTimeStamp(now);
    RunResult = RunResultText(result);
    if (command)
    {
        // The command name is converted from the ANSI code page.
        Command = Json::MultiByteToWide(command->Command, Json::kCodePageAnsi);
        OrderInScript = command->OrderInScript;
        // ToJson gives the command's parameters as JSON text, which the full record's serializer
        // embeds as an object.
        CommandParam = command->ToJson();
    }
}

template <int N> std::wstring CommandRunRecord<N>::RunResultText(int result)
{
    const std::string text = KPCHandlerResultText(result);
    // Each byte becomes one wide character, so ASCII text such as "Error code (5) [API_ERROR]"
    // comes through unchanged.
    return std::wstring(text.begin(), text.end());
}

// Both record kinds are instantiated here, since the constructor and RunResultText are defined
// only in this file.
template struct CommandRunRecord<0>;
template struct CommandRunRecord<1>;

// The result-0 record writes only Command and TimeStamp.
template <> Json::CStructToJsonSerializer<CommandRunRecord<0>>::CStructToJsonSerializer()
{
    AddField("Command", &CommandRunRecord<0>::Command);
    AddField("TimeStamp", &CommandRunRecord<0>::TimeStamp);
}

template <> Json::CStructToJsonSerializer<CommandRunRecord<1>>::CStructToJsonSerializer()
{
    AddField("Command", &CommandRunRecord<1>::Command);
    AddField("TimeStamp", &CommandRunRecord<1>::TimeStamp);
    AddField("RunResult", &CommandRunRecord<1>::RunResult);
    AddField("OrderInScript", &CommandRunRecord<1>::OrderInScript);
    // CommandParam holds JSON text and is written as a nested object, not as a quoted string.
    AddField("CommandParam", &CommandRunRecord<1>::CommandParam, new Json::ObjectValueSerializer<std::string>());
}

namespace {

template <int N> std::string RecordText(int result, const PsZelkViewerCommandBase* command, const SYSTEMTIME* utcNow)
{
    const CommandRunRecord<N> record(result, command, utcNow);
    Json::CStructToJsonSerializer<CommandRunRecord<N>> serializer;
    std::string text;
    serializer.Serialize(record, text);
    return text;
}

} // namespace

void AppendCommandRunRecord(int result, const PsZelkViewerCommandBase* command, std::vector<std::string>& records,
                            const SYSTEMTIME* utcNow)
{
    // Without a command no record is made and the list is left as it was.
    if (command == nullptr)
        return;
    // Any nonzero result, negative ones such as -900 included, gets the full record.
    records.push_back(result != 0 ? RecordText<1>(result, command, utcNow) : RecordText<0>(result, command, utcNow));
}

template <> Json::CStructToJsonSerializer<CommandRunList>::CStructToJsonSerializer()
{
    // Each record string is already JSON and is inserted as an object element of the array.
    AddField("CommandRunList", &CommandRunList::Records, new Json::RepeatedObjectValueSerializer<std::string>());
}

std::string RunLogLine(const std::vector<std::string>& records)
{
    CommandRunList list;
    // The records are copied into the list; an empty vector gives {"CommandRunList":[]}.
    list.Records = records;
    Json::CStructToJsonSerializer<CommandRunList> serializer;
    std::string text;
    serializer.Serialize(list, text);
    return text;
}
