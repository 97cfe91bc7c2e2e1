#include "qk_text.h"

#include <windows.h>

#include <climits>
#include <cstring>

std::wstring ToWideFromUtf8(const std::string& utf8)
{
    if (utf8.empty() || utf8.size() > static_cast<size_t>(INT_MAX))
        return std::wstring();
    const int in = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, &out[0], n) != n)
        return std::wstring();
    return out;
}

std::wstring ToWideFromUtf8(const char* utf8)
{
    return utf8 ? ToWideFromUtf8(std::string(utf8)) : std::wstring();
}

std::string ToUtf8FromWide(const std::wstring& wide)
{
    if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX))
        return std::string();
    const int in = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, &out[0], n, nullptr, nullptr) != n)
        return std::string();
    return out;
}
