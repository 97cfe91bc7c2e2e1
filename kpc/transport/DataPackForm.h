#pragma once
// Pieces of the byte form of DataPack values, for writers that produce a list's
// bytes without building its values (DataPackBorrowedList). DataPack's own writer
// uses the same pieces, so the form is written down once.
#include "DataPack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace datapack_form {

constexpr size_t kArrayHeadSize = 8;   // tag, count
constexpr size_t kInt32Size = 8;       // tag, value
constexpr size_t kVector3Size = 28;    // tag, x, y, z

// The writers take the position by value and return it advanced: a position held
// by reference would have to be reloaded after every byte store.
template <class T>
inline uint8_t* PutAt(uint8_t* p, const T& v)
{
    std::memcpy(p, &v, sizeof(T));
    return p + sizeof(T);
}

inline uint8_t* PutArrayHead(uint8_t* p, int32_t count)
{
    const int32_t head[2] = {DPK_ARRAY, count};
    return PutAt(p, head);
}

inline uint8_t* PutInt32(uint8_t* p, int32_t v)
{
    const int32_t value[2] = {DPK_INT32, v};
    return PutAt(p, value);
}

inline uint8_t* PutVector3(uint8_t* p, double x, double y, double z)
{
    p = PutAt(p, static_cast<int32_t>(DPK_VECTOR3));
    const double xyz[3] = {x, y, z};
    return PutAt(p, xyz);
}

// A text of units UTF-16 code units (no terminator among them): tag, units, terminator.
inline size_t TextSize(size_t units)
{
    return 4 + 2 * (units + 1);
}

inline uint8_t* PutText(uint8_t* p, const wchar_t* s, size_t units)
{
    static_assert(sizeof(wchar_t) == 2, "the byte form carries UTF-16 code units");
    p = PutAt(p, static_cast<int32_t>(DPK_STRING));
    std::memcpy(p, s, 2 * units);
    p += 2 * units;
    return PutAt(p, uint16_t(0));
}

} // namespace datapack_form
