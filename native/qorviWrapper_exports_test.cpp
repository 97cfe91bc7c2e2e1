// The DLL loads with LoadLibraryW into a process that is not node and answers
// through its exports alone.
#include "ExportNames.h"
#include "qorviWrapper.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

extern "C" int qk_c_header_check(void);

namespace {

// Takes the running executable's directory, keeping its trailing separator, and appends the
// configured DLL file name.
std::wstring DllPath()
{
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + QORVI_DLL_PATH;
}

TEST(QorviExports, EveryFunctionIsExportedByName)
{
    // The name table must hold exactly 81 entries, so adding an export means changing both the
    // table and this count.
    ASSERT_EQ(sizeof(kQkExportNames) / sizeof(kQkExportNames[0]), 81u);
    HMODULE dll = LoadLibraryW(DllPath().c_str());
    ASSERT_NE(dll, nullptr) << GetLastError();
    for (const char* name : kQkExportNames)
        EXPECT_NE(GetProcAddress(dll, name), nullptr) << name;
    // Asks the loaded DLL itself, not code linked into the test, for its interface version.
    auto version = reinterpret_cast<int (*)(void)>(reinterpret_cast<void*>(GetProcAddress(dll, "qk_info_getinterfacever")));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 2);
    FreeLibrary(dll);
}

TEST(QorviExports, HeaderCompilesAsC)
{
    // Returns 1 only when the C translation unit compiled against the header and saw interface
    // version 2.
    EXPECT_EQ(qk_c_header_check(), 1);
}

} // namespace
