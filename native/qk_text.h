#pragma once
// Text at the C boundary is UTF-8; the command library speaks UTF-16. Both
// directions convert directly, so no character is lost on the way.
#include <string>

// A null pointer or undecodable input gives what the converter makes of it
// (invalid bytes become U+FFFD); never throws for bad input.
std::wstring ToWideFromUtf8(const char* utf8);
std::wstring ToWideFromUtf8(const std::string& utf8);
std::string ToUtf8FromWide(const std::wstring& wide);
