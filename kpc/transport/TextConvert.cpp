/*
 * Thin wrappers over the win32 wide-text helpers that fix the code page, ANSI or UTF-8, for each
 * direction; the wide-to-wide copy uses neither.
 */
#include "TextConvert.h"

#include "WideText.h"

#include <windows.h>

std::wstring MultiByteToWString(const std::string& s, unsigned int codePage)
{
    return win32::MultiByteToWide(s, codePage);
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
    // Stops at the first NUL like a C string.
    return win32::WideToMultiByte(w.c_str(), CP_ACP);
}

std::wstring WStringToWString(const std::wstring& w)
{
    // Copies, so later edits to w do not reach the result.
    return std::wstring(w);
}
