#pragma once
// Scratch lists that a caller fills and drops once per request (the arguments of
// a large call, read just before it is sent) draw on the memory kept for pack
// payloads: a repeated large request then reuses pages instead of faulting in
// fresh ones.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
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

// Lists read one after another, each whole inside blocks of reused memory that
// many lists share: a block per short list would come fresh from the heap on
// every call. A block holds up to blockItems items unless one list needs more.
// Blocks are taken as lists are read, so counts announced but not yet checked
// reserve at most one block.
template <class T>
class ReusedArena
{
    static_assert(std::is_trivial<T>::value, "items are written into raw memory");

public:
    explicit ReusedArena(std::size_t blockItems = std::size_t(1) << 20) : m_blockItems(blockItems) {}

    // Room for n items; stillToCome: the items of this list and of those after it.
    T* Take(std::size_t n, std::size_t stillToCome)
    {
        if (n == 0)
            return nullptr;
        if (n > m_left) {
            const std::size_t items = std::max(n, std::min(stillToCome, m_blockItems));
            if (items > static_cast<std::size_t>(-1) / sizeof(T))
                throw std::bad_array_new_length();
            m_blocks.emplace_back(static_cast<T*>(AllocateReused(items * sizeof(T))));
            m_next = m_blocks.back().get();
            m_left = items;
        }
        T* p = m_next;
        m_next += n;
        m_left -= n;
        return p;
    }

private:
    struct Free
    {
        void operator()(T* p) const noexcept { FreeReused(p); }
    };
    std::size_t m_blockItems;
    std::vector<std::unique_ptr<T, Free>> m_blocks;
    T* m_next = nullptr;
    std::size_t m_left = 0;
};

} // namespace kpc
