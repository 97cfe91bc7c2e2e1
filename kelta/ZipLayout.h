// Where each entry of a ZIP archive lies in the file, read from the archive's
// own records. libzip does not tell where an entry's bytes are, nor the names
// exactly as stored (it alters a NUL in a name), and both are needed to refuse
// archives whose entries share their bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace kelt::analytics {

struct ZipEntryLayout {
    std::string name;         // as stored, NULs included
    std::string unicodeName;  // from the Info-ZIP Unicode path field, when there is one
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t headerOffset = 0;  // the entry's local header
    std::uint64_t dataEnd = 0;       // one past its stored data

    bool nameHoldsNul() const;
};

// The entries of the central directory in index order, each checked against its
// local header. Nothing when the records cannot be read, contradict each other,
// or the end record is ambiguous (two that both fit).
std::optional<std::vector<ZipEntryLayout>> readZipLayout(std::istream& archive);
std::optional<std::vector<ZipEntryLayout>> readZipLayout(const std::filesystem::path& archive);

// True when the stored bytes of two entries (local header to end of data) overlap.
bool entriesOverlap(const std::vector<ZipEntryLayout>& entries);

}  // namespace kelt::analytics
