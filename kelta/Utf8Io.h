// UTF-8 at the program's edges: its two output streams and the files it opens.
// Boost.Nowide does this where its compiled part exists; the Windows build has
// only Nowide's headers, so there the wide system calls are made here directly.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace kelt::analytics {

// A console gets the text as UTF-16; a file or pipe gets the bytes unchanged.
void writeOutput(std::string_view text);
void writeError(std::string_view text);

// The C stream for a path with any characters the file system allows; null on
// failure. mode: "rb" or "wb". On Windows the file may be deleted while open, as
// an interrupt does.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

#ifdef _WIN32
// A C stream over a file handle, which it then owns; null on failure, the handle
// closed. mode: "rb" or "wb".
std::FILE* streamOf(void* handle, const char* mode);
#endif

}  // namespace kelt::analytics
