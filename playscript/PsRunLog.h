#pragma once
// Run log: in logging mode every command that ran leaves a record; the records
// of one run are appended to the log file as one line of compact JSON,
// {"CommandRunList":[...]}. Also the player's environment and file helpers.
#include "JsonBinding.h"

#include <windows.h>

#include <string>
#include <vector>

class PsZelkViewerCommandBase;

// A variable that is unset, empty, or 260 bytes long or longer counts as unset (false).
bool GetEnvString(const char* name, std::string& value);

// Appends `text` and a line break to the file (created when missing), every
// line feed stored as carriage return and line feed. The whole line goes out in
// one append-only write, so lines of processes appending at once never mix.
// Failures are ignored.
void AppendLineToFile(const std::string& path, const std::string& text);

// "[yyyy-mm-dd hh:mm:ss.mmm]" of a UTC instant shifted to UTC+9.
std::wstring FormatRunTimeStamp(const SYSTEMTIME& utc);

// One run record; N is 1 for a result other than 0 (full record), 0 for 0.
template <int N> struct CommandRunRecord
{
    // `utcNow` null: the current system time.
    CommandRunRecord(int result, const PsZelkViewerCommandBase* command, const SYSTEMTIME* utcNow = nullptr);

    // "Error code (%d) " and the code's tag.
    static std::wstring RunResultText(int result);

    std::wstring Command;
    std::wstring TimeStamp;
    std::wstring RunResult;
    int OrderInScript = 0;
    std::string CommandParam;   // the command's JSON text (UTF-8)
};

template <> Json::CStructToJsonSerializer<CommandRunRecord<0>>::CStructToJsonSerializer();
template <> Json::CStructToJsonSerializer<CommandRunRecord<1>>::CStructToJsonSerializer();

// Makes the record of a command that has run and appends its text to `records`.
void AppendCommandRunRecord(int result, const PsZelkViewerCommandBase* command, std::vector<std::string>& records,
                            const SYSTEMTIME* utcNow = nullptr);

// {"CommandRunList":[record, ...]}
std::string RunLogLine(const std::vector<std::string>& records);
