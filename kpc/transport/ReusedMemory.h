#pragma once
// Scratch lists that a caller fills and drops once per request (the arguments of
// a large call, read just before it is sent) draw on the memory kept for pack
// payloads: a repeated large request then reuses pages instead of faulting in
// fresh ones.
#include <cstddef>
#include <new>
#include <vector>

namespace kpc {

// At least 8-byte aligned; freed blocks of 256 KiB and more may be kept for reuse.
void* AllocateReused(std::size_t bytes);
void FreeReused(void* block) noexcept;

template <class T>
struct ReusedAllocator
{
    static_assert(alignof(T) <= 8, "reused blocks are 8-byte aligned");
    using value_type = T;

    ReusedAllocator() noexcept = default;
    template <class U>
    ReusedAllocator(const ReusedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateReused(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { FreeReused(p); }
};

template <class T, class U>
bool operator==(const ReusedAllocator<T>&, const ReusedAllocator<U>&) noexcept
{
    return true;
}
template <class T, class U>
bool operator!=(const ReusedAllocator<T>&, const ReusedAllocator<U>&) noexcept
{
    return false;
}

template <class T>
using ReusedVector = std::vector<T, ReusedAllocator<T>>;

} // namespace kpc
