/*
 * Writes an output file so that the target is only replaced once all the data has reached the
 * disk. For a regular or missing target, data goes to a hidden temporary file in the target's
 * folder. commit flushes it, syncs it, closes it and renames it over the target. The destructor
 * deletes a temporary file that was never committed. Temporary names are created and handed to the
 * interrupt clean-up under RemovalLock, so an interrupt removes them too. Devices, pipes and other
 * non-regular targets are opened and written directly, with no temporary file.
 */
#include "OutputFile.h"

#include "Interrupt.h"
#include "Utf8Io.h"

#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "ScopedHandle.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kelt::analytics {
namespace {

// Every failure surfaces as this one exception, whatever the cause.
[[noreturn]] void failedWrite() { throw std::runtime_error("failed to write data"); }

std::string randomSuffix()
{
    std::random_device random;
    // Joins two 32-bit draws into 64 bits; each of the 16 hex digits takes one nibble, lowest
    // nibble first.
    const unsigned long long value = (static_cast<unsigned long long>(random()) << 32) ^ random();
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = digits[(value >> (4 * i)) & 0xF];
    return text;
}

#ifdef _WIN32

// CREATE_NEW fails if the name already exists, so a leftover file is never reused; the constructor
// then retries with a new suffix.
std::FILE* openNew(const fs::path& path)
{
    // Nobody else reads or writes it; an interrupt may delete it.
    return streamOf(
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
        "wb");
}

std::FILE* openDirect(const fs::path& path) { return _wfopen(path.c_str(), L"wb"); }

bool syncToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

// Devices ("NUL", "CON", "COM1") and pipes, which the file system does not list.
bool isDeviceOrPipe(const fs::path& path)
{
    const ScopedHandle handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return false;
    const DWORD type = GetFileType(handle.get());
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool moveIntoPlace(const fs::path& from, const fs::path& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

#else

// O_EXCL plays the same role as CREATE_NEW on Windows. The mode 0666 is still reduced by the umask
// unless a target exists whose mode is copied.
std::FILE* openNew(const fs::path& path, const fs::path& target)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // A replaced file keeps its permissions.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

std::FILE* openDirect(const fs::path& path) { return std::fopen(path.c_str(), "wb"); }

bool isDeviceOrPipe(const fs::path&) { return false; }  // fs::status tells them apart here

bool syncToDisk(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }

bool moveIntoPlace(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

#endif

}  // namespace

OutputFile::OutputFile(const std::string& path)
{
    target_ = fs::u8path(path);
    std::error_code error;
    // A link is replaced where it points, so that the link itself stays.
    if (fs::is_symlink(fs::symlink_status(target_, error))) {
        // weakly_canonical resolves the whole chain of links, so the rename later replaces the
        // final file.
        target_ = fs::weakly_canonical(target_, error);
        if (error) failedWrite();
    }
    const fs::file_status status = fs::status(target_, error);
    if (fs::is_directory(status)) failedWrite();
    // A name that exists but is not a regular file, such as a FIFO or a device, is written in
    // place, because renaming over it would replace the device node itself.
    direct_ = (fs::exists(status) && !fs::is_regular_file(status)) || isDeviceOrPipe(target_);
    if (direct_) {
        writing_ = target_;
        file_ = openDirect(writing_);
        if (!file_) failedWrite();
        return;
    }
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    // Up to 16 fresh names are tried before giving up.
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        writing_ = folder / (".kelta-" + randomSuffix() + ".tmp");
        // The name is created and handed over under one lock, so an interrupt never sees a created
        // file it does not know about.
        const RemovalLock lock;
#ifdef _WIN32
        file_ = openNew(writing_);
#else
        file_ = openNew(writing_, target_);
#endif
        if (file_) removeOnInterrupt(writing_);
    }
    if (!file_) failedWrite();
}

OutputFile::~OutputFile()
{
    close();
    // A committed file was already handed back in commit, and a direct target is never deleted.
    if (!committed_ && !direct_) {
        const RemovalLock lock;
        std::error_code ignored;
        fs::remove(writing_, ignored);
        forgetOnInterrupt(writing_);
    }
}

void OutputFile::close()
{
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void OutputFile::write(const char* data, std::size_t size)
{
    if (!file_ || std::fwrite(data, 1, size, file_) != size) failedWrite();
}

void OutputFile::commit()
{
    if (!file_) failedWrite();
    // Buffered bytes reach the file only here, so a failed flush or close is a failed write.
    bool ok = std::fflush(file_) == 0;
    if (ok && !direct_) ok = syncToDisk(file_);
    // fclose runs even after a failed flush or sync, so the stream is always released.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) failedWrite();
    if (!direct_) {
        const RemovalLock lock;
        // If the rename fails, committed_ stays false and the destructor deletes the temporary
        // file.
        if (!moveIntoPlace(writing_, target_)) failedWrite();
        forgetOnInterrupt(writing_);
    }
    committed_ = true;
}

}  // namespace kelt::analytics
