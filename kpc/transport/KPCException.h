#pragma once
#include <string>

namespace kpc {

// The command library's exception: thrown by value, always with an empty message.
// Codes: 0 wrong value kind, 1 malformed key/value pair, 2 missing key, 3 no handler.
class KPCException
{
public:
    KPCException(int code, std::wstring message) : code(code), message(std::move(message)) {}

    int code;
    std::wstring message;
};

} // namespace kpc
