/*
 * Converts between 8-bit text in a given code page and UTF-16 in two passes. A first platform call
 * with no buffer reports the needed length, and a second call fills a string of that size.
 */
#include "WideText.h"

#include <windows.h>

#include <climits>

namespace win32 {

std::wstring MultiByteToWide(const std::string& text, unsigned int codePage)
{
    // The platform call takes an int length; longer text cannot be converted.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
        return std::wstring();
    const int length = static_cast<int>(text.size());
    // A null buffer of size zero makes the call return the needed unit count without writing
    // anything. Zero means the input cannot be converted.
    const int need = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (need <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(need), L'\0');
    const int got = MultiByteToWideChar(codePage, 0, text.data(), length, &out[0], need);
    if (got <= 0)
        return std::wstring();
    // The second call may write fewer units than the first predicted, so the string is trimmed to
    // what was actually written.
    out.resize(static_cast<size_t>(got));
    return out;
}

std::string WideToMultiByte(const std::wstring& text, unsigned int codePage)
{
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
        return std::string();
    const int length = static_cast<int>(text.size());
    // The null default-character arguments leave the platform's own substitute for characters with
    // no mapping.
    const int need =
        WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (need <= 0)
        return std::string();
    std::string out(static_cast<size_t>(need), '\0');
    const int got =
        WideCharToMultiByte(codePage, 0, text.data(), length, &out[0], need, nullptr, nullptr);
    if (got <= 0)
        return std::string();
    out.resize(static_cast<size_t>(got));
    return out;
}

}  // namespace win32
