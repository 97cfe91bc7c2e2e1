/*
 * Converts between the UTF-8 used at the C boundary and UTF-16 through the win32 helpers, always
 * with the UTF-8 code page.
 */
#include "qk_text.h"

#include "WideText.h"

std::wstring ToWideFromUtf8(const std::string& utf8)
{
    return win32::MultiByteToWide(utf8, win32::kCodePageUtf8);
}

std::wstring ToWideFromUtf8(const char* utf8)
{
    // A null pointer gives an empty string without reaching the converter.
    return utf8 ? ToWideFromUtf8(std::string(utf8)) : std::wstring();
}

std::string ToUtf8FromWide(const std::wstring& wide)
{
    return win32::WideToMultiByte(wide, win32::kCodePageUtf8);
}
