// The byte form of values and packs, and the DataPack map.
#include "DataPackForm.h"
#include "DataPackMemory.h"

#include <cstring>
#include <new>
#include <utility>

using namespace datapack_detail;
using namespace datapack_form;

// ---- byte form ----

namespace {

// Every read claims bytes from [pos, end): nothing is read past the end. The
// bytes may be a peer's block that it keeps writing: each tag, count and
// length is taken once, and only the local is checked and used.
template <class T>
T Take(const uint8_t*& pos, const uint8_t* end)
{
    if (static_cast<size_t>(end - pos) < sizeof(T))
        ThrowKind();
    const T v = ReadOnce<T>(pos);
    pos += sizeof(T);
    return v;
}

inline size_t PlainSize(int32_t tag)
{
    switch (tag) {
    case DPK_BOOL: return 5;
    case DPK_INT32: return kInt32Size;
    case DPK_FLOAT: return 8;
    case DPK_INT64:
    case DPK_DOUBLE: return 12;
    case DPK_VECTOR3: return kVector3Size;
    default: return 4;
    }
}

// Plain kinds are written in the array loops; a borrowed list has its own writer.
inline bool IsWrittenPlain(int32_t tag)
{
    return IsPlainKind(tag) && tag != kDataPackBorrowedTag;
}

} // namespace

size_t DataPackValue::SerializedSize() const
{
    switch (tag) {
    case kDataPackBorrowedTag: return borrowed ? borrowed->SerializedSize() : PlainSize(tag);
    case DPK_MATRIX4: return 132;
    case DPK_STRING: return TextSize(TextLength(str));
    case DPK_BLOB: return 8 + (blob.count > 0 ? static_cast<size_t>(blob.count) : 0);
    case DPK_ARRAY: {
        size_t n = kArrayHeadSize;
        for (int32_t i = 0; i < array.count; ++i) {
            const DataPackValue& e = array.data[i];
            n += IsWrittenPlain(e.tag) ? PlainSize(e.tag) : e.SerializedSize();
        }
        return n;
    }
    default: return PlainSize(tag);
    }
}

