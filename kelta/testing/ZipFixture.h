// Archives and scratch folders made by the tests themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelta_testing {

struct ZipEntry {
    std::string name;  // UTF-8; a name ending in '/' adds a directory entry
    std::string data;
    bool stored = false;  // keep the bytes uncompressed, so that tests can find and damage them
};

// Writes a new archive holding the entries in order.
void writeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);

// Flips one byte of the first occurrence of payload in the file: a stored
// entry holding it then fails its CRC check.
void corruptPayload(const std::filesystem::path& file, const std::string& payload);

// Flips one byte in the middle of the first entry's data as stored in the file
// (after its local header): for a deflated entry the inflation or its CRC check fails.
void corruptFirstEntryData(const std::filesystem::path& file);

// Changes to the central directory of an archive that writeZip wrote (no archive
// comment), as a hostile archive would have them:
// the declared uncompressed size of one entry, or of all with kAllEntries;
inline constexpr std::size_t kAllEntries = static_cast<std::size_t>(-1);
void setDeclaredSize(const std::filesystem::path& file, std::size_t index, std::uint32_t size);
// one entry pointing at the stored bytes of another (its method, CRC, sizes and offset).
void shareData(const std::filesystem::path& file, std::size_t index, std::size_t source);
// Every occurrence of `from` in the file replaced by `to`, of the same length.
void replaceBytes(const std::filesystem::path& file, const std::string& from, const std::string& to);

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& data);

// Every path below root, relative to it, sorted.
std::vector<std::string> listTree(const std::filesystem::path& root);

// A fresh folder for one test, with the system temporary directory pointed at
// its "tmp" subfolder, so that working directories land there and nowhere else.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path tmp() const { return root_ / "tmp"; }
    // Paths below tmp(): the working directories still present.
    std::vector<std::string> leftovers() const { return listTree(tmp()); }

private:
    std::filesystem::path root_;
    std::optional<std::string> savedTmp_;
};

}  // namespace kelta_testing
