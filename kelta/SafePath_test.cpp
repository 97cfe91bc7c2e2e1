/*
 * Tests safeRelativePath and pathInside with tables of names. Each row holds a name and the
 * expected relative path in generic form, or null when the name must be refused. The common table
 * runs under both rule sets. A second pair of tables shows names accepted under POSIX rules but
 * refused under Windows rules, along with near misses that stay ordinary. pathInside is checked
 * for joining, escapes, and names holding a NUL.
 */
#include "SafePath.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;
using kelt::analytics::pathInside;
using kelt::analytics::safeRelativePath;

namespace {

// One table row: a name and the result expected for it.
struct Case {
    const char* name;
    const char* expected;  // generic form of the relative path, or null when refused
};

// Accepted results are compared in generic form, so '\' and '/' read the same on each platform;
// they also must be neither absolute nor rooted.
void expectTable(const Case* cases, std::size_t count, bool windowsNames)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const auto got = safeRelativePath(c.name, windowsNames);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << "refused: " << c.name;
            EXPECT_EQ(got->generic_u8string(), c.expected) << c.name;
            EXPECT_FALSE(got->is_absolute()) << c.name;
            EXPECT_FALSE(got->has_root_path()) << c.name;
        } else {
            // A refusal must come back as an empty optional.
            EXPECT_FALSE(got.has_value()) << "accepted: " << c.name << " as " << got->generic_u8string();
        }
    }
}

// Rules that hold on every system.
const Case kCommon[] = {
    {"data.bin", "data.bin"},
    {"dir/sub/data.bin", "dir/sub/data.bin"},
    {"dir\\sub\\data.bin", "dir/sub/data.bin"},
    {"dir/./sub//data.bin", "dir/sub/data.bin"},
    {"./data.bin", "data.bin"},
    {"mixed\\sep/data.bin", "mixed/sep/data.bin"},
    {"..data", "..data"},
    {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/\xC3\xBC.bin", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/\xC3\xBC.bin"},
    {"", nullptr},
    {".", nullptr},
    {"./", nullptr},
    {"..", nullptr},
    {"../escape", nullptr},
    {"..\\escape", nullptr},
    {"a/../../escape", nullptr},
    {"a\\..\\..\\escape", nullptr},
    {"a/../b", nullptr},  // any ".." element, even one that would stay inside
    {"a/..", nullptr},
    {"/etc/passwd", nullptr},
    {"\\root", nullptr},
    {"//server/share/x", nullptr},
    {"\\\\server\\share\\x", nullptr},
    {"\\\\?\\C:\\x", nullptr},
    {"C:\\x", nullptr},
    {"C:x", nullptr},
    {"z:/x", nullptr},
};

TEST(SafeRelativePath, CommonRulesOnBothSystems)
{
    // Both rule sets run on every platform, since they are chosen by the flag and not by the
    // build.
    for (bool windowsNames : {false, true}) {
        SCOPED_TRACE(windowsNames ? "windows names" : "posix names");
        expectTable(kCommon, std::size(kCommon), windowsNames);
    }
}

TEST(SafeRelativePath, WindowsOnlyRefusals)
{
    // Names that are plain files elsewhere but streams, devices or trimmed aliases on Windows.
    const Case posix[] = {
        {"ab:c", "ab:c"},
        {"dir/file.txt:stream", "dir/file.txt:stream"},
        {"CON", "CON"},
        {"dir/nul.txt", "dir/nul.txt"},
        {"data..", "data.."},
        {"...", "..."},
        {"dir. /x", "dir. /x"},
    };
    // The same names as the POSIX table, refused here, followed by near misses that must stay
    // accepted.
    const Case windows[] = {
        {"ab:c", nullptr},
        {"dir/file.txt:stream", nullptr},
        {"CON", nullptr},
        {"con", nullptr},
        {"dir/nul.txt", nullptr},
        {"Aux.tar.gz", nullptr},
        {"prn ", nullptr},
        {"COM1", nullptr},
        {"lpt9.log", nullptr},
        {"COM\xC2\xB9", nullptr},
        {"CONOUT$", nullptr},
        {"data..", nullptr},
        {"...", nullptr},
        {"dir. /x", nullptr},
        {"file ", nullptr},
        // Near misses stay ordinary names.
        {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},
        {"COM0", "COM0"},
        {"lpt", "lpt"},
        {"nul_data/x.bin", "nul_data/x.bin"},
        {".hidden", ".hidden"},
    };
    // The same check function, with only the flag differing between the tables.
    expectTable(posix, std::size(posix), false);
    expectTable(windows, std::size(windows), true);
#ifdef _WIN32
    // Callers rely on the default: here it must apply the Windows rules.
    EXPECT_FALSE(safeRelativePath("dir/nul.txt").has_value());
    // The default flag reaches pathInside as well, so the stream name is refused.
    EXPECT_FALSE(pathInside("work", "file.txt:stream").has_value());
#endif
}

TEST(PathInside, JoinsBelowTheBaseOrRefuses)
{
    // A relative base is enough: pathInside works lexically and touches no files.
    const fs::path base = fs::path("work") / "0f0e";
    const auto inside = pathInside(base, "a\\b/c.bin", false);
    ASSERT_TRUE(inside.has_value());
    // Both separators become elements, and the result is joined below the base.
    EXPECT_EQ(inside->generic_u8string(), "work/0f0e/a/b/c.bin");

    // The sibling name is refused for its ".." element, and the rooted name as rooted; "", ".."
    // and "." never reach a file.
    for (const char* name : {"../0f0e-sibling/x", "/work/0f0e/x", "..", "", "."}) {
        EXPECT_FALSE(pathInside(base, name, false).has_value()) << name;
    }
    // A NUL would end the name early at the file system: "a" or even the base itself.
    for (bool windowsNames : {false, true}) {
        // The explicit lengths keep the NUL bytes inside the view; a plain C string would end at
        // the first one.
        EXPECT_FALSE(pathInside(base, std::string_view("a\0/../x", 8), windowsNames).has_value());
        EXPECT_FALSE(pathInside(base, std::string_view("\0x", 2), windowsNames).has_value());
    }
}

}  // namespace