namespace {

inline uint8_t* WritePlain(const DataPackValue& v, uint8_t* p)
{
    switch (v.tag) {
    case DPK_INT32: return PutInt32(p, v.int32Val);
    case DPK_VECTOR3: return PutVector3(p, v.vec3.x, v.vec3.y, v.vec3.z);
    default: break;
    }
    p = PutAt(p, v.tag);
    switch (v.tag) {
    case DPK_BOOL: return PutAt(p, v.boolVal);
    case DPK_FLOAT: return PutAt(p, v.floatVal);
    case DPK_INT64: return PutAt(p, v.int64Val);
    case DPK_DOUBLE: return PutAt(p, v.doubleVal);
    default:
        return p;
    }
}

uint8_t* WriteValue(const DataPackValue& v, uint8_t* p)
{
    if (v.tag == kDataPackBorrowedTag && v.borrowed)
        return v.borrowed->Write(p);
    if (IsPlainKind(v.tag))
        return WritePlain(v, p);
    switch (v.tag) {
    case DPK_STRING:
        return PutText(p, v.str, TextLength(v.str));
    case DPK_ARRAY: {
        p = PutArrayHead(p, v.array.count);
        // Plain elements are written in the loop: the large lists are points and numbers.
        const DataPackValue* e = v.array.data;
        for (int32_t i = 0; i < v.array.count; ++i)
            p = IsWrittenPlain(e[i].tag) ? WritePlain(e[i], p) : WriteValue(e[i], p);
        return p;
    }
    default:
        break;
    }
    p = PutAt(p, v.tag);
    switch (v.tag) {
    case DPK_MATRIX4:
        std::memcpy(p, v.matrix, 128);
        return p + 128;
    case DPK_BLOB:
        p = PutAt(p, v.blob.count);
        if (v.blob.count > 0) {
            std::memcpy(p, v.blob.data, static_cast<size_t>(v.blob.count));
            p += v.blob.count;
        }
        return p;
    default:
        return p;
    }
}

// The payload of a plain kind whose tag t was just read. Empty and unknown tags
// carry no payload.
inline const uint8_t* ReadPlain(DataPackValue& v, int32_t t, const uint8_t* p, const uint8_t* end)
{
    switch (t) {
    case DPK_BOOL: v.boolVal = Take<uint8_t>(p, end); break;
    case DPK_INT32: v.int32Val = Take<int32_t>(p, end); break;
    case DPK_FLOAT: v.floatVal = Take<float>(p, end); break;
    case DPK_INT64: v.int64Val = Take<int64_t>(p, end); break;
    case DPK_DOUBLE: v.doubleVal = Take<double>(p, end); break;
    case DPK_VECTOR3:
        if (end - p < 24)
            ThrowKind();
        std::memcpy(&v.vec3.x, p, 8);
        std::memcpy(&v.vec3.y, p + 8, 8);
        std::memcpy(&v.vec3.z, p + 16, 8);
        p += 24;
        break;
    default:
        break;
    }
    v.tag = t;
    return p;
}

// Reads one value into the empty v. An owning kind takes its tag only once its
// payload is in place, so after a failure v holds nothing its owner cannot free.
// budget is the number of array elements the rest of the whole parse may still
// allocate: every value takes at least its 4-byte tag, so an input of n bytes
// holds fewer than n / 4 elements in all, however its arrays nest. A count
// checked only against the bytes left at its own level would let each level of
// nesting claim the whole input again.
// Short payloads are carved by the parse's own carver.
// t is the value's tag, already taken; p is just past it.
const uint8_t* ReadValue(DataPackValue& v, int32_t t, const uint8_t* p, const uint8_t* end, int depth,
                         size_t& budget, Carver& carver)
{
    if (IsPlainKind(t))
        return ReadPlain(v, t, p, end);
    switch (t) {
    case DPK_MATRIX4:
        if (end - p < 128)
            ThrowKind();
        v.matrix = static_cast<double*>(AllocatePayload(128, &carver));
        std::memcpy(v.matrix, p, 128);
        p += 128;
        break;
    case DPK_STRING: {
        // The terminator must lie inside the input.
        size_t n = 0;
        const size_t units = static_cast<size_t>(end - p) / 2;
        for (;; ++n) {
            if (n >= units)
                ThrowKind();
            uint16_t cu;
            std::memcpy(&cu, p + 2 * n, 2);
            if (cu == 0)
                break;
        }
        v.str = NewText(n, &carver);
        if (n > 0) {
            std::memcpy(v.str, p, 2 * n);
            v.str[n] = 0;   // not copied: the terminator seen may have been overwritten since
        }
        p += 2 * (n + 1);
        break;
    }
    case DPK_BLOB: {
        const int32_t count = Take<int32_t>(p, end);
        if (count < 0 || static_cast<size_t>(count) > static_cast<size_t>(end - p))
            ThrowKind();
        v.blob.data = count > 0 ? static_cast<uint8_t*>(AllocatePayload(static_cast<size_t>(count), &carver)) : nullptr;
        v.blob.count = count;
        if (count > 0)
            std::memcpy(v.blob.data, p, static_cast<size_t>(count));
        p += count;
        break;
    }
    case DPK_ARRAY: {
        // depth counts the arrays around this one.
        if (depth >= kDataPackMaxDepth)
            ThrowKind();
        const int32_t count = Take<int32_t>(p, end);
        // Every element takes at least its 4-byte tag.
        if (count < 0 || static_cast<size_t>(count) > static_cast<size_t>(end - p) / 4 ||
            static_cast<size_t>(count) > budget)
            ThrowKind();
        budget -= static_cast<size_t>(count);
        v.array.data = count > 0 ? NewElements(count, &carver) : nullptr;
        v.array.count = 0;
        v.tag = DPK_ARRAY;  // owns the elements from here, also when one of them fails
        // Each element is made empty and read straight into; the count covers
        // those made, so a failure frees no more than that.
        // Plain elements (the large lists are points and numbers) are read here.
        for (int32_t i = 0; i < count; ++i) {
            DataPackValue& e = *new (&v.array.data[i]) DataPackValue();
            v.array.count = i + 1;
            const int32_t et = Take<int32_t>(p, end);
            if (IsPlainKind(et)) {
                p = ReadPlain(e, et, p, end);
                continue;
            }
            p = ReadValue(e, et, p, end, depth + 1, budget, carver);
        }
        return p;
    }
    default:
        break;
    }
    v.tag = t;
    return p;
}

} // namespace

