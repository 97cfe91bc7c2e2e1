#pragma once
// Shared by the demonstration's console and viewer stand-in: the link between
// the two applications, message pumping and the printed form of arguments.
#include "DataPack.h"
#include "KPCConnection.h"

#include "MessagePump.h"
#include "WideText.h"

#include <windows.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace demo {

constexpr const wchar_t* kViewerId = L"ZelkViewer";
constexpr const wchar_t* kConsoleId = L"ZelkConsole";
constexpr int32_t kMethodVersion = 100;

// One printed line, flushed at once: the output usually goes to a file that
// is read while the other program still runs.
inline void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline std::string Utf8(const std::wstring& w)
{
    return win32::WideToMultiByte(w, win32::kCodePageUtf8);
}

inline std::string Num(double d)
{
    char b[40];
    std::snprintf(b, sizeof b, "%g", d);
    return b;
}

// Printed forms of the argument types of the two vocabularies.
inline std::string Text(const std::wstring& s) { return "\"" + Utf8(s) + "\""; }
inline std::string Text(const std::string& s) { return s; }
inline std::string Text(const wchar_t* s) { return Text(std::wstring(s)); }
inline std::string Text(const char* s) { return s; }
inline std::string Text(bool b) { return b ? "true" : "false"; }
inline std::string Text(int32_t i) { return std::to_string(i); }
inline std::string Text(double d) { return Num(d); }
inline std::string Text(const DataPackVector3& v) { return "(" + Num(v.x) + "," + Num(v.y) + "," + Num(v.z) + ")"; }
inline std::string Text(const DataPackMatrix4& m)
{
    std::string s = "m[";
    for (int i = 0; i < 16; ++i)
        s += (i == 0 ? "" : i % 4 == 0 ? " | " : " ") + Num(m.m[i]);
    return s + "]";
}
inline std::string Text(const DataPackMatrix4* m) { return m ? Text(*m) : "none"; }

// Long lists show their first items and their length.
template <class T>
std::string Text(const std::vector<T>& list)
{
    constexpr size_t kShown = 4;
    std::string s = "[";
    for (size_t i = 0; i < list.size() && i < kShown; ++i)
        s += (i ? "," : "") + Text(list[i]);
    if (list.size() > kShown)
        s += ",... " + std::to_string(list.size()) + " in all";
    return s + "]";
}
inline std::string Text(const std::list<std::wstring>& list)
{
    return Text(std::vector<std::wstring>(list.begin(), list.end()));
}

inline std::string Joined() { return std::string(); }
template <class A, class... Rest>
std::string Joined(const A& first, const Rest&... rest)
{
    std::string tail = Joined(rest...);
    return Text(first) + (tail.empty() ? "" : ", " + tail);
}

// "Name(arg, arg, ...)".
template <class... A>
std::string Call(const char* name, const A&... args)
{
    return std::string(name) + "(" + Joined(args...) + ")";
}

inline bool SameMatrix(const DataPackMatrix4& a, const DataPackMatrix4& b)
{
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

inline bool SameVector(const DataPackVector3& a, const DataPackVector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The link of either side: handler and proxy are made by the program.
class Link : public KPCConnection
{
public:
    Link(KPCCommandHandler* handler, KPCCommandProxy* proxy, const char* side)
        : KPCConnection(handler, proxy), m_side(side)
    {
    }
    KPCCommandHandler* CreateCommandHandler() override { return nullptr; }
    KPCCommandProxy* CreateCommandProxy() override { return nullptr; }
    int32_t GetMethodVersion() override { return kMethodVersion; }
    void OnConnected() override
    {
        connected = true;
        Say("%s: link up", m_side);
    }
    void OnDisconnected() override
    {
        connected = false;
        Say("%s: link down", m_side);
    }

    bool connected = false;

private:
    const char* m_side;
};


// The number after "--name" on the command line, or the default.
inline int IntOption(int argc, char** argv, const char* name, int def)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return def;
}

// True when "--name" is on the command line.
inline bool HasOption(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

} // namespace demo
