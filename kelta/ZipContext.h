// Named data served from a ZIP archive unpacked into a private working directory.
#pragma once

#include "Context.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelt::analytics {

// A directory named by a random version-4 UUID below the system temporary
// directory; removed with everything in it on destruction, or by an interrupt.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }  // UTF-8
    const std::filesystem::path& fsPath() const { return fsPath_; }

private:
    std::filesystem::path fsPath_;
    std::string path_;
};

// The parsed "manifest.json"; its "dataMap" maps logical names to archive paths.
class Manifest {
public:
    explicit Manifest(nlohmann::json document) : document_(std::move(document)) {}
    nlohmann::json& document() { return document_; }
    const nlohmann::json& document() const { return document_; }

private:
    nlohmann::json document_;
};

class FileReader : public nrv::DataReader {
public:
    explicit FileReader(const std::string& path);  // UTF-8
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // A read error raises "failed to read data" rather than passing for the end.
    std::uint64_t read(void* buffer, std::uint64_t size) override;

private:
    std::FILE* file_ = nullptr;
};

class FileWriter : public nrv::DataWriter {
public:
    explicit FileWriter(const std::string& path);  // UTF-8
    ~FileWriter() override;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    std::uint64_t write(const void* data, std::uint64_t size) override;

private:
    std::FILE* file_ = nullptr;
};

// Every name below the working directory is made, opened and removed under the
// removal lock, so that an interrupt can remove the directory at any moment
// (Interrupt.h).
class ZipContext : public nrv::Context {
public:
    // A "manifest.json" larger than this is refused: real ones map a few names.
    static constexpr std::uintmax_t kMaxManifestBytes = 4 * 1024 * 1024;

    explicit ZipContext(const std::string& archivePath);  // UTF-8

    const char* keyAt(std::uint64_t index) const override;
    const char* mappedName(const std::string& name) const override;
    void setMapping(const std::string& name, const std::string& value) override;
    void eraseMapping(const std::string& name) override;
    std::unique_ptr<nrv::DataReader> openReader(const std::string& name) override;
    std::unique_ptr<nrv::DataWriter> openWriter(const std::string& name) override;
    void removeData(const std::string& name) override;

    const std::string& workingDirectory() const { return directory_.path(); }

    // The UTF-8 path a name stands for below the working directory, after the
    // "dataMap" lookup; nothing when it would not stay inside.
    std::optional<std::string> resolvePath(const std::string& name) const;

    // Unpacks every file entry of the archive below the directory. Archives whose
    // entries share stored bytes, entries writing more than they declare, and a
    // declared total beyond the volume's free space give "failed to write data".
    static void extractArchive(const std::string& archivePath, const std::filesystem::path& directory);

private:
    const nlohmann::json* dataMap() const;

    TempDirectory directory_;
    std::unique_ptr<Manifest> manifest_;
};

}  // namespace kelt::analytics
