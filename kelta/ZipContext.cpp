#include "ZipContext.h"

#include "PrivateDirectory.h"
#include "SafePath.h"

#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/nowide/cstdio.hpp>
#include <boost/nowide/fstream.hpp>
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

// Copies one opened entry into a new file. A target that cannot be opened is
// skipped; a damaged entry or a failed write is an error, so that no short
// file is ever taken for the entry.
void copyEntry(zip_file_t* entry, const fs::path& target, std::vector<char>& buffer)
{
    std::FILE* out = boost::nowide::fopen(target.u8string().c_str(), "wb");
    if (!out) return;
    for (;;) {
        const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            std::fclose(out);
            failedEntry();
        }
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) {
            std::fclose(out);
            failedWrite();
        }
    }
    if (std::fclose(out) != 0) failedWrite();
}

}  // namespace

// ---- TempDirectory

TempDirectory::TempDirectory()
{
    boost::uuids::random_generator generate;
    fsPath_ = fs::temp_directory_path() / boost::uuids::to_string(generate());
    if (!createPrivateDirectory(fsPath_)) throw std::runtime_error("failed to create temporary directory");
    path_ = fsPath_.u8string();
}

TempDirectory::~TempDirectory()
{
    // Whatever cannot be removed stays behind; a destructor has nobody to tell.
    std::error_code ignored;
    fs::remove_all(fsPath_, ignored);
}

// ---- FileReader / FileWriter

FileReader::FileReader(const std::string& path)
{
    // Some systems open a directory for reading and fail only at the first read.
    if (isDirectory(fs::u8path(path))) failedRead();
    file_ = boost::nowide::fopen(path.c_str(), "rb");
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
    file_ = boost::nowide::fopen(path.c_str(), "wb");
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
    if (pathExists(manifestPath)) {
        boost::nowide::ifstream in(manifestPath.u8string().c_str(), std::ios::binary);
        nlohmann::json document;
        in >> document;  // one value; what follows it is not read
        manifest_ = std::make_unique<Manifest>(std::move(document));
    }
}

void ZipContext::extractArchive(const std::string& archivePath, const fs::path& directory)
{
    int error = 0;
    std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &error));
    if (!archive) throw std::runtime_error("failed to open archive");

    std::vector<char> buffer(kChunkSize);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* rawName = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0);
        if (!rawName) failedEntry();
        const std::string_view name(rawName);
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;  // directory entry
        const std::optional<fs::path> target = pathInside(directory, name);
        if (!target) continue;

        std::unique_ptr<zip_file_t, EntryClose> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
        if (!entry) failedEntry();
        createDirectories(target->parent_path());
        copyEntry(entry.get(), *target, buffer);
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
    return std::make_unique<FileReader>(*path);
}

std::unique_ptr<nrv::DataWriter> ZipContext::openWriter(const std::string& name)
{
    const std::optional<std::string> path = resolvePath(name);
    if (!path) failedWrite();
    createDirectories(fs::u8path(*path).parent_path());
    return std::make_unique<FileWriter>(*path);
}

void ZipContext::removeData(const std::string& name)
{
    const std::optional<std::string> path = resolvePath(name);
    if (!path) return;
    removeAll(fs::u8path(*path));
}

}  // namespace kelt::analytics
