/*
 * Tests OutputFile in a fresh directory under the system temp path, made for each test and removed
 * after it. Each test writes through OutputFile and then reads the directory back. The checks
 * cover four things: the target changes only on commit, abandoned or failed runs leave nothing
 * behind, links and permissions survive a replace on POSIX, and devices are written in place on
 * each platform. Because names() lists the whole directory sorted, any leftover unfinished file
 * shows up as an extra entry.
 */
#include "OutputFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using kelt::analytics::OutputFile;

namespace {

// Returns the message of the std::exception that call raises, or an empty string when it returns
// normally, so that a test can compare the message directly.
std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

class OutputFileTest : public ::testing::Test {
protected:
    OutputFileTest()
    {
        std::random_device random;
        // Two random_device draws joined into the name keep parallel or repeated runs from sharing
        // a directory; create_directories throws when it cannot make it, so the test fails at
        // construction.
        dir_ = fs::temp_directory_path() / ("kelta-output-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(dir_);
    }
    ~OutputFileTest() override
    {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // UTF-8, because OutputFile takes its path in that form.
    std::string path(const std::string& name) const { return (dir_ / name).u8string(); }

    static std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write(const fs::path& file, const std::string& text)
    {
        std::ofstream(file, std::ios::binary) << text;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        // Top-level names only; sorting makes the comparison with an expected vector independent
        // of the order the directory is iterated in.
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().u8string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir_;
};

TEST_F(OutputFileTest, TargetAppearsWholeOnlyOnCommit)
{
    {
        OutputFile out(path("new.bin"));
        EXPECT_EQ(out.writingPath().parent_path(), dir_);  // beside the target: the rename stays on one volume
        out.write("abc", 3);
        // Between writes the target must not exist yet: only commit brings it into being.
        EXPECT_FALSE(fs::exists(dir_ / "new.bin"));
        out.write("def", 3);
        out.commit();
    }
    EXPECT_EQ(read(dir_ / "new.bin"), "abcdef");
    // A single entry shows that the file written beside the target was moved into place and
    // nothing else remains.
    EXPECT_EQ(names(), std::vector<std::string>{"new.bin"});

    // Replacing: the old content stays until the commit.
    write(dir_ / "old.bin", "old content");
    {
        OutputFile out(path("old.bin"));
        out.write("x", 1);
        EXPECT_EQ(read(dir_ / "old.bin"), "old content");
        out.commit();
    }
    EXPECT_EQ(read(dir_ / "old.bin"), "x");
    EXPECT_EQ(names(), (std::vector<std::string>{"new.bin", "old.bin"}));
}

TEST_F(OutputFileTest, AbandonedOutputLeavesTheTargetAsItWas)
{
    write(dir_ / "kept.bin", "kept");
    {
        OutputFile out(path("kept.bin"));
        out.write(std::string(100000, 'z').data(), 100000);
    }  // destroyed without commit, as when a later step raises
    {
        OutputFile out(path("never.bin"));
        out.write("partial", 7);
    }
    EXPECT_EQ(read(dir_ / "kept.bin"), "kept");
    // Only the old file is left, so both unfinished files were removed, including the one for a
    // target that never existed.
    EXPECT_EQ(names(), std::vector<std::string>{"kept.bin"});
}

TEST_F(OutputFileTest, UnwritablePlacesFailWithoutLeftovers)
{
    fs::create_directory(dir_ / "folder");
    // A directory and a path below a missing parent must both fail in the constructor with exactly
    // this message.
    for (const std::string& target : {path("folder"), path("missing/out.bin")}) {
        EXPECT_EQ(messageOf([&] { OutputFile out(target); }), "failed to write data") << target;
    }
    // Neither failure may leave an unfinished file, either in the directory or inside the folder.
    EXPECT_EQ(names(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

#ifndef _WIN32
TEST_F(OutputFileTest, LinksPermissionsAndDevicesOnPosix)
{
    // A link keeps pointing at the file, which gets the new content.
    fs::create_directory(dir_ / "real");
    write(dir_ / "real" / "data.bin", "old");
    // A relative link target, resolved against the link's own directory.
    fs::create_symlink("real/data.bin", dir_ / "link.bin");
    {
        OutputFile out(path("link.bin"));
        out.write("new", 3);
        out.commit();
    }
    // The content reaches the linked file while the link itself remains a link, and names() shows
    // no extra file beside it.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bin"));
    EXPECT_EQ(read(dir_ / "real" / "data.bin"), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"link.bin", "real"}));

    // A replaced file keeps its permissions.
    write(dir_ / "private.bin", "secret");
    fs::permissions(dir_ / "private.bin", fs::perms::owner_read | fs::perms::owner_write);
    {
        OutputFile out(path("private.bin"));
        out.write("s", 1);
        out.commit();
    }
    // The full permission set is compared, so any bit added or dropped by the replacement fails
    // the check.
    EXPECT_EQ(fs::status(dir_ / "private.bin").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Devices are written in place: nothing is created beside them.
    OutputFile null("/dev/null");
    // For a device the writing path is the target itself, so nothing is created in /dev.
    EXPECT_EQ(null.writingPath(), fs::path("/dev/null"));
    null.write("x", 1);
    null.commit();
    // Guarded because not every POSIX system has /dev/full, which fails every write.
    if (fs::exists("/dev/full")) {
        OutputFile full("/dev/full");
        full.write("x", 1);  // buffered: the failure shows at the commit
        EXPECT_EQ(messageOf([&] { full.commit(); }), "failed to write data");
    }
}
#else
TEST_F(OutputFileTest, DevicesAreWrittenInPlaceOnWindows)
{
    const fs::path before = fs::current_path();
    // With dir_ as the working directory, a file created beside the relative "NUL" would land
    // where names() sees it.
    fs::current_path(dir_);  // a file beside "NUL" would land here
    // Both spellings, since Windows matches device names without regard to case.
    for (const char* device : {"NUL", "nul"}) {
        OutputFile out(device);
        out.write("x", 1);
        out.commit();
    }
    fs::current_path(before);
    EXPECT_TRUE(names().empty());
}
#endif

}  // namespace
