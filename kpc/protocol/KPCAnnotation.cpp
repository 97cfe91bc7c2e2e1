/*
 * Turns annotations to and from their "~"-joined text form and splits texts on delimiter
 * characters. FormatAnnotList writes the name, the item count and the items. ParseAnnotList splits
 * one text with SplitWString and trusts the count field only as far as ReadCount allows, so a text
 * from the peer never indexes past its own fields. Writing a record and reading it back gives the
 * same record only when no name or item holds "~".
 */
#include "KPCAnnotation.h"

#include <cstddef>
#include <iterator>

namespace {

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// The count field read as a signed decimal, clamped to [0, limit]: the count
// comes from the peer, so it is never trusted beyond the fields that follow it.
size_t ReadCount(const std::wstring& field, size_t limit)
{
    // Trace: "  +12" with limit 3 skips the blanks, takes the sign, reads 12 and returns 3; "7x"
    // reads 7; an empty field or one with no digits gives 0.
    size_t i = 0;
    while (i < field.size() && IsSpace(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == L'+' || field[i] == L'-'))
        negative = field[i++] == L'-';
    size_t value = 0;
    for (; i < field.size() && field[i] >= L'0' && field[i] <= L'9'; ++i)
    {
        // Once past the limit the remaining digits no longer matter.
        if (value <= limit)
            value = value * 10 + static_cast<size_t>(field[i] - L'0');
    }
    if (negative)
        return 0;
    return value < limit ? value : limit;
}

} // namespace

std::wstring Annotation::FormatAnnotList() const
{
    std::wstring text = name;
    text += L'~';
    text += std::to_wstring(items.size());
    for (const std::wstring& item : items)
    {
        text += L'~';
        text += item;
    }
    return text;
}

std::vector<std::wstring> SplitWString(const std::wstring& text, const std::wstring& delimiters)
{
    std::vector<std::wstring> pieces;
    size_t start = 0;
    if (!delimiters.empty())
    {
        // The start < size test ends the loop when a delimiter is the last character, so "a~b~"
        // gives "a", "b" and, at 123, the empty piece after the final "~".
        for (size_t at; start < text.size() && (at = text.find_first_of(delimiters, start)) != std::wstring::npos;
             start = at + 1)
            pieces.push_back(text.substr(start, at - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

Annotation ParseAnnotList(const std::wstring& text)
{
    Annotation record;
    // Trace: "n~1~x~y" has 4 fields, limit 2, count 1, so items is {"x"} and "y" is dropped;
    // "n~5~x" clamps 5 to 1 and gives {"x"}.
    std::vector<std::wstring> fields = SplitWString(text, L"~");
    // A text with only a name, such as "n" or the empty piece behind a final TAB, has one field
    // and is marked not valid.
    if (fields.size() < 2)
    {
        record.valid = false;
        return record;
    }
    record.name = std::move(fields[0]);
    const size_t count = ReadCount(fields[1], fields.size() - 2);
    record.items.assign(std::make_move_iterator(fields.begin() + 2),
                        std::make_move_iterator(fields.begin() + 2 + static_cast<std::ptrdiff_t>(count)));
    return record;
}
