// The module's entry points load and answer without node: Node-API is bound
// only when a function of it is first called.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

TEST(QorviNodeEntry, ApiVersionIs8WithoutNode)
{
    wchar_t exe[MAX_PATH];
    std::wstring path(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"..\\" QORVI_DLL_PATH;
    HMODULE dll = LoadLibraryW(path.c_str());
    ASSERT_NE(dll, nullptr) << GetLastError();
    auto version = reinterpret_cast<int (*)(void)>(
        reinterpret_cast<void*>(GetProcAddress(dll, "node_api_module_get_api_version_v1")));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 8);
    EXPECT_NE(GetProcAddress(dll, "napi_register_module_v1"), nullptr);
    FreeLibrary(dll);
}

}  // namespace
