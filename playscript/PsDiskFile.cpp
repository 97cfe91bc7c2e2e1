#include "PsDiskFile.h"

#include "WideText.h"

#include <cwctype>

namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool EqualsUpper(const std::wstring& text, const wchar_t* upper)
{
    size_t i = 0;
    for (; i < text.size() && upper[i]; ++i) {
        if (static_cast<wchar_t>(std::towupper(text[i])) != upper[i])
            return false;
    }
    return i == text.size() && !upper[i];
}

// Windows opens a device for these names in any folder and with any extension.
bool IsDeviceElement(const std::wstring& element)
{
    std::wstring stem = element.substr(0, element.find_first_of(L".:"));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (EqualsUpper(stem, name))
            return true;
    }
    if (stem.size() != 4 || !(EqualsUpper(stem.substr(0, 3), L"COM") || EqualsUpper(stem.substr(0, 3), L"LPT")))
        return false;
    const wchar_t digit = stem[3];
    // Superscript one, two and three count as digits too.
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

// The element that starts at `from` (up to the next separator).
std::wstring ElementAt(const std::wstring& path, size_t from)
{
    size_t end = from;
    while (end < path.size() && !IsSeparator(path[end]))
        ++end;
    return path.substr(from, end - from);
}

} // namespace

bool PsNamesDevice(const std::wstring& path)
{
    std::wstring rest = path;
    const bool twoSeparators = rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1]);
    if (twoSeparators && rest.size() >= 4 && (rest[2] == L'.' || rest[2] == L'?') && IsSeparator(rest[3])) {
        // "\\?\C:\..." and "\\?\UNC\server\share\..." are long forms of ordinary paths.
        const std::wstring first = ElementAt(rest, 4);
        const bool drive = rest[2] == L'?' && first.size() == 2 && first[1] == L':' && std::iswalpha(first[0]);
        const bool unc = rest[2] == L'?' && EqualsUpper(first, L"UNC");
        if (!drive && !unc)
            return true;
        rest = unc ? L"\\" + rest.substr(7) : rest.substr(4);
    } else if (rest.size() >= 4 && IsSeparator(rest[0]) && rest[1] == L'?' && rest[2] == L'?' && IsSeparator(rest[3])) {
        return true;   // an NT path: any object of the system
    }
    if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
        // "\\server\share": the shares "pipe" and "mailslot" hold no files.
        size_t share = 2;
        while (share < rest.size() && !IsSeparator(rest[share]))
            ++share;
        const std::wstring shareName = ElementAt(rest, share + 1);
        if (share < rest.size() && (EqualsUpper(shareName, L"PIPE") || EqualsUpper(shareName, L"MAILSLOT")))
            return true;
    }
    size_t last = rest.size();
    while (last > 0 && !IsSeparator(rest[last - 1]))
        --last;
    return IsDeviceElement(rest.substr(last));
}

ScopedHandle PsOpenDiskFile(const std::wstring& path)
{
    if (path.empty() || PsNamesDevice(path))
        return ScopedHandle();
    ScopedHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h && GetFileType(h.get()) != FILE_TYPE_DISK)
        h.reset();
    return h;
}

ScopedHandle PsOpenDiskFile(const std::string& path)
{
    // A path that does not convert is empty and opens nothing.
    return PsOpenDiskFile(win32::MultiByteToWide(path, win32::kCodePageAnsi));
}
