#pragma once
// Conversions between 8-bit text (UTF-8 or the ANSI code page) and UTF-16.
// Every conversion yields an empty string on failure; none throws for bad input.
#include <string>

std::wstring MultiByteToWString(const std::string& s, unsigned int codePage);
std::wstring AnsiToWString(const std::string& s);
std::wstring Utf8ToWString(const std::string& s);
std::string WStringToAnsi(const std::wstring& w);
std::wstring WStringToWString(const std::wstring& w);
