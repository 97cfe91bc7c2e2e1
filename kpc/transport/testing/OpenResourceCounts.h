#pragma once
// Open handles and mapped views of this process, to show that every block is
// closed and every view unmapped (Wine reports no process handle count).
#include <windows.h>

#include <cstdint>

inline int CountOpenHandles()
{
    int n = 0;
    DWORD flags = 0;
    for (uintptr_t v = 4; v < 0x4000; v += 4)
        n += GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags) ? 1 : 0;
    return n;
}

inline int CountMappedViews()
{
    int n = 0;
    MEMORY_BASIC_INFORMATION info;
    const uint8_t* p = nullptr;
    while (VirtualQuery(p, &info, sizeof(info)) == sizeof(info)) {
        if (info.Type == MEM_MAPPED && info.BaseAddress == info.AllocationBase)
            ++n;
        const uint8_t* next = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
        if (next <= p)
            break;
        p = next;
    }
    return n;
}
