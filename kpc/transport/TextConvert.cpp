#include "TextConvert.h"

#include <windows.h>

#include <climits>
#include <vector>

std::wstring MultiByteToWString(const std::string& s, unsigned int codePage)
{
    if (s.empty() || s.size() > static_cast<size_t>(INT_MAX))
        return std::wstring();
    const int len = static_cast<int>(s.size());
    const int need = MultiByteToWideChar(codePage, 0, s.data(), len, nullptr, 0);
    if (need <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(need), L'\0');
    const int got = MultiByteToWideChar(codePage, 0, s.data(), len, &out[0], need);
    if (got <= 0)
        return std::wstring();
    out.resize(static_cast<size_t>(got));
    return out;
}

std::wstring AnsiToWString(const std::string& s)
{
    return MultiByteToWString(s, CP_ACP);
}

std::wstring Utf8ToWString(const std::string& s)
{
    return MultiByteToWString(s, CP_UTF8);
}

std::string WStringToAnsi(const std::wstring& w)
{
    // Stops at the first NUL like a C string; the buffer is sized by asking the
    // converter first, so multi-byte code pages do not lose text.
    const int need = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0)
        return std::string();
    std::vector<char> buf(static_cast<size_t>(need) + 1, '\0');
    const int got = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf.data(), need, nullptr, nullptr);
    if (got <= 0)
        return std::string();
    return std::string(buf.data());
}

std::wstring WStringToWString(const std::wstring& w)
{
    return std::wstring(w);
}
