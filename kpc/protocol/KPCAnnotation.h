#pragma once
// Annotations as they travel in "AnnotList": one text per annotation, its
// fields joined by "~" (name, item count, items), each text followed by a TAB.
// There is no escaping, so a name or item holding "~" or a TAB cannot travel.
#include <string>
#include <vector>

struct Annotation
{
    std::wstring name;
    std::vector<std::wstring> items;
    // Cleared for a text with fewer than two fields (name and items are then empty).
    bool valid = true;

    // "name~count~item~item...", whatever the valid flag.
    std::wstring FormatAnnotList() const;
};

// The pieces between any of the delimiter characters: n delimiters give n + 1
// pieces, so the empty text gives one empty piece.
std::vector<std::wstring> SplitWString(const std::wstring& text, const std::wstring& delimiters);

// Reads one annotation text. The count is read like strtol (white space, sign,
// digits); a negative count gives no items and a count beyond the fields
// present gives the fields present.
Annotation ParseAnnotList(const std::wstring& text);
