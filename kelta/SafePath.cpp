/*
 * Turns a UTF-8 name from an archive or a mapping into a relative path, and checks that the path
 * stays below a base. safeRelativePath splits the name on both separators and checks each element
 * in turn. It refuses anything that could leave the base, and with windowsNames also anything that
 * would alias another name or open a device. pathInside joins the accepted result to the base and
 * checks the normalised join once more.
 */
#include "SafePath.h"

#include <array>
#include <string>

namespace kelt::analytics {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// ASCII-only and independent of the locale; other bytes, UTF-8 included, pass through unchanged.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only text is folded, so upper must already be upper case: "con" matches "CON".
bool equalsUpper(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (upperAscii(text[i]) != upper[i]) return false;
    }
    return true;
}

// Windows opens a device for these names whatever the folder or extension.
bool isDeviceName(std::string_view element)
{
    // The stem runs up to the first dot with trailing spaces dropped: "Aux.tar.gz" gives "Aux" and
    // "prn " gives "prn". Without a dot, find returns npos and the whole element is kept.
    std::string_view stem = element.substr(0, element.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);

    static constexpr std::array<std::string_view, 6> fixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view name : fixed) {
        if (equalsUpper(stem, name)) return true;
    }
    // COM and LPT need something after the prefix, so a bare "lpt" stays an ordinary name.
    if (stem.size() < 4) return false;
    std::string_view prefix = stem.substr(0, 3);
    if (!equalsUpper(prefix, "COM") && !equalsUpper(prefix, "LPT")) return false;
    std::string_view digit = stem.substr(3);
    // A single ASCII digit 1 to 9: "COM1" is a device, while "COM0" and "COM10" are not.
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    // Superscript one, two and three count as digits too.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::optional<std::filesystem::path> safeRelativePath(std::string_view name, bool windowsNames)
{
    // A leading separator makes the name rooted or absolute, "//server/share" included.
    if (name.empty() || isSeparator(name.front())) return std::nullopt;
    // The file system would stop reading the name at a NUL and so name something else.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    // A drive letter is refused on every system, "C:x" as well, which Windows reads relative to
    // that drive's current folder.
    const bool driveLetter = name.size() >= 2 && name[1] == ':' &&
                             ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (driveLetter) return std::nullopt;
    // Any other colon is refused only under Windows rules, where it would name a stream.
    if (windowsNames && name.find(':') != std::string_view::npos) return std::nullopt;

    std::filesystem::path result;
    std::size_t start = 0;
    // The loop uses <= so that the last element after the final separator is still read. For "a/"
    // the elements are "a" and then "" (start 2), after which start is 3 and the loop ends.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        const std::string_view element = name.substr(start, end - start);
        start = end + 1;

        // Skips doubled or trailing separators and "." elements.
        if (element.empty() || element == ".") continue;
        if (element == "..") return std::nullopt;
        if (windowsNames) {
            // Windows trims trailing dots and spaces, so "data.." would open "data".
            if (element.back() == '.' || element.back() == ' ') return std::nullopt;
            if (isDeviceName(element)) return std::nullopt;
        }
        // u8path reads the bytes as UTF-8 on every platform.
        result /= std::filesystem::u8path(element.begin(), element.end());
    }
    // Names made only of separators and "." elements, such as "./", name nothing.
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<std::filesystem::path> pathInside(const std::filesystem::path& base, std::string_view name,
                                                bool windowsNames)
{
    const std::optional<std::filesystem::path> relative = safeRelativePath(name, windowsNames);
    if (!relative) return std::nullopt;

    // Checked again on the joined, normalised path: the target must stay below base.
    const std::filesystem::path target = (base / *relative).lexically_normal();
    // Relative to the normalised base: for base "work/0f0e", the target "work/0f0e/a/b" gives
    // "a/b", the base itself gives ".", and an escape starts with "..".
    const std::filesystem::path below = target.lexically_relative(base.lexically_normal());
    if (below.empty() || below.is_absolute() || *below.begin() == ".." || *below.begin() == ".") {
        return std::nullopt;
    }
    return target;
}

}  // namespace kelt::analytics
