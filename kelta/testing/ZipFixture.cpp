/*
 * Builds small ZIP archives with libzip for tests, then damages them at the byte level. It can
 * flip a byte in a payload or in the first entry's data, rewrite fields of central directory
 * records, or replace byte runs with others of the same length. Each damaging function reads the
 * whole file with readFile, edits the string in memory and writes it back with writeFile; any
 * failure throws std::runtime_error with the prefix "fixture: ". The central directory helpers
 * find the end record a fixed distance from the file's end, so they need an archive without a
 * comment, as writeZip writes it. Scratch makes a uniquely named folder and points the temporary
 * directory variable at its tmp subfolder, undoing both when destroyed.
 */
#include "ZipFixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

#include <zip.h>

namespace fs = std::filesystem;

namespace kelta_testing {
namespace {

#ifdef _WIN32
// TMP on Windows and TMPDIR on POSIX are the variables each platform's temporary directory lookup
// consults first.
constexpr const char* kTmpVariable = "TMP";
void setVariable(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
// _putenv_s with an empty value removes the variable.
void unsetVariable(const char* name) { _putenv_s(name, ""); }
#else
constexpr const char* kTmpVariable = "TMPDIR";
void setVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void unsetVariable(const char* name) { unsetenv(name); }
#endif

[[noreturn]] void fixtureFailed(const std::string& what) { throw std::runtime_error("fixture: " + what); }

}  // namespace

// ZIP_TRUNCATE makes the result hold only these entries even if the file already exists. A name
// ending in '/' becomes a directory entry and its data is ignored. zip_source_buffer is given
// freep 0, so libzip reads the entry's own buffer rather than a copy.
void writeZip(const fs::path& file, const std::vector<ZipEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(file.u8string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) fixtureFailed("cannot create " + file.u8string());
    for (const ZipEntry& entry : entries) {
        zip_int64_t index;
        if (!entry.name.empty() && entry.name.back() == '/') {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            if (!source) fixtureFailed("source for " + entry.name);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // A source that libzip did not take is freed here.
            if (index < 0) zip_source_free(source);
        }
        if (index < 0) fixtureFailed(std::string("cannot add ") + entry.name + ": " + zip_strerror(archive));
        // stored forces ZIP_CM_STORE so that the bytes appear verbatim in the file.
        if (entry.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The buffers are read while closing, so the entries must outlive this call.
    if (zip_close(archive) != 0) {
        // The message is copied before zip_discard frees the archive it belongs to.
        const std::string message = zip_strerror(archive);
        zip_discard(archive);
        fixtureFailed("cannot write " + file.u8string() + ": " + message);
    }
}

// XORs the byte in the middle of the first match, at offset size/2; for a 6-byte payload found at
// 100, that is byte 103. An empty payload matches at offset 0.
void corruptPayload(const fs::path& file, const std::string& payload)
{
    std::string bytes = readFile(file);
    const std::size_t at = bytes.find(payload);
    if (at == std::string::npos) fixtureFailed("payload not found");
    bytes[at + payload.size() / 2] ^= 0x20;
    writeFile(file, bytes);
}

// Reads the first local file header of the ZIP format: 30 fixed bytes, the compressed size at 18,
// the name length at 26 and the extra length at 28, all little-endian. The data follows the
// header, name and extra field. Example: name a.txt with no extra field and compressed size 100
// puts the data at 35 and flips byte 85. Data shorter than 4 bytes, or reaching past the end of
// the file, is refused.
void corruptFirstEntryData(const fs::path& file)
{
    std::string bytes = readFile(file);
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 30 || bytes.compare(0, 4, "PK\x03\x04") != 0) fixtureFailed("no local header");
    const std::size_t start = 30 + u16(26) + u16(28);
    const std::size_t size = u32(18);
    if (size < 4 || start + size > bytes.size()) fixtureFailed("entry data not found");
    bytes[start + size / 2] ^= 0x5A;
    writeFile(file, bytes);
}

namespace {

// Little-endian reader: bytes 3 down to 0 are shifted in, so the byte at at becomes the lowest.
std::uint32_t u32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t u16At(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Offsets of the central directory records, in index order.
std::vector<std::size_t> centralRecords(const std::string& bytes)
{
    // The end record of the ZIP format is 22 bytes when there is no comment; the entry count sits
    // at 10 and the directory offset at 16. Each central record is 46 fixed bytes plus the name,
    // extra and comment lengths found at 28, 30 and 32. Example: a record at 1000 with a 5-byte
    // name and nothing else puts the next record at 1051.
    if (bytes.size() < 22 || u32At(bytes, bytes.size() - 22) != 0x06054b50) fixtureFailed("no end record");
    std::size_t at = u32At(bytes, bytes.size() - 22 + 16);
    std::vector<std::size_t> records;
    for (std::size_t i = 0, count = u16At(bytes, bytes.size() - 22 + 10); i < count; ++i) {
        if (u32At(bytes, at) != 0x02014b50) fixtureFailed("no central record");
        records.push_back(at);
        at += 46 + u16At(bytes, at + 28) + u16At(bytes, at + 30) + u16At(bytes, at + 32);
    }
    return records;
}

}  // namespace

// Writes size little-endian into the uncompressed-size field at offset 24 of the chosen record, or
// of every record. Local headers are left alone, so the two disagree afterwards. An index past the
// last record changes nothing, and the file is rewritten as it was.
void setDeclaredSize(const fs::path& file, std::size_t index, std::uint32_t size)
{
    std::string bytes = readFile(file);
    const std::vector<std::size_t> records = centralRecords(bytes);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (index != kAllEntries && i != index) continue;
        for (std::size_t b = 0; b < 4; ++b) bytes[records[i] + 24 + b] = static_cast<char>(size >> (8 * b));
    }
    writeFile(file, bytes);
}

// Copies from record source to record index the method (2 bytes at 10), the CRC with both sizes
// (12 bytes at 16) and the local header offset (4 bytes at 42). The target keeps its own name.
// records.at throws std::out_of_range for an index past the end.
void shareData(const fs::path& file, std::size_t index, std::size_t source)
{
    std::string bytes = readFile(file);
    const std::vector<std::size_t> records = centralRecords(bytes);
    const std::size_t to = records.at(index);
    const std::size_t from = records.at(source);
    for (const auto& [offset, width] : {std::pair<std::size_t, std::size_t>{10, 2}, {16, 12}, {42, 4}}) {
        bytes.replace(to + offset, width, bytes, from + offset, width);
    }
    writeFile(file, bytes);
}

// Equal lengths keep every offset in the file valid. The search resumes one byte after each match
// start, in the text already replaced.
void replaceBytes(const fs::path& file, const std::string& from, const std::string& to)
{
    if (from.size() != to.size()) fixtureFailed("replacement changes the length");
    std::string bytes = readFile(file);
    std::size_t found = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1), ++found) {
        bytes.replace(at, to.size(), to);
    }
    if (found == 0) fixtureFailed("bytes to replace not found");
    writeFile(file, bytes);
}

// Reads the whole file in binary mode, with no newline translation.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) fixtureFailed("cannot read " + file.u8string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream state is checked after the write, so a failed open fails here too.
void writeFile(const fs::path& file, const std::string& data)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) fixtureFailed("cannot write " + file.u8string());
}

// An error ends the walk quietly and returns what has been collected so far; a missing root gives
// an empty list. Directories are listed along with files, with '/' separators on every platform.
std::vector<std::string> listTree(const fs::path& root)
{
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        paths.push_back(it->path().lexically_relative(root).generic_u8string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The name joins two random_device draws; create_directory returns false when the folder already
// exists, and another name is then drawn. The old variable value is saved before it is overwritten
// so that the destructor can restore it.
Scratch::Scratch()
{
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        root_ = base / ("kelta-test-" + std::to_string(random()) + std::to_string(random()));
        if (fs::create_directory(root_)) break;
    }
    fs::create_directory(tmp());
    if (const char* saved = std::getenv(kTmpVariable)) savedTmp_ = saved;
    setVariable(kTmpVariable, tmp().u8string());
}

// The variable is restored before the folder is removed; errors from the removal are ignored.
Scratch::~Scratch()
{
    if (savedTmp_) {
        setVariable(kTmpVariable, *savedTmp_);
    } else {
        unsetVariable(kTmpVariable);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

}  // namespace kelta_testing
