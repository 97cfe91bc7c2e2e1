#include "ZipFixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <zip.h>

namespace fs = std::filesystem;

namespace kelta_testing {
namespace {

#ifdef _WIN32
constexpr const char* kTmpVariable = "TMP";
void setVariable(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
void unsetVariable(const char* name) { _putenv_s(name, ""); }
#else
constexpr const char* kTmpVariable = "TMPDIR";
void setVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void unsetVariable(const char* name) { unsetenv(name); }
#endif

[[noreturn]] void fixtureFailed(const std::string& what) { throw std::runtime_error("fixture: " + what); }

}  // namespace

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
            if (index < 0) zip_source_free(source);
        }
        if (index < 0) fixtureFailed(std::string("cannot add ") + entry.name + ": " + zip_strerror(archive));
        if (entry.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The buffers are read while closing, so the entries must outlive this call.
    if (zip_close(archive) != 0) {
        const std::string message = zip_strerror(archive);
        zip_discard(archive);
        fixtureFailed("cannot write " + file.u8string() + ": " + message);
    }
}

void corruptPayload(const fs::path& file, const std::string& payload)
{
    std::string bytes = readFile(file);
    const std::size_t at = bytes.find(payload);
    if (at == std::string::npos) fixtureFailed("payload not found");
    bytes[at + payload.size() / 2] ^= 0x20;
    writeFile(file, bytes);
}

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

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) fixtureFailed("cannot read " + file.u8string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, const std::string& data)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) fixtureFailed("cannot write " + file.u8string());
}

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
