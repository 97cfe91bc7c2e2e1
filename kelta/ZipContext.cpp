#include "ZipContext.h"

#include "Interrupt.h"
#include "PrivateDirectory.h"
#include "SafePath.h"
#include "Utf8Io.h"
#include "ZipLayout.h"

#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <zip.h>

namespace fs = std::filesystem;

namespace kelt::analytics {
namespace {

constexpr std::size_t kChunkSize = 8192;

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void failedArchive() { throw std::runtime_error("failed to open archive"); }
[[noreturn]] void failedEntry() { throw std::runtime_error("failed to read archive entry"); }
[[noreturn]] void failedRead() { throw std::runtime_error("failed to read data"); }
[[noreturn]] void failedWrite() { throw std::runtime_error("failed to write data"); }

bool isDirectory(const fs::path& path)
{
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

// File-system failures name the operation that failed, whatever the library's own wording.
[[noreturn]] void failedFileSystem(const char* operation, const fs::path& path, std::error_code error)
{
    throw fs::filesystem_error(operation, path, error);
}

bool pathExists(const fs::path& path)
{
    std::error_code error;
    const bool found = fs::exists(path, error);  // "not found" is no error here
    if (error) failedFileSystem("exists", path, error);
    return found;
}

void createDirectories(const fs::path& dir)
{
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) failedFileSystem("create_directories", dir, error);
}

void removeAll(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error) failedFileSystem("remove_all", path, error);
}

// Copies one opened entry into the new file out, which it closes. A damaged
// entry, a failed write or more bytes than the entry declares is an error, so
// that no short file is ever taken for the entry and no entry writes more than
// was counted against the free space.
void copyEntry(zip_file_t* entry, std::FILE* out, std::uint64_t declaredSize, std::vector<char>& buffer)
{
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            std::fclose(out);
            failedEntry();
        }
        if (static_cast<std::uint64_t>(got) > declaredSize - written ||
            std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) {
            std::fclose(out);
            failedWrite();
        }
        written += static_cast<std::uint64_t>(got);
    }
    if (std::fclose(out) != 0) failedWrite();
}

// Bytes free for us on the directory's volume; nothing when the system cannot tell.
std::optional<std::uint64_t> freeSpace(const fs::path& directory)
{
    std::error_code error;
    const fs::space_info space = fs::space(directory, error);
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return space.available;
}

}  // namespace

// ---- TempDirectory

TempDirectory::TempDirectory()
{
    boost::uuids::random_generator generate;
    fsPath_ = fs::temp_directory_path() / boost::uuids::to_string(generate());
    path_ = fsPath_.u8string();
    const RemovalLock lock;
    if (!createPrivateDirectory(fsPath_)) throw std::runtime_error("failed to create temporary directory");
    removeOnInterrupt(fsPath_);
}

TempDirectory::~TempDirectory()
{
    // Whatever cannot be removed stays behind; a destructor has nobody to tell.
    const RemovalLock lock;
    std::error_code ignored;
    fs::remove_all(fsPath_, ignored);
    forgetOnInterrupt(fsPath_);
}

// ---- FileReader / FileWriter

FileReader::FileReader(const std::string& path)
{
    // Some systems open a directory for reading and fail only at the first read.
    if (isDirectory(fs::u8path(path))) failedRead();
    file_ = openFile(fs::u8path(path), "rb");
    if (!file_) failedRead();
}

FileReader::~FileReader() { std::fclose(file_); }

std::uint64_t FileReader::read(void* buffer, std::uint64_t size)
{
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), file_);
    if (got < size && std::ferror(file_)) failedRead();
    return got;
}

FileWriter::FileWriter(const std::string& path)
{
    if (isDirectory(fs::u8path(path))) failedWrite();
    file_ = openFile(fs::u8path(path), "wb");
    if (!file_) failedWrite();
    // Unbuffered, so that write's count is what reached the file: a failure
    // found only when the destructor closes the stream could not be reported.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

FileWriter::~FileWriter() { std::fclose(file_); }

std::uint64_t FileWriter::write(const void* data, std::uint64_t size)
{
    return std::fwrite(data, 1, static_cast<std::size_t>(size), file_);
}

// ---- ZipContext

ZipContext::ZipContext(const std::string& archivePath)
{
    // A failure below destroys directory_ again, which removes the working directory.
    extractArchive(archivePath, directory_.fsPath());

    const fs::path manifestPath = (directory_.fsPath() / "manifest.json").make_preferred();
    std::unique_ptr<std::FILE, FileClose> manifestFile;
    {
        const RemovalLock lock;
        if (!pathExists(manifestPath)) return;
        std::error_code error;
        // Anything but a file (a folder of that name) has no text, and empty text is no JSON.
        if (fs::is_regular_file(manifestPath, error)) {
            // The parsed document takes many times the text's size in memory.
            const std::uintmax_t size = fs::file_size(manifestPath, error);
            if (!error && size > kMaxManifestBytes) throw std::runtime_error("manifest.json too large");
            manifestFile.reset(openFile(manifestPath, "rb"));
        }
    }
    std::string text;
    if (manifestFile) {
        std::vector<char> buffer(kChunkSize);
        while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), manifestFile.get()))
            text.append(buffer.data(), got);
    }
    nlohmann::json document;
    std::istringstream in(std::move(text));
    in >> document;  // one value; what follows it is not read
    manifest_ = std::make_unique<Manifest>(std::move(document));
}

