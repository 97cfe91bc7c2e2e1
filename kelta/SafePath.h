// Turning archive entry names and mapped names into paths that stay inside a directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kelt::analytics {

#ifdef _WIN32
inline constexpr bool kWindowsNames = true;
#else
inline constexpr bool kWindowsNames = false;
#endif

// The relative path that a UTF-8 name stands for, with '/' and '\' both as
// separators and "." and empty elements dropped. Nothing when the name is
// absolute, rooted, carries a drive, has a ".." element, holds a NUL or names nothing.
// With windowsNames also nothing for names holding ':' (streams, drives),
// reserved device names, and elements ending in '.' or ' ', which Windows
// trims and so would alias other names.
std::optional<std::filesystem::path> safeRelativePath(std::string_view name,
                                                      bool windowsNames = kWindowsNames);

// base joined with the name, when the result stays below base; otherwise nothing.
std::optional<std::filesystem::path> pathInside(const std::filesystem::path& base,
                                                std::string_view name,
                                                bool windowsNames = kWindowsNames);

}  // namespace kelt::analytics