void DataPackValue::Serialize(uint8_t*& pos) const
{
    pos = WriteValue(*this, pos);
}

void DataPackValue::Deserialize(const uint8_t*& pos, const uint8_t* end, int depth)
{
    DataPackValue v;
    size_t budget = static_cast<size_t>(end - pos) / 4;
    Carver carver;
    const uint8_t* p = pos;
    const int32_t t = Take<int32_t>(p, end);
    p = ReadValue(v, t, p, end, depth, budget, carver);
    *this = std::move(v);
    pos = p;
}

// ---- DataPack ----

bool DataPackKeyLess::operator()(const std::wstring& a, const std::wstring& b) const
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const uint16_t x = static_cast<uint16_t>(a[i]);
        const uint16_t y = static_cast<uint16_t>(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

const DataPackValue& DataPack::Get(const std::wstring& key, const DataPackValue& def) const
{
    const auto it = find(key);
    if (it != end())
        return it->second;
    if (def.tag != DPK_EMPTY)
        return def;
    throw kpc::KPCException(2, std::wstring());
}

void DataPack::Set(const std::wstring& key, const DataPackValue& value)
{
    (*this)[key] = value;
}

void DataPack::Set(const std::wstring& key, DataPackValue&& value)
{
    (*this)[key] = std::move(value);
}

// The byte form is the array of [key, value] pairs. Written directly rather than
// through a temporary array value, with the same bytes.
size_t DataPack::SerializedSize() const
{
    size_t n = kArrayHeadSize;
    for (const auto& entry : *this) {
        n += kArrayHeadSize;                                       // pair header
        n += TextSize(TextLength(entry.first.c_str()));            // key
        n += entry.second.SerializedSize();
    }
    return n;
}

void DataPack::Serialize(uint8_t*& pos) const
{
    uint8_t* p = pos;
    p = PutArrayHead(p, static_cast<int32_t>(size()));
    for (const auto& entry : *this) {
        p = PutArrayHead(p, 2);
        p = PutText(p, entry.first.c_str(), TextLength(entry.first.c_str()));   // up to the key's first NUL
        p = WriteValue(entry.second, p);
    }
    pos = p;
}

std::vector<uint8_t> DataPack::Serialize() const
{
    std::vector<uint8_t> bytes(SerializedSize());
    uint8_t* pos = bytes.data();
    Serialize(pos);
    return bytes;
}

void DataPack::InsertPair(DataPack& target, const DataPackValue& pair)
{
    CheckTag(pair, DPK_ARRAY);
    if (pair.array.count != 2)
        throw kpc::KPCException(1, std::wstring());
    CheckTag(pair.array.data[0], DPK_STRING);
    target.emplace(std::wstring(pair.array.data[0].str), pair.array.data[1]);
}

void DataPack::Deserialize(const uint8_t*& pos, const uint8_t* end)
{
    const uint8_t* p = pos;
    DataPackValue outer;
    outer.Deserialize(p, end);
    CheckTag(outer, DPK_ARRAY);
    DataPack fresh;
    for (int32_t i = 0; i < outer.array.count; ++i) {
        DataPackValue& pair = outer.array.data[i];
        CheckTag(pair, DPK_ARRAY);
        if (pair.array.count != 2)
            throw kpc::KPCException(1, std::wstring());
        CheckTag(pair.array.data[0], DPK_STRING);
        // Move the value out of the parsed array instead of copying it again.
        fresh.emplace(std::wstring(pair.array.data[0].str), std::move(pair.array.data[1]));
    }
    swap(fresh);
    pos = p;
}

void DataPack::Deserialize(const std::vector<uint8_t>& bytes)
{
    const uint8_t* pos = bytes.data();
    Deserialize(pos, bytes.data() + bytes.size());
}
