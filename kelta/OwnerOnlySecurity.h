// Windows security attributes that let only the process's user in.
#pragma once

#include <windows.h>

#include <vector>

namespace kelt::analytics {

// A protected access list (nothing inherited from the parent) with one
// inheritable full-access entry for the process's user. Kept apart from the
// directory creation so that the list can be checked where the file system
// does not store it.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity();  // failures raise std::system_error
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
    PSECURITY_DESCRIPTOR descriptor() { return &descriptor_; }

private:
    std::vector<unsigned char> sid_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace kelt::analytics
