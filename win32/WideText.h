#pragma once
// The one conversion between 8-bit text (UTF-8 or the ANSI code page) and
// UTF-16. Lengths are explicit, so embedded NULs convert like any character;
// a failed conversion, or text longer than the platform call takes, gives an
// empty string exactly like an empty input. Nothing here throws for bad input.
#include <string>

namespace win32 {

constexpr unsigned int kCodePageAnsi = 0;      // CP_ACP
constexpr unsigned int kCodePageUtf8 = 65001;  // CP_UTF8

std::wstring MultiByteToWide(const std::string& text, unsigned int codePage);
std::string WideToMultiByte(const std::wstring& text, unsigned int codePage);

}  // namespace win32