void ZipContext::extractArchive(const std::string& archivePath, const fs::path& directory)
{
    int error = 0;
    std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &error));
    if (!archive) failedArchive();

    // The archive's own records say where each entry's bytes lie. Records that
    // cannot be read, or that tell another story than libzip's, leave open what
    // would be unpacked, so the archive is refused.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    const std::optional<std::vector<ZipEntryLayout>> layout = readZipLayout(fs::u8path(archivePath));
    if (count < 0 || !layout || layout->size() != static_cast<std::uint64_t>(count)) failedArchive();
    // Entries that share their bytes let a small archive write without bound.
    if (entriesOverlap(*layout)) failedWrite();

    struct Planned {
        zip_uint64_t index;
        fs::path target;
        std::uint64_t size;
    };
    std::vector<Planned> plan;
    std::uint64_t total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto at = static_cast<zip_uint64_t>(index);
        const ZipEntryLayout& stored = (*layout)[at];
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), at, 0, &stat) != 0) failedEntry();
        if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE) || stat.size != stored.size ||
            stat.comp_size != stored.compressedSize) {
            failedArchive();
        }

        const char* rawName = zip_get_name(archive.get(), at, 0);
        if (!rawName) failedEntry();
        const std::string_view name(rawName);
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;  // directory entry
        // libzip shows a NUL in a stored name as another character: refused, like
        // every name that would not name what it says.
        if (stored.nameHoldsNul()) continue;
        std::optional<fs::path> target = pathInside(directory, name);
        if (!target) continue;
        total = stat.size > UINT64_MAX - total ? UINT64_MAX : total + stat.size;
        plan.push_back(Planned{at, std::move(*target), stat.size});
    }
    {
        const RemovalLock lock;
        const std::optional<std::uint64_t> available = freeSpace(directory);
        if (available && total > *available) failedWrite();
    }

    std::vector<char> buffer(kChunkSize);
    for (const Planned& item : plan) {
        std::unique_ptr<zip_file_t, EntryClose> entry(zip_fopen_index(archive.get(), item.index, 0));
        if (!entry) failedEntry();
        std::FILE* out = nullptr;
        {
            const RemovalLock lock;
            createDirectories(item.target.parent_path());
            out = openFile(item.target, "wb");
        }
        // A target that cannot be opened is skipped.
        if (out) copyEntry(entry.get(), out, item.size, buffer);
        if (zip_fclose(entry.release()) != 0) failedEntry();
    }
}

const nlohmann::json* ZipContext::dataMap() const
{
    if (!manifest_) return nullptr;
    const nlohmann::json& root = manifest_->document();
    if (!root.is_object()) return nullptr;
    const auto found = root.find("dataMap");
    if (found == root.end() || !found->is_object()) return nullptr;
    return &*found;
}

const char* ZipContext::keyAt(std::uint64_t index) const
{
    const nlohmann::json* map = dataMap();
    if (!map || index >= map->size()) return nullptr;
    auto member = map->begin();
    std::advance(member, static_cast<std::ptrdiff_t>(index));
    return member.key().c_str();
}

const char* ZipContext::mappedName(const std::string& name) const
{
    const nlohmann::json* map = dataMap();
    if (!map) return nullptr;
    const auto found = map->find(name);
    if (found == map->end() || !found->is_string()) return nullptr;
    return found->get_ref<const std::string&>().c_str();
}

void ZipContext::setMapping(const std::string& name, const std::string& value)
{
    // Without a manifest the mapping lives in a fresh, empty one.
    if (!manifest_) manifest_ = std::make_unique<Manifest>(nullptr);
    nlohmann::json& root = manifest_->document();
    if (root.is_object()) {
        const auto found = root.find("dataMap");
        if (found != root.end() && !found->is_object()) return;
    }
    // A null root becomes an object; any other non-object raises type_error 305.
    root["dataMap"][name] = value;
}

void ZipContext::eraseMapping(const std::string& name)
{
    if (!dataMap()) return;
    manifest_->document()["dataMap"].erase(name);
}

std::optional<std::string> ZipContext::resolvePath(const std::string& name) const
{
    const char* mapped = mappedName(name);
    const std::optional<fs::path> path = pathInside(directory_.fsPath(), mapped ? std::string_view(mapped) : name);
    if (!path) return std::nullopt;
    return fs::path(*path).make_preferred().u8string();
}

std::unique_ptr<nrv::DataReader> ZipContext::openReader(const std::string& name)
{
    const std::optional<std::string> path = resolvePath(name);
    if (!path) failedRead();
    const RemovalLock lock;
    return std::make_unique<FileReader>(*path);
}

std::unique_ptr<nrv::DataWriter> ZipContext::openWriter(const std::string& name)
{
    const std::optional<std::string> path = resolvePath(name);
    if (!path) failedWrite();
    const RemovalLock lock;
    createDirectories(fs::u8path(*path).parent_path());
    return std::make_unique<FileWriter>(*path);
}

void ZipContext::removeData(const std::string& name)
{
    const std::optional<std::string> path = resolvePath(name);
    if (!path) return;
    const RemovalLock lock;
    removeAll(fs::u8path(*path));
}

}  // namespace kelt::analytics
