// A directory that only its owner may enter.
#pragma once

#include <filesystem>

namespace kelt::analytics {

// Creates the one directory (not its parents) with owner-only access where the
// file system has permissions. Returns false when it already exists; other
// failures raise std::filesystem::filesystem_error for "create_directory".
bool createPrivateDirectory(const std::filesystem::path& dir);

}  // namespace kelt::analytics
