#pragma once
// Text conversions used by the string converters: JSON text is UTF-8, std::string
// members hold the system ANSI code page, std::wstring members hold UTF-16.
// A failed conversion gives an empty string, exactly like an empty input.
#include <string>

namespace Json {

constexpr unsigned int kCodePageAnsi = 0;      // CP_ACP
constexpr unsigned int kCodePageUtf8 = 65001;  // CP_UTF8

std::wstring MultiByteToWide(const std::string& text, unsigned int codePage);
std::string WideToMultiByte(const std::wstring& text, unsigned int codePage);

}  // namespace Json
