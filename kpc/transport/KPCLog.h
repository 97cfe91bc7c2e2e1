#pragma once
// Trace logging of the command library through the named logger "kpccmdproc".
// Off unless KPC_CMDPROC_LOG_LEVEL asks for it; see GetKpcLogger.
#include "TextConvert.h"

#include <windows.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace spdlog { class logger; }

constexpr const char* kKpcLoggerName = "kpccmdproc";

std::shared_ptr<spdlog::logger> GetKpcLogger(const std::string& name);
std::wstring MakeKpcLogFilePath(const std::wstring& dir, const std::wstring& exeBaseName,
                                int32_t processId, int32_t threadId);
// Level that a KPC_CMDPROC_LOG_LEVEL text selects, as 1 critical ... 6 trace; 0 is off.
int KpcLogLevelFromText(const std::string& text);
// "(" + n placeholders joined by ", " + ")".
std::string MakeArgsFormat(size_t argCount);

// Levels: 0 trace, 1 debug, 2 info, 3 warning, 4 error, 5 critical.
bool KpcLogWouldWrite(const std::string& name, int level) noexcept;
void KpcLogWrite(const std::string& name, int level, const std::string& line) noexcept;

namespace kpclog_detail {
// Arguments as the trace lines show them: handles and pointers in hex, UTF-16 text
// converted to the ANSI code page, a null text as "null_ptr".
inline std::string Arg(const std::wstring& s) { return WStringToAnsi(s); }
inline std::string Arg(const wchar_t* s) { return s ? WStringToAnsi(s) : std::string("null_ptr"); }
inline std::string Arg(wchar_t* s) { return Arg(static_cast<const wchar_t*>(s)); }
inline const char* Arg(const char* s) { return s ? s : "null_ptr"; }
inline const std::string& Arg(const std::string& s) { return s; }
template <class T>
inline auto Arg(T* p) -> std::enable_if_t<!std::is_same<std::remove_cv_t<T>, char>::value &&
                                               !std::is_same<std::remove_cv_t<T>, wchar_t>::value,
                                           const void*>
{
    return static_cast<const void*>(p);
}
template <class T>
inline auto Arg(const T& v) -> std::enable_if_t<std::is_arithmetic<T>::value, T> { return v; }
} // namespace kpclog_detail

// Writes one line; never throws (a failure loses the line).
// Message arguments and callbacks logged as the pointers they carry.
inline void* AsPtr(WPARAM v) { return reinterpret_cast<void*>(v); }
inline void* AsPtr(LPARAM v) { return reinterpret_cast<void*>(v); }
template <class R, class... A>
inline void* AsPtr(R (*f)(A...)) { return reinterpret_cast<void*>(f); }

template <class... Args>
void KPCLog(const std::string& name, int level, const std::string& format, const Args&... args) noexcept
{
    try {
        if (!KpcLogWouldWrite(name, level))
            return;
        KpcLogWrite(name, level, fmt::format(fmt::runtime(format), kpclog_detail::Arg(args)...));
    } catch (...) {
    }
}

// Entry line of a traced operation: "[hwnd] name(args...)". The format is built
// only when the line will be written: with logging off a traced call allocates nothing.
template <class... Args>
void KPCLogEntry(HWND hwnd, const char* op, const Args&... args) noexcept
{
    try {
        if (!KpcLogWouldWrite(kKpcLoggerName, 0))
            return;
        KPCLog(kKpcLoggerName, 0, "[{}] {}" + MakeArgsFormat(sizeof...(Args)),
               static_cast<const void*>(hwnd), op, args...);
    } catch (...) {
    }
}

// Writes the exit line "[hwnd] name => result" when the scope ends, on every path.
// It refers to the result variable, so the line shows its value at that moment.
// Holds plain pointers only: making one never allocates and never throws, so
// it is safe in destructors and costs nothing with logging off.
class KPCLogExitGuard
{
public:
    template <class T>
    KPCLogExitGuard(HWND hwnd, const char* op, const T& result) noexcept
        : m_hwnd(hwnd), m_op(op), m_value(&result), m_write(&WriteResult<T>)
    {
    }
    // For operations whose exit shows a fixed text ("void", "DataPack", "trace").
    KPCLogExitGuard(HWND hwnd, const char* op, const char* fixedText) noexcept
        : m_hwnd(hwnd), m_op(op), m_value(fixedText), m_write(&WriteFixed)
    {
    }
    ~KPCLogExitGuard() { m_write(m_hwnd, m_op, m_value); }
    KPCLogExitGuard(const KPCLogExitGuard&) = delete;
    KPCLogExitGuard& operator=(const KPCLogExitGuard&) = delete;

private:
    typedef void (*WriteFn)(HWND hwnd, const char* op, const void* value);
    template <class T>
    static void WriteResult(HWND hwnd, const char* op, const void* value) noexcept
    {
        KPCLog(kKpcLoggerName, 0, "[{}] {} => {}", static_cast<const void*>(hwnd), op, *static_cast<const T*>(value));
    }
    static void WriteFixed(HWND hwnd, const char* op, const void* value) noexcept
    {
        KPCLog(kKpcLoggerName, 0, "[{}] {} => {}", static_cast<const void*>(hwnd), op, static_cast<const char*>(value));
    }

    HWND m_hwnd;
    const char* m_op;
    const void* m_value;
    WriteFn m_write;
};

// The value line of a traced variable: "[hwnd] op(trace::name, value)".
template <class T>
void KPCLogTraceLine(HWND hwnd, const char* op, const char* varName, const T& value) noexcept
{
    KPCLog(kKpcLoggerName, 0, "[{}] {}(trace::{}, {})", static_cast<const void*>(hwnd), op, varName, value);
}

// Traces a variable: an entry-form line "[hwnd] op(trace::name, value)" now and a
// "=> trace" line when the enclosing block ends.
#define KPC_LOG_CONCAT2(a, b) a##b
#define KPC_LOG_CONCAT(a, b) KPC_LOG_CONCAT2(a, b)
#define KPCLogTrace(hwnd, op, varName, value)                                   \
    KPCLogTraceLine((hwnd), (op), (varName), (value));                          \
    KPCLogExitGuard KPC_LOG_CONCAT(kpcTraceGuard_, __LINE__)((hwnd), (op), "trace")
