/*
 * Google Test cases for ZipContext and its file streams. Each case writes an archive through the
 * fixture and constructs a context, which unpacks the whole archive at once. The case then checks
 * how names resolve and what reads, writes, mapping changes and removals do. Many cases also check
 * that the scratch area holds no leftovers, both after a context is destroyed and after its
 * constructor has thrown. The zip64 case builds its bytes by hand with le and crc32Of, because the
 * fixture writer is not used for that layout.
 */
#include "ZipContext.h"
#include "testing/ZipFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fs = std::filesystem;
using kelt::analytics::ZipContext;
using namespace kelta_testing;

namespace {

// Keeps reading until read returns 0. For "top" the loop gets 3 bytes and then 0, so no error is
// mistaken for the end here.
std::string readAll(nrv::DataReader& reader)
{
    std::string data;
    char buffer[7];  // small, so that entries take several reads
    for (std::uint64_t got; (got = reader.read(buffer, sizeof(buffer))) != 0;) data.append(buffer, got);
    return data;
}

// The message of the std::exception that call raises, or "" when none.
std::string messageOf(const std::function<void()>& call)
{
    // Only std::exception is caught, so other exceptions still fail the test. A throw whose
    // message is empty would look the same as no throw.
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

class ZipContextTest : public ::testing::Test {
protected:
    // Every call writes the same "archive.zip" and overwrites the last one. This does not affect
    // contexts that already exist, because the constructor has finished unpacking before the file
    // changes.
    fs::path archive(const std::vector<ZipEntry>& entries)
    {
        const fs::path file = scratch_.root() / "archive.zip";
        writeZip(file, entries);
        return file;
    }

    Scratch scratch_;
};

TEST_F(ZipContextTest, WorkingDirectoryIsAFreshUuidFolderRemovedAfterwards)
{
    const fs::path file = archive({{"a.txt", "A"}});
    std::string work;
    {
        ZipContext context(file.u8string());
        work = context.workingDirectory();
        const fs::path path = fs::u8path(work);
        // The working directory must sit directly below the temporary directory as the fixture
        // sees it, not below the archive's folder.
        EXPECT_EQ(path.parent_path(), scratch_.tmp());
        const std::string name = path.filename().u8string();
        // This is the canonical UUID text form: 36 characters, with hyphens at 8, 13, 18 and 23
        // and lowercase hex everywhere else.
        ASSERT_EQ(name.size(), 36u) << name;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                EXPECT_EQ(name[i], '-');
            } else {
                EXPECT_TRUE((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')) << name;
            }
        }
        EXPECT_EQ(name[14], '4') << "version 4";
        EXPECT_TRUE(fs::is_regular_file(path / "a.txt"));
        // A second context from the same archive must get its own directory while the first one is
        // still alive.
        ZipContext second(file.u8string());
        EXPECT_NE(second.workingDirectory(), work);
    }
    // Leaving the scope destroys both contexts, so both directories must be gone.
    EXPECT_FALSE(fs::exists(fs::u8path(work)));
    EXPECT_TRUE(scratch_.leftovers().empty());
}

TEST_F(ZipContextTest, WithoutManifestNamesAreArchivePaths)
{
    const fs::path file = archive({{"dir/sub/data.bin", std::string("bin\0ary", 7)},
                                   {"empty.txt", ""},
                                   {"only-dir/", ""},
                                   {"top.txt", "top"},
                                   {"twice/x.txt", "first"},
                                   {"./twice/x.txt", "second"}});  // the same target: the later entry wins
    // None of these entries is "manifest.json", so every name is a plain path inside the archive.
    ZipContext context(file.u8string());
    const fs::path work = fs::u8path(context.workingDirectory());

    EXPECT_EQ(readAll(*context.openReader("dir/sub/data.bin")), std::string("bin\0ary", 7));
    // Backslashes work as separators when a name is resolved, so both spellings reach the same
    // file.
    EXPECT_EQ(readAll(*context.openReader("dir\\sub\\data.bin")), std::string("bin\0ary", 7));
    EXPECT_EQ(readAll(*context.openReader("empty.txt")), "");
    EXPECT_EQ(readAll(*context.openReader("top.txt")), "top");
    // "./twice/x.txt" normalises to the same target as "twice/x.txt", and the later entry in the
    // archive overwrote the earlier one.
    EXPECT_EQ(readAll(*context.openReader("twice/x.txt")), "second");
    EXPECT_EQ(context.resolvePath("dir/sub/data.bin"), (work / "dir" / "sub" / "data.bin").u8string());

    // A directory entry creates nothing; an entry inside a folder creates the folder.
    EXPECT_FALSE(fs::exists(work / "only-dir"));
    EXPECT_TRUE(fs::is_directory(work / "dir" / "sub"));

    // With no manifest there is no "dataMap", so there are no keys and no mappings.
    EXPECT_EQ(context.keyAt(0), nullptr);
    EXPECT_EQ(context.mappedName("top.txt"), nullptr);
    EXPECT_EQ(messageOf([&] { context.openReader("missing.txt"); }), "failed to read data");
    // A name that resolves to a folder fails in the same way as a missing file.
    EXPECT_EQ(messageOf([&] { context.openReader("dir/sub"); }), "failed to read data");
    EXPECT_EQ(messageOf([&] { context.openReader(""); }), "failed to read data");
}

TEST_F(ZipContextTest, DataMapResolvesLogicalNames)
{
    // The map gives string values, a backslash value and a number, plus a key whose file is not in
    // the archive.
    const fs::path file = archive({
        {"manifest.json",
         R"({"dataMap": {"b": "data/b.bin", "a": "data\\a.bin", "num": 5, "gone": "data/none.bin"}, "other": 1})"},
        {"data/a.bin", "alpha"},
        {"data/b.bin", "beta"},
        {"num", "the name itself"},
    });
    ZipContext context(file.u8string());

    EXPECT_EQ(readAll(*context.openReader("a")), "alpha");
    EXPECT_EQ(readAll(*context.openReader("b")), "beta");
    // A non-string map value is skipped, so "num" falls back to being read as an archive path.
    EXPECT_EQ(readAll(*context.openReader("num")), "the name itself");  // a number maps nothing
    EXPECT_EQ(readAll(*context.openReader("data/a.bin")), "alpha");     // unmapped names are paths
    // A key mapped to a missing file fails to read. It does not fall back to a file named after
    // the key.
    EXPECT_EQ(messageOf([&] { context.openReader("gone"); }), "failed to read data");

    EXPECT_STREQ(context.mappedName("b"), "data/b.bin");
    EXPECT_EQ(context.mappedName("num"), nullptr);
    EXPECT_EQ(context.mappedName("other"), nullptr);

    // Keys in byte order, whatever the order in the file.
    EXPECT_STREQ(context.keyAt(0), "a");
    EXPECT_STREQ(context.keyAt(1), "b");
    // Keys are listed whether or not the file they point to exists.
    EXPECT_STREQ(context.keyAt(2), "gone");
    EXPECT_STREQ(context.keyAt(3), "num");
    // An index past the last key gives null rather than an error.
    EXPECT_EQ(context.keyAt(4), nullptr);
}

TEST_F(ZipContextTest, ManifestParsing)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // Text after the first JSON value is ignored. An unclosed object, a comment or an empty
    // manifest fails to parse.
    const Case cases[] = {
        {R"({"dataMap": {"x": "x.bin"}} trailing text)", true},
        {R"({"dataMap": {"x": "x.bin"}}{"second": 1})", true},
        {R"({"dataMap": {"x": "x.bin"})", false},
        {R"(// comment
{"dataMap": {"x": "x.bin"}})", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path file = archive({{"manifest.json", c.text}, {"x.bin", "X"}});
        if (c.accepted) {
            ZipContext context(file.u8string());
            EXPECT_EQ(readAll(*context.openReader("x")), "X");
        } else {
            // The parse error leaves the constructor unchanged. The directory member is already
            // built, so the unwind removes it, and the next line checks that.
            EXPECT_THROW(ZipContext context(file.u8string()), nlohmann::json::parse_error);
        }
        EXPECT_TRUE(scratch_.leftovers().empty());
    }
}

TEST_F(ZipContextTest, DamagedArchivesAndEntriesFailWithoutLeftovers)
{
    const std::string payload(4000, 'p');

    const fs::path notZip = scratch_.root() / "not.zip";
    // The file exists but is not a ZIP.
    writeFile(notZip, "this is not an archive");
    EXPECT_EQ(messageOf([&] { ZipContext c(notZip.u8string()); }), "failed to open archive");

    const fs::path truncated = archive({{"a.txt", payload}});
    const std::string bytes = readFile(truncated);
    // Cutting the file in half drops the central directory, so the archive cannot be opened at
    // all.
    writeFile(truncated, bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(messageOf([&] { ZipContext c(truncated.u8string()); }), "failed to open archive");

    EXPECT_EQ(messageOf([&] { ZipContext c((scratch_.root() / "absent.zip").u8string()); }),
              "failed to open archive");

    // Stored entry with one byte flipped: the CRC check fails at its end.
    const fs::path corrupt = archive({{"good.txt", "good"}, {"bad.bin", payload, true}});
    corruptPayload(corrupt, payload);
    // Damaged entry data shows up as a different error from a damaged archive structure. The error
    // also comes after an intact entry has already been unpacked.
    EXPECT_EQ(messageOf([&] { ZipContext c(corrupt.u8string()); }), "failed to read archive entry");

    // Deflated entry with one byte of its compressed stream changed.
    std::string text;
    // This builds about 3000 short rows, long enough for the fixture to deflate them. That gives
    // the corruption a compressed stream to hit.
    for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i * 7919 % 1000) + ";";
    const fs::path deflated = archive({{"rows.txt", text}, {"good.txt", "good"}});
    corruptFirstEntryData(deflated);
    EXPECT_EQ(messageOf([&] { ZipContext c(deflated.u8string()); }), "failed to read archive entry");

    // None of the failures above, including the ones part-way through unpacking, may leave files
    // behind.
    EXPECT_TRUE(scratch_.leftovers().empty());
}

TEST_F(ZipContextTest, ArchivesThatWouldWriteWithoutBoundAreRefused)
{
    const std::string stream(100000, 's');  // deflates to a few hundred bytes
    std::vector<ZipEntry> entries = {{"stream.bin", stream}};
    // Twenty one-byte entries follow the stream entry. The damage cases below rewrite them to
    // point at the stream's data or to lie about sizes.
    for (int i = 0; i < 20; ++i) entries.push_back({"copy" + std::to_string(i) + ".bin", "c"});

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"twenty entries sharing one stream",
         [](const fs::path& file) {
             // Entries 1 to 20 are all pointed at the data of entry 0. Unpacked, that would turn
             // one compressed stream into twenty 100000-byte files.
             for (std::size_t i = 1; i <= 20; ++i) shareData(file, i, 0);
         }},
        {"one entry sharing another's", [](const fs::path& file) { shareData(file, 3, 0); }},
        {"an entry inflating past its declared size", [](const fs::path& file) { setDeclaredSize(file, 0, 1000); }},
        {"an entry declaring nothing but holding bytes", [](const fs::path& file) { setDeclaredSize(file, 0, 0); }},
        // Far more than any test machine has free, declared by a 300 KB archive.
        {"a declared total beyond the free space",
         [](const fs::path& file) { setDeclaredSize(file, kAllEntries, 0xFFFFFFFE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZipEntry> many = entries;
        // Only the free-space case adds 4000 more stored entries. Each entry in the large count
        // declares nearly 4 GiB, which pushes the declared total far past any free space.
        if (std::string(c.what).find("free space") != std::string::npos) {
            for (int i = 0; i < 4000; ++i) many.push_back({"big" + std::to_string(i), "b", true});
        }
        const fs::path file = archive(many);
        c.damage(file);
        // Every kind of damage gives the same write error, which is raised before or while
        // writing. Each one must still leave nothing behind.
        EXPECT_EQ(messageOf([&] { ZipContext context(file.u8string()); }), "failed to write data");
        EXPECT_TRUE(scratch_.leftovers().empty());
    }

    // The same entries undamaged unpack.
    ZipContext context(archive(entries).u8string());
    // This is the control case: the undamaged entries unpack, and the 100000-byte stream reads
    // back exactly.
    EXPECT_EQ(readAll(*context.openReader("stream.bin")), stream);
}

TEST_F(ZipContextTest, RecordsThatCannotBeCheckedRefuseTheArchive)
{
    // The central directory names a local header that is not there.
    const fs::path file = archive({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    std::string bytes = readFile(file);
    // The search starts at index 1, so it skips the first local header at offset 0. It changes the
    // signature of b.txt's local header, and the central directory then points at bytes that are
    // no header.
    bytes.replace(bytes.find("PK\x03\x04", 1), 4, "PK\x09\x09");
    writeFile(file, bytes);
    EXPECT_EQ(messageOf([&] { ZipContext context(file.u8string()); }), "failed to open archive");
    EXPECT_TRUE(scratch_.leftovers().empty());
}

// Little-endian bytes of an integer.
std::string le(std::uint64_t value, std::size_t width)
{
    std::string bytes;
    // Lowest byte first. For example, le(0x0102, 2) gives the bytes 0x02 then 0x01.
    for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

std::uint32_t crc32Of(const std::string& data)
{
    // This is the bit-by-bit reflected CRC-32 that ZIP uses. For an empty string the loop never
    // runs, and the result is ~0xFFFFFFFF, which is 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : data) {
        crc ^= byte;
        // The expression 0u - (crc & 1) is all ones when the low bit is set and zero when it is
        // not. This applies the polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// One stored entry written the 64-bit way: every size and offset in the extra fields.
// The short end record holds markers, or (as some streaming writers do) the values.
std::string zip64Archive(const std::string& name, const std::string& data, bool markersInEnd)
{
    // The entry is stored, not compressed, so its uncompressed and compressed sizes are both
    // data.size().
    const std::string sizes = le(data.size(), 8) + le(data.size(), 8);
    // This is the local header. Its 32-bit sizes are set to 0xFFFFFFFF, and a zip64 extra field
    // (id 1, 16 bytes) carries the real sizes.
    std::string bytes = le(0x04034b50, 4) + le(45, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) +
                        le(crc32Of(data), 4) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(name.size(), 2) +
                        le(20, 2) + name + le(1, 2) + le(16, 2) + sizes + data;
    const std::size_t directory = bytes.size();
    // This is the central directory entry. Its sizes and local header offset are 0xFFFFFFFF, and
    // its 24-byte zip64 extra holds both sizes followed by offset 0.
    bytes += le(0x02014b50, 4) + le(45, 2) + le(45, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) +
             le(crc32Of(data), 4) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(name.size(), 2) + le(28, 2) +
             le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0xFFFFFFFF, 4) + name + le(1, 2) + le(24, 2) + sizes +
             le(0, 8);
    const std::size_t record = bytes.size();
    // This is the zip64 end record. It gives one entry, the directory's size (record minus
    // directory) and the directory's offset.
    bytes += le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(1, 8) + le(1, 8) +
             le(record - directory, 8) + le(directory, 8);
    // The locator points back at the zip64 end record's offset, so a reader can find that record
    // from the end of the file.
    bytes += le(0x07064b50, 4) + le(0, 4) + le(record, 8) + le(1, 4);
    const std::size_t count = markersInEnd ? 0xFFFF : 1;
    // With markers, the short record's counts are 0xFFFF and its size and offset are 0xFFFFFFFF,
    // so the reader must use the zip64 record. Without markers, both records hold the real values.
    bytes += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(count, 2) + le(count, 2) +
             le(markersInEnd ? 0xFFFFFFFF : record - directory, 4) + le(markersInEnd ? 0xFFFFFFFF : directory, 4) +
             le(0, 2);
    return bytes;
}

TEST_F(ZipContextTest, Zip64RecordsAreRead)
{
    const fs::path file = scratch_.root() / "zip64.zip";
    for (bool markers : {true, false}) {
        writeFile(file, zip64Archive("wide.txt", "sixty-four", markers));
        ZipContext context(file.u8string());
        EXPECT_EQ(readAll(*context.openReader("wide.txt")), "sixty-four") << markers;
    }
}

TEST_F(ZipContextTest, NamesAsStoredDecide)
{
    // libzip shows the NUL as another character: that name must not be written at all.
    const fs::path file = archive({{"nulXevil.txt", "evil"}, {"dupA.txt", "first"}, {"dupB.txt", "second"},
                                   {"good.txt", "good"}});
    // The replacement has the same 12 bytes as the original name, so no length or offset in the
    // archive changes.
    replaceBytes(file, "nulXevil.txt", std::string("nul\0evil.txt", 12));
    // Both names are 8 bytes long, so the archive layout stays valid while the name repeats.
    replaceBytes(file, "dupB.txt", "dupA.txt");  // the same name twice: the later one wins
    ZipContext context(file.u8string());
    const std::vector<std::string> expected = {"dupA.txt", "good.txt"};
    // The tree holds only dupA.txt and good.txt. Nothing was written for the name that contains
    // the NUL, not even a shortened "nul".
    EXPECT_EQ(listTree(fs::u8path(context.workingDirectory())), expected);
    EXPECT_EQ(readAll(*context.openReader("dupA.txt")), "second");
}

TEST_F(ZipContextTest, ManifestBoundAndManifestThatIsNoFile)
{
    const std::size_t bound = ZipContext::kMaxManifestBytes;
    const std::string head = R"({"dataMap": {"x": "x.bin"}, "pad": ")";
    // The head, plus bound minus head.size() minus 2 padding bytes, plus the 2-byte tail `"}`,
    // comes to exactly kMaxManifestBytes.
    const std::string atBound = head + std::string(bound - head.size() - 2, 'p') + "\"}";
    ASSERT_EQ(atBound.size(), bound);
    {
        ZipContext context(archive({{"manifest.json", atBound}, {"x.bin", "X"}}).u8string());
        EXPECT_EQ(readAll(*context.openReader("x")), "X");
    }
    // One byte over the bound, so the size limit applies to the stored length and not to what the
    // JSON parses to.
    const std::string over = atBound + " ";
    EXPECT_EQ(messageOf([&] { ZipContext c(archive({{"manifest.json", over}}).u8string()); }),
              "manifest.json too large");

    // A folder named like the manifest gives the error of a manifest that is no JSON.
    EXPECT_THROW(ZipContext c(archive({{"manifest.json/inner.txt", "x"}}).u8string()), nlohmann::json::parse_error);
    EXPECT_TRUE(scratch_.leftovers().empty());
}

TEST_F(ZipContextTest, FileSystemErrorsNameTheOperation)
{
    // "a" is a file, so the folder for "a/b" cannot be made.
    const fs::path clash = archive({{"a", "A"}, {"a/b", "B"}});
    try {
        ZipContext context(clash.u8string());
        FAIL() << "no exception";
    } catch (const fs::filesystem_error& error) {
        // The filesystem error passes through unchanged, names the operation, and names the file
        // "a" that blocks the folder.
        EXPECT_NE(std::string(error.what()).find("create_directories"), std::string::npos) << error.what();
        EXPECT_EQ(error.path1().filename(), "a");
    }
    EXPECT_TRUE(scratch_.leftovers().empty());

    ZipContext context(archive({{"a", "A"}}).u8string());
    try {
        // openWriter makes the missing folders too, and it reports the same create_directories
        // error when "a" is a file.
        context.openWriter("a/new.bin");
        FAIL() << "no exception";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("create_directories"), std::string::npos) << error.what();
    }
}

TEST_F(ZipContextTest, HostileEntryNamesAreNotWrittenAnywhere)
{
    // This absolute path points inside the scratch root, so an escape would show up in the tree
    // listing below.
    const std::string absolute = (scratch_.root() / "abs-escape.txt").generic_u8string();
    const std::string hostile[] = {
        "../escape.txt",     "../../escape.txt",   "a/../../escape.txt", "..\\escape.txt",
        "a\\..\\..\\escape.txt", "./../escape.txt", absolute,             "\\rooted.txt",
        "C:escape.txt",      "C:\\escape.txt",     "//server/share/x",  "a/../b.txt",
    };
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        const fs::path file = archive({{name, "escaped"}, {"good.txt", "good"}});
        {
            ZipContext context(file.u8string());
            EXPECT_EQ(readAll(*context.openReader("good.txt")), "good");
            const std::string work = fs::u8path(context.workingDirectory()).filename().u8string();
            // Only the archive, the temporary folder, the working directory and good.txt may
            // exist. "a/../b.txt" is missing as well, so names with ".." are skipped even when
            // they would stay inside.
            const std::vector<std::string> expected = {"archive.zip", "tmp", "tmp/" + work, "tmp/" + work + "/good.txt"};
            EXPECT_EQ(listTree(scratch_.root()), expected);
        }
        EXPECT_TRUE(scratch_.leftovers().empty());
    }
}

TEST_F(ZipContextTest, HostileDataMapValuesAreRefused)
{
    writeFile(scratch_.root() / "secret.txt", "secret");
    const std::string absolute = (scratch_.root() / "secret.txt").generic_u8string();
    const std::string values[] = {"../secret.txt", "..\\secret.txt", "x/../../secret.txt",
                                  absolute,        "/secret.txt",    "C:/secret.txt", ""};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const nlohmann::json manifest = {{"dataMap", {{"key", value}}}};
        const fs::path file = archive({{"manifest.json", manifest.dump()}, {"x/in.txt", "in"}});
        ZipContext context(file.u8string());
        EXPECT_EQ(context.resolvePath("key"), std::nullopt);
        EXPECT_EQ(messageOf([&] { context.openReader("key"); }), "failed to read data");
        EXPECT_EQ(messageOf([&] { context.openWriter("key"); }), "failed to write data");
        // Removal of a refused name fails silently, touching neither the secret outside nor the
        // files inside.
        context.removeData("key");
        EXPECT_EQ(readFile(scratch_.root() / "secret.txt"), "secret");
        EXPECT_TRUE(fs::exists(fs::u8path(context.workingDirectory()) / "x" / "in.txt"));
    }
}

TEST_F(ZipContextTest, WriterAndRemovalStayInTheWorkingDirectory)
{
    ZipContext context(archive({{"old/data.bin", "old"}}).u8string());
    {
        auto writer = context.openWriter("new/deep/data.bin");
        EXPECT_EQ(writer->write("fresh", 5), 5u);
    }
    // The writer made "new/deep" and the file in it. Destroying the writer at the end of the scope
    // lets the data be read back.
    EXPECT_EQ(readAll(*context.openReader("new\\deep\\data.bin")), "fresh");

    // "old" is a folder, and removeData takes it away together with the data.bin inside it.
    context.removeData("old");
    EXPECT_EQ(messageOf([&] { context.openReader("old/data.bin"); }), "failed to read data");
    context.removeData("not/there");  // nothing to remove is no error
    context.removeData(".");          // names no data: the working directory stays
    context.removeData(std::string("\0old", 4));  // nor does a name the file system would cut short
    // A name that starts with NUL is refused for writing before any file is opened.
    EXPECT_EQ(messageOf([&] { context.openWriter(std::string("\0x", 2)); }), "failed to write data");
    EXPECT_TRUE(fs::is_directory(fs::u8path(context.workingDirectory())));
    // A name that resolves to an existing folder cannot be opened as a file to write.
    EXPECT_EQ(messageOf([&] { context.openWriter("new"); }), "failed to write data");  // a folder
}

#ifdef __linux__
TEST(FileStreams, DeviceErrorsAreNotTakenForTheEnd)
{
    // Reading this file at offset 0 fails with an I/O error.
    kelt::analytics::FileReader reader("/proc/self/mem");
    char buffer[16];
    EXPECT_EQ(messageOf([&] { reader.read(buffer, sizeof(buffer)); }), "failed to read data");

    // Every write to this device fails: the count must say so at once.
    kelt::analytics::FileWriter writer("/dev/full");
    EXPECT_EQ(writer.write("data", 4), 0u);
}
#endif

TEST_F(ZipContextTest, MappingChanges)
{
    {
        // No manifest: mappings start from an empty one.
        ZipContext context(archive({{"real.bin", "real"}}).u8string());
        // Without a manifest, setMapping starts from an empty map, and later lookups resolve
        // through the new entry.
        context.setMapping("logical", "real.bin");
        EXPECT_EQ(readAll(*context.openReader("logical")), "real");
        context.setMapping("logical", "other.bin");
        EXPECT_STREQ(context.mappedName("logical"), "other.bin");
        context.eraseMapping("logical");
        // Erasing a key that is not there does nothing and throws nothing.
        context.eraseMapping("never-there");
        EXPECT_EQ(context.mappedName("logical"), nullptr);
    }
    {
        ZipContext context(archive({{"manifest.json", R"({"dataMap": "not an object"})"}}).u8string());
        // When "dataMap" is not an object, setMapping neither stores the entry nor makes one
        // visible.
        context.setMapping("a", "b");
        EXPECT_EQ(context.mappedName("a"), nullptr);
        EXPECT_EQ(context.keyAt(0), nullptr);
    }
    {
        ZipContext context(archive({{"manifest.json", "null"}}).u8string());
        // A null manifest becomes an object with a "dataMap", so the mapping is kept.
        context.setMapping("a", "b");
        EXPECT_STREQ(context.mappedName("a"), "b");
    }
    {
        ZipContext context(archive({{"manifest.json", "[1, 2]"}}).u8string());
        try {
            context.setMapping("a", "b");
            FAIL() << "no exception";
        } catch (const nlohmann::json::type_error& error) {
            // nlohmann::json raises type_error 305 when operator[] with a string key is used on an
            // array. The error reaches the caller unchanged.
            EXPECT_EQ(error.id, 305);
        }
    }
}

TEST_F(ZipContextTest, NonAsciiNamesAndPaths)
{
    const std::string folder = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";  // Japanese "data"
    const std::string entry = folder + "/gr\xC3\xBC\xC3\x9F.bin";
    // The archive sits in a folder with non-ASCII characters and has a non-ASCII name, so the
    // UTF-8 archive path itself is tested.
    const fs::path dir = scratch_.root() / fs::u8path("\xC3\xA4rchiv \xE2\x82\xAC");
    fs::create_directory(dir);
    const fs::path file = dir / fs::u8path("\xC3\xBC.zip");
    const nlohmann::json manifest = {{"dataMap", {{"\xCE\xB1", entry}}}};
    writeZip(file, {{"manifest.json", manifest.dump()}, {entry, "unicode"}});

    ZipContext context(file.u8string());
    // The non-ASCII key resolves through "dataMap", and the entry path also works directly as a
    // name.
    EXPECT_EQ(readAll(*context.openReader("\xCE\xB1")), "unicode");
    EXPECT_EQ(readAll(*context.openReader(entry)), "unicode");
    EXPECT_STREQ(context.keyAt(0), "\xCE\xB1");
}

}  // namespace
