// spdlog is confined to this file; wide file names keep non-ASCII log paths intact.
#define SPDLOG_WCHAR_FILENAMES
#include "KPCLog.h"
#include "ScopedHandle.h"

#include <psapi.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace {

// Returns an empty string for an unset variable, so GetKpcLogger treats an unset variable and an
// empty one the same way.
std::string EnvText(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Maps the 1..6 setting from KpcLogLevelFromText onto spdlog, where 1 is the most severe. Any
// other value, including the 0 that bad text yields, turns the logger off.
spdlog::level::level_enum ToSpdFromSetting(int setting)
{
    switch (setting) {
    case 1: return spdlog::level::critical;
    case 2: return spdlog::level::err;
    case 3: return spdlog::level::warn;
    case 4: return spdlog::level::info;
    case 5: return spdlog::level::debug;
    case 6: return spdlog::level::trace;
    default: return spdlog::level::off;
    }
}

// False when the process cannot be opened for querying its modules. A name the
// system does not report stays empty.
bool ExecutableBaseName(std::wstring& name)
{
    const ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId()));
    if (!process)
        return false;
    wchar_t buf[256] = {};
    // A return of 0, or one that fills all 256 characters, leaves name empty while still reporting
    // success; GetKpcLogger then uses "unknown".
    const DWORD n = K32GetModuleBaseNameW(process.get(), nullptr, buf, 256);
    if (n > 0 && n < 256)
        name.assign(buf, n);
    return true;
}

// Uses the caller-facing scale, where 0 is trace and 5 is critical, the reverse of the setting
// scale. Any other value returns false, so the caller drops the line.
bool ToSpdLevel(int level, spdlog::level::level_enum& out)
{
    switch (level) {
    case 0: out = spdlog::level::trace; return true;
    case 1: out = spdlog::level::debug; return true;
    case 2: out = spdlog::level::info; return true;
    case 3: out = spdlog::level::warn; return true;
    case 4: out = spdlog::level::err; return true;
    case 5: out = spdlog::level::critical; return true;
    default: return false;
    }
}

// A function-local static, so the mutex is built on first use and exists before any logger is
// created.
std::mutex& CreationLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

int KpcLogLevelFromText(const std::string& text)
{
    if (text.empty())
        return 0;
    int n = 0;
    try {
        n = std::stoi(text);  // leading blanks and a sign accepted, trailing text ignored
    } catch (...) {
        return 0;  // not a number, or out of the int range
    }
    return n >= 1 && n <= 6 ? n : 0;
}

std::wstring MakeKpcLogFilePath(const std::wstring& dir, const std::wstring& exeBaseName, int32_t processId,
                                int32_t threadId)
{
    // With dir "D:\logs", base "app.exe", process 4242 and thread 17 this gives
    // "D:\logs\app.exe_4242_17.log". A trailing backslash on dir is kept, which doubles the
    // separator.
    const std::wstring file = exeBaseName + L"_" + std::to_wstring(processId) + L"_" + std::to_wstring(threadId) +
                              L".log";
    return dir + L"\\" + file;
}

std::string MakeArgsFormat(size_t argCount)
{
    std::string f = "(";
    // For 3 this gives "({}, {}, {})"; for 0 it gives "()".
    for (size_t i = 0; i < argCount; ++i)
        f += i == 0 ? "{}" : ", {}";
    return f + ")";
}

std::shared_ptr<spdlog::logger> GetKpcLogger(const std::string& name)
{
    // Checks once without the lock, then again under it, so two threads that first use the same
    // name register only one logger. spdlog's _mt factories throw when a name is already
    // registered.
    if (auto existing = spdlog::get(name))
        return existing;
    std::lock_guard<std::mutex> guard(CreationLock());
    if (auto existing = spdlog::get(name))
        return existing;

    // The environment is read only when the logger is first made, so later changes have no effect
    // in this process.
    const std::string dir = EnvText("KPC_CMDPROC_LOG_DIR");
    const std::string levelText = EnvText("KPC_CMDPROC_LOG_LEVEL");

    std::shared_ptr<spdlog::logger> logger;
    std::wstring base;
    if (!dir.empty() && ExecutableBaseName(base)) {
        if (base.empty())
            base = L"unknown";  // the system did not tell the executable's name
        // The thread id is that of whichever thread first asked for this logger.
        const std::wstring path = MakeKpcLogFilePath(AnsiToWString(dir), base,
                                                     static_cast<int32_t>(GetCurrentProcessId()),
                                                     static_cast<int32_t>(GetCurrentThreadId()));
        // Passing false for truncate makes the sink append to an existing file instead of clearing
        // it.
        logger = spdlog::basic_logger_mt(name, WStringToWString(path), false);
    } else {
        logger = spdlog::stderr_logger_mt(name);
    }
    // The level is set after the sink is built, so a directory alone creates the file even when
    // logging is off.
    logger->set_level(ToSpdFromSetting(KpcLogLevelFromText(levelText)));
    return logger;
}

bool KpcLogWouldWrite(const std::string& name, int level) noexcept
{
    try {
        spdlog::level::level_enum lvl;
        if (!ToSpdLevel(level, lvl))
            return false;
        return GetKpcLogger(name)->should_log(lvl);
    } catch (...) {
        return false;
    }
}

void KpcLogWrite(const std::string& name, int level, const std::string& line) noexcept
{
    try {
        spdlog::level::level_enum lvl;
        if (!ToSpdLevel(level, lvl))
            return;
        GetKpcLogger(name)->log(lvl, spdlog::string_view_t(line.data(), line.size()));
    } catch (...) {
    }
}
