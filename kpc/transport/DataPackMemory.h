#pragma once
// Internal to kpc_transport: the payload memory of DataPackValue and the small
// helpers its value code and byte form share. Not for callers of DataPack.h.
#include "DataPack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace datapack_detail {

[[noreturn]] inline void ThrowKind()
{
    throw kpc::KPCException(0, std::wstring());
}

inline void CheckTag(const DataPackValue& v, int32_t tag)
{
    if (v.tag != tag)
        ThrowKind();
}

// A T read from bytes that another process may be writing while we read: the
// value is copied into a local once, and the barrier keeps the compiler from
// reading the bytes again where the local is used, so a value once checked
// stays the value checked.
template <class T>
inline T ReadOnce(const void* bytes)
{
    T v;
    std::memcpy(&v, bytes, sizeof(T));
#if defined(_MSC_VER) && !defined(__clang__)
    _ReadWriteBarrier();
#else
    __asm__ __volatile__("" ::: "memory");
#endif
    return v;
}

// Kinds whose payload lives inside the value (and tags outside 0..10).
inline bool IsPlainKind(int32_t tag)
{
    return tag < DPK_MATRIX4 || tag > DPK_ARRAY;
}

// Length of a NUL-terminated UTF-16 text.
inline size_t TextLength(const wchar_t* s)
{
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

struct Chunk;

// Carves blocks from one chunk at a time, for one user at a time. A chunk
// starts with every block it could ever hold counted as live: blocks freed
// meanwhile never bring it to zero, and the blocks not carved are given back
// in one step when the carver moves on. No atomic operation per block carved.
class Carver
{
public:
    Carver() = default;
    Carver(const Carver&) = delete;
    Carver& operator=(const Carver&) = delete;
    ~Carver() { Leave(); }

    // bytes is at most kSmallBlock.
    void* Carve(size_t bytes);

private:
    void Leave() noexcept;

    Chunk* m_chunk = nullptr;
    uint8_t* m_next = nullptr;
    uint8_t* m_end = nullptr;
    size_t m_reserved = 0;
};

// carver: one that only the calling thread uses, else null for the shared one.
void* AllocatePayload(size_t bytes, Carver* carver = nullptr);
void FreePayload(void* payload) noexcept;

// The text of n units and its terminator; every empty text is one shared block.
wchar_t* NewText(size_t n, Carver* carver = nullptr);

// Elements are not constructed: the caller makes each one before use.
DataPackValue* NewElements(int32_t count, Carver* carver = nullptr);

// The block that holds v's payload, once what the payload owns in turn is freed.
void* TakeBlock(DataPackValue& v) noexcept;

} // namespace datapack_detail
