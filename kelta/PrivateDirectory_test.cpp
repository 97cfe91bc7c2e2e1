/*
 * Tests createPrivateDirectory and OwnerOnlySecurity under a random base directory made for each
 * test. The common tests cover creating once and then reporting existing, and a missing parent
 * raising filesystem_error with the path and operation. On Windows the access list is inspected
 * twice: as OwnerOnlySecurity builds it, and as the file system stores it with the directory. On
 * POSIX the mode bits are checked with the umask cleared.
 */
#include "PrivateDirectory.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#ifdef _WIN32
#include "OwnerOnlySecurity.h"
#include "ScopedHandle.h"

#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using kelt::analytics::createPrivateDirectory;

namespace {

class PrivateDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        base_ = fs::temp_directory_path() / ("kelta-private-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directory(base_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path base_;
};

TEST_F(PrivateDirectoryTest, CreatesOnceAndReportsExisting)
{
    const fs::path dir = base_ / "work";
    EXPECT_TRUE(createPrivateDirectory(dir));
    EXPECT_TRUE(fs::is_directory(dir));
    // A second call on the same path must return false rather than throw.
    EXPECT_FALSE(createPrivateDirectory(dir));
}

TEST_F(PrivateDirectoryTest, MissingParentIsAFileSystemError)
{
    const fs::path dir = base_ / "missing" / "work";
    try {
        createPrivateDirectory(dir);
        // Reached only when no exception was raised.
        FAIL() << "no exception";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), dir);
        // Only checks that the operation name appears, since the rest of what() is worded by the
        // library.
        EXPECT_NE(std::string(error.what()).find("create_directory"), std::string::npos) << error.what();
    }
    // The missing parent must not have been created on the way either.
    EXPECT_FALSE(fs::exists(dir));
}

#ifdef _WIN32

// Only Wine's ntdll exports this function, so finding it tells that the test runs under Wine.
bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The access list must be protected and hold one inheritable entry for the user alone.
void expectOwnerOnly(PSECURITY_DESCRIPTOR descriptor)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "entries of the parent would be inherited";
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr) << "a null list lets everyone in";
    // Exactly one entry: any further entry would admit someone else.
    ASSERT_EQ(dacl->AceCount, 1);

    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Masked so that other flag bits do not matter; both inherit bits must be set.
    EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    // All of FILE_ALL_ACCESS must be granted; extra bits in the mask still pass.
    EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));

    HANDLE opened = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened));
    const ScopedHandle token(opened);
    // A fixed stack buffer, aligned so that reading it as TOKEN_USER is valid.
    alignas(8) unsigned char buffer[256];
    DWORD size = sizeof(buffer);
    ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, buffer, size, &size));
    // SidStart marks where the entry's SID begins.
    EXPECT_TRUE(EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
}

TEST(OwnerOnlySecurity, ListsOnlyTheUser)
{
    kelt::analytics::OwnerOnlySecurity security;
    // The attributes point at the object's own descriptor, so they stay valid only while security
    // lives.
    EXPECT_EQ(security.attributes()->lpSecurityDescriptor, security.descriptor());
    EXPECT_FALSE(security.attributes()->bInheritHandle);
    expectOwnerOnly(security.descriptor());
}

TEST_F(PrivateDirectoryTest, DirectoryKeepsTheOwnerOnlyList)
{
    // Wine accepts the attributes but does not keep them with the directory.
    if (underWine()) GTEST_SKIP() << "the file system here does not store access lists";
    const fs::path dir = base_ / "work";
    ASSERT_TRUE(createPrivateDirectory(dir));

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Reads the list back as the file system stored it, not the one that was passed in.
    ASSERT_EQ(GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    expectOwnerOnly(descriptor);
    // GetNamedSecurityInfoW allocates the descriptor, and the caller frees it with LocalFree.
    LocalFree(descriptor);
}

#else

TEST_F(PrivateDirectoryTest, OnlyTheOwnerIsAllowedInWhateverTheUmask)
{
    // With the umask at zero nothing masks the mode, so the check below sees only what
    // createPrivateDirectory itself asked for.
    const mode_t saved = umask(0);
    const fs::path dir = base_ / "work";
    const bool created = createPrivateDirectory(dir);
    // Restored before any assertion, so that a failing test cannot leave the umask changed.
    umask(saved);
    ASSERT_TRUE(created);
    const fs::perms perms = fs::status(dir).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(perms & fs::perms::owner_all, fs::perms::owner_all);
}

#endif

}  // namespace
