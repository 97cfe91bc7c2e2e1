/*
 * Sends the program's output and opens its files using UTF-8 text and paths. On Windows, writeTo
 * asks whether a standard handle is a console. A console gets the text as UTF-16 through
 * WriteConsoleW, and anything else gets the raw bytes through WriteFile. openFile opens with
 * CreateFileW and wraps the handle through streamOf. Other systems use Boost.Nowide's streams and
 * fopen.
 */
#include "Utf8Io.h"

#ifdef _WIN32
#include <boost/nowide/convert.hpp>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <boost/nowide/cstdio.hpp>
#include <boost/nowide/iostream.hpp>
#endif

#include <algorithm>
#include <string>

namespace kelt::analytics {

#ifdef _WIN32

namespace {

void writeTo(DWORD which, std::string_view text)
{
    const HANDLE handle = GetStdHandle(which);
    // With no handle or no text, nothing is written and nothing is reported.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle, which decides the path taken.
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = boost::nowide::widen(text.data(), text.size());
        for (std::size_t at = 0; at < wide.size();) {
            DWORD written = 0;
            // At most 8192 UTF-16 units per call; a partial write advances by what was written,
            // and a failure or zero count ends the loop silently.
            const DWORD count = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
            if (!WriteConsoleW(handle, wide.data() + at, count, &written, nullptr) || written == 0) return;
            at += written;
        }
        return;
    }
    // Not through the C runtime's text mode: a line feed stays one byte.
    for (std::size_t at = 0; at < text.size();) {
        DWORD written = 0;
        // At most 1 << 20 bytes per call, which also keeps the count within a DWORD.
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1 << 20));
        if (!WriteFile(handle, text.data() + at, count, &written, nullptr) || written == 0) return;
        at += written;
    }
}

}  // namespace

void writeOutput(std::string_view text) { writeTo(STD_OUTPUT_HANDLE, text); }

void writeError(std::string_view text) { writeTo(STD_ERROR_HANDLE, text); }

std::FILE* openFile(const std::filesystem::path& path, const char* mode)
{
    // Only the first character is looked at: "wb" writes, any other mode reads.
    const bool writing = mode[0] == 'w';
    // CREATE_ALWAYS creates or truncates the file for writing; OPEN_EXISTING makes reading a
    // missing file fail. FILE_SHARE_DELETE lets the file be deleted while it is open.
    return streamOf(CreateFileW(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                    mode);
}

std::FILE* streamOf(void* handle, const char* mode)
{
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
    const bool writing = mode[0] == 'w';
    // _O_BINARY keeps the C runtime from translating line ends; on success the descriptor owns the
    // handle.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (fd < 0) {
        // The handle is still unowned here, so it is closed to keep the promise that a failure
        // leaves it closed.
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    if (!file) _close(fd);  // closes the handle too
    return file;
}

#else

void writeOutput(std::string_view text)
{
    boost::nowide::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Output is flushed on every call so it appears at once; writeError does not flush.
    boost::nowide::cout.flush();
}

void writeError(std::string_view text)
{
    boost::nowide::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::FILE* openFile(const std::filesystem::path& path, const char* mode)
{
    // The path's UTF-8 bytes are handed to Nowide's fopen.
    return boost::nowide::fopen(path.u8string().c_str(), mode);
}

#endif

}  // namespace kelt::analytics
