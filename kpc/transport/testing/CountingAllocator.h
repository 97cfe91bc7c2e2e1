#pragma once
// Replaces the global operator new and delete of the test program that includes
// it (once, in one file) with ones that count what is asked of the heap, so a
// test can show how much an operation allocates.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <new>

inline std::atomic<long> g_allocations{0};
inline std::atomic<size_t> g_allocatedBytes{0};

void* operator new(size_t n)
{
    ++g_allocations;
    g_allocatedBytes += n;
    if (void* p = HeapAlloc(GetProcessHeap(), 0, n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
}
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}
