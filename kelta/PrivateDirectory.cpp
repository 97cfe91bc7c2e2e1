/*
 * Creates a single directory that only its owner may enter, with one implementation for each
 * platform chosen at compile time. On POSIX the final mode is passed straight to mkdir. On
 * Windows, OwnerOnlySecurity builds an access list for the process's user and hands it to
 * CreateDirectoryW. Both versions return false for an existing path and turn every other failure
 * into a filesystem_error through fail.
 */
#include "PrivateDirectory.h"

#include <system_error>

#ifdef _WIN32
#include "OwnerOnlySecurity.h"
#include "ScopedHandle.h"
#else
#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace kelt::analytics {
namespace {

[[noreturn]] void fail(const std::filesystem::path& dir, std::error_code code)
{
    // The same operation label on both platforms, so callers and tests can match it.
    throw std::filesystem::filesystem_error("create_directory", dir, code);
}

}  // namespace

#ifdef _WIN32

namespace {

// Must run right after the failing call, before anything else can overwrite the thread's last
// error.
std::error_code lastError() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

[[noreturn]] void failCall(const char* call) { throw std::system_error(lastError(), call); }

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity()
{
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) failCall("OpenProcessToken");
    const ScopedHandle token(opened);
    DWORD size = 0;
    // The first call passes no buffer and only asks for the size, so its expected failure is
    // ignored; a size of zero then counts as failure.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, info.data(), size, &size))
        failCall("GetTokenInformation");

    PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    sid_.resize(GetLengthSid(user));
    if (!CopySid(static_cast<DWORD>(sid_.size()), sid_.data(), user)) failCall("CopySid");

    // Room for the list header and exactly one allowed entry with the copied SID after it.
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(sid_.size());
    acl_.resize(aclSize);
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION)) failCall("InitializeAcl");
    // The inherit flags give files and folders later created inside the same single entry.
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                               sid_.data())) {
        failCall("AddAccessAllowedAceEx");
    }
    // SE_DACL_PROTECTED keeps the parent's inheritable entries from being merged into the new
    // directory's list.
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        failCall("SetSecurityDescriptorDacl");
    }
    // The handle created with these attributes is not inherited by child processes.
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
}

bool createPrivateDirectory(const std::filesystem::path& dir)
{
    OwnerOnlySecurity security;
    // The access list is applied as the directory is created, so it never exists with wider
    // access.
    if (CreateDirectoryW(dir.c_str(), security.attributes())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return false;
    fail(dir, std::error_code(static_cast<int>(error), std::system_category()));
}

#else

bool createPrivateDirectory(const std::filesystem::path& dir)
{
    // Created with its final mode: no moment in which others may enter.
    if (::mkdir(dir.c_str(), S_IRWXU) == 0) return true;
    // errno is copied at once, before building the exception can change it.
    const int error = errno;
    // Any existing entry of that name, even a file, gives EEXIST and so false.
    if (error == EEXIST) return false;
    fail(dir, std::error_code(error, std::generic_category()));
}

#endif

}  // namespace kelt::analytics
