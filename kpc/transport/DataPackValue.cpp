// DataPackValue: its life cycle, making values and reading them back.
#include "DataPackLists.h"
#include "DataPackMemory.h"

#include <cstring>
#include <new>
#include <utility>

using namespace datapack_detail;

// operator=, the move constructor and move assignment all copy payloads through vec3; this check
// stops the build if Blob, Array or a 64-bit integer ever grows wider than it, which would make
// those copies drop bytes.
static_assert(sizeof(DataPackValue::Vec3) >= sizeof(DataPackValue::Blob) &&
                  sizeof(DataPackValue::Vec3) >= sizeof(DataPackValue::Array) &&
                  sizeof(DataPackValue::Vec3) >= sizeof(int64_t),
              "copying vec3 must copy the whole payload");

namespace {

// n is the length without terminator; for n == 0 NewText returns the shared empty text, which is
// returned unwritten. For "ab", n = 2: three units (6 bytes) are allocated, both copied, and p[2]
// = 0.
wchar_t* CopyText(const wchar_t* s, size_t n)
{
    wchar_t* p = NewText(n);
    if (n == 0)
        return p;
    std::memcpy(p, s, n * sizeof(wchar_t));
    p[n] = 0;
    return p;
}

// Fills out from an array of elemTag elements, overwriting the entries it
// already has so that their storage is reused.
template <class T, class Fill>
void FillArray(const DataPackValue& v, int32_t elemTag, std::vector<T>& out, Fill fill)
{
    // A borrowed list is read like the array it stands for.
    if (v.tag == kDataPackBorrowedTag && v.borrowed) {
        // The materialized array is a temporary that lives through the recursive call, so out is
        // filled from owned values. A borrowed tag with a null pointer falls through to CheckTag
        // and throws.
        FillArray(v.borrowed->Materialize(), elemTag, out, fill);
        return;
    }
    CheckTag(v, DPK_ARRAY);
    // A negative count reads as an empty list.
    const size_t count = v.array.count > 0 ? static_cast<size_t>(v.array.count) : 0;
    // Shrinking first and then filling in place keeps the storage of the surviving entries.
    // Example: out holds 5 strings and the value 3, so out is cut to 3 and all three are
    // overwritten; with 7 in the value, the first 5 are overwritten and 2 are appended.
    if (out.size() > count)
        out.resize(count);
    out.reserve(count);
    const size_t kept = out.size();
    for (size_t i = 0; i < count; ++i) {
        const DataPackValue& e = v.array.data[i];
        CheckTag(e, elemTag);
        if (i >= kept)
            out.emplace_back();
        fill(e, out[i]);
    }
}

// A getter's list: read into an empty one.
template <class L>
L FreshList(const DataPackValue& v)
{
    // Starting empty, every entry is appended, so a getter never sees stale data.
    L out;
    ReadListInto(v, out);
    return out;
}

DataPackVector3 ToVector3(const DataPackValue& e)
{
    // Always marked valid: a stored vector has no invalid form.
    return DataPackVector3{e.vec3.x, e.vec3.y, e.vec3.z, true};
}

} // namespace

// Sixteen values with ones at indices 0, 5, 10 and 15: the identity matrix.
DataPackMatrix4::DataPackMatrix4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, valid(true)
{
}

// ---- life cycle ----

DataPackValue::DataPackValue(const DataPackValue& other) : tag(DPK_EMPTY), vec3{0, 0, 0}
{
    *this = other;
}

// Starting empty means the old content that move assignment frees is nothing.
DataPackValue::DataPackValue(DataPackValue&& other) noexcept : tag(DPK_EMPTY), vec3{0, 0, 0}
{
    *this = std::move(other);
}

DataPackValue& DataPackValue::operator=(const DataPackValue& other)
{
    if (this == &other)
        return *this;
    // Copy first, then replace: the source may be one of this value's own elements.
    DataPackValue copy;
    // The tag is copied first; the borrowed case then overwrites the whole of copy, so a copy of a
    // borrowed list carries DPK_ARRAY, not the borrowed tag.
    copy.tag = other.tag;
    switch (other.tag) {
    case kDataPackBorrowedTag:
        // A copy may outlive the rows the original refers to: it owns its entries.
        if (other.borrowed)
            copy = other.borrowed->Materialize();
        else
            copy.vec3 = other.vec3;
        break;
    case DPK_MATRIX4:
        copy.matrix = static_cast<double*>(AllocatePayload(16 * sizeof(double)));
        std::memcpy(copy.matrix, other.matrix, 16 * sizeof(double));
        break;
    case DPK_STRING:
        // TextLength walks to the terminator, and CopyText allocates that many units plus one.
        copy.str = CopyText(other.str, TextLength(other.str));
        break;
    case DPK_BLOB:
        copy.blob.count = other.blob.count;
        copy.blob.data = nullptr;
        // A zero or negative count keeps the count with null data, as FromBlob makes it.
        if (other.blob.count > 0) {
            copy.blob.data = static_cast<uint8_t*>(AllocatePayload(static_cast<size_t>(other.blob.count)));
            std::memcpy(copy.blob.data, other.blob.data, static_cast<size_t>(other.blob.count));
        }
        break;
    case DPK_ARRAY:
        copy.array.count = 0;
        copy.array.data = nullptr;
        if (other.array.count > 0) {
            // NewElements leaves the elements unconstructed; each is copy-constructed in place,
            // which recurses into nested arrays.
            copy.array.data = NewElements(other.array.count);
            // Counted as they are made, so a failed copy frees only those.
            for (int32_t i = 0; i < other.array.count; ++i) {
                new (&copy.array.data[i]) DataPackValue(other.array.data[i]);
                copy.array.count = i + 1;
            }
        } else {
            // Zero or negative counts are copied as they are, with null data.
            copy.array.count = other.array.count;
        }
        break;
    default:
        // Plain payload: vec3 is the widest member, so this copies the whole union.
        copy.vec3 = other.vec3;
        break;
    }
    // Move assignment puts the copy in place; this value's former payload is freed only
    // afterwards, which keeps a source that lives inside it alive during the copy.
    return *this = std::move(copy);
}

DataPackValue& DataPackValue::operator=(DataPackValue&& other) noexcept
{
    if (this == &other)
        return *this;
    // old takes this value's former payload and frees it in its destructor when the function
    // returns; other is left empty, so its destructor frees nothing.
    DataPackValue old;
    // Swap payloads so the old content is freed only after the new one is in place
    // (other may be owned by this value).
    // vec3 is the widest member: copying it moves the whole payload.
    old.tag = tag;
    old.vec3 = vec3;
    tag = other.tag;
    vec3 = other.vec3;
    other.tag = DPK_EMPTY;
    return *this;
}

DataPackValue::~DataPackValue()
{
    Clear();
}

void DataPackValue::Clear() noexcept
{
    // TakeBlock frees what an array's elements own, sets the tag to DPK_EMPTY and returns the
    // block; the shared empty text comes back null, so it is never freed. The value can be used
    // again afterwards.
    FreePayload(TakeBlock(*this));
}

// ---- making values ----

DataPackValue DataPackValue::FromBool(bool v)
{
    DataPackValue r;
    r.tag = DPK_BOOL;
    // Stored as 1 or 0, whatever value the bool held.
    r.boolVal = v ? 1 : 0;
    return r;
}

DataPackValue DataPackValue::FromInt32(int32_t v)
{
    DataPackValue r;
    r.tag = DPK_INT32;
    r.int32Val = v;
    return r;
}

DataPackValue DataPackValue::FromInt64(int64_t v)
{
    DataPackValue r;
    r.tag = DPK_INT64;
    r.int64Val = v;
    return r;
}

DataPackValue DataPackValue::FromDouble(double v)
{
    DataPackValue r;
    r.tag = DPK_DOUBLE;
    r.doubleVal = v;
    return r;
}

DataPackValue DataPackValue::FromVector3(const DataPackVector3& v)
{
    DataPackValue r;
    r.tag = DPK_VECTOR3;
    r.vec3 = Vec3{v.x, v.y, v.z};
    return r;
}

DataPackValue DataPackValue::FromWString(const std::wstring& s)
{
    DataPackValue r;
    // The text is copied up to its first zero unit. Here and in the makers below, the tag is set
    // after the allocation, so a throw leaves r without a tag claiming a payload it lacks.
    r.str = CopyText(s.c_str(), TextLength(s.c_str()));
    r.tag = DPK_STRING;
    return r;
}

DataPackValue DataPackValue::FromBlob(const void* bytes, int32_t count)
{
    DataPackValue r;
    r.blob.data = nullptr;
    r.blob.count = count;
    // A count of zero or less gives null data and keeps the count.
    if (count > 0) {
        r.blob.data = static_cast<uint8_t*>(AllocatePayload(static_cast<size_t>(count)));
        std::memcpy(r.blob.data, bytes, static_cast<size_t>(count));
    }
    r.tag = DPK_BLOB;
    return r;
}

DataPackValue DataPackValue::FromMatrix4(const DataPackMatrix4& m)
{
    DataPackValue r;
    r.matrix = static_cast<double*>(AllocatePayload(sizeof(m.m)));
    std::memcpy(r.matrix, m.m, sizeof(m.m));
    r.tag = DPK_MATRIX4;
    return r;
}

DataPackValue DataPackValue::Borrow(const DataPackBorrowedList& list)
{
    DataPackValue r;
    // Only the address is stored: the list must outlive this value and every serialization of it.
    // Copies materialize it and do not keep the address.
    r.borrowed = &list;
    r.tag = kDataPackBorrowedTag;
    return r;
}

DataPackValue DataPackValue::MakeArray(int32_t count)
{
    DataPackValue r;
    r.array.data = nullptr;
    r.array.count = 0;
    if (count > 0) {
        r.array.data = NewElements(count);
        // Every element starts empty, so the makers below can move-assign over it; the count is
        // set once all of them exist.
        for (int32_t i = 0; i < count; ++i)
            new (&r.array.data[i]) DataPackValue();
        r.array.count = count;
    }
    r.tag = DPK_ARRAY;
    return r;
}

namespace {
template <class List, class Make>
DataPackValue ArrayFrom(const List& list, Make make)
{
    // The size is narrowed to int32_t, and each made value is moved over an empty element.
    DataPackValue r = DataPackValue::MakeArray(static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        r.array.data[i] = make(list[i]);
    return r;
}
} // namespace

DataPackValue DataPackValue::FromWStringArray(const std::vector<std::wstring>& list)
{
    return ArrayFrom(list, [](const std::wstring& s) { return FromWString(s); });
}

DataPackValue DataPackValue::FromInt32Array(const std::vector<int32_t>& list)
{
    return ArrayFrom(list, [](int32_t v) { return FromInt32(v); });
}

DataPackValue DataPackValue::FromVector3Array(const std::vector<DataPackVector3>& list)
{
    return ArrayFrom(list, [](const DataPackVector3& v) { return FromVector3(v); });
}

DataPackValue DataPackValue::FromInt32ArrayArray(const std::vector<std::vector<int32_t>>& list)
{
    return ArrayFrom(list, [](const std::vector<int32_t>& l) { return FromInt32Array(l); });
}

DataPackValue DataPackValue::FromVector3ArrayArray(const std::vector<std::vector<DataPackVector3>>& list)
{
    return ArrayFrom(list, [](const std::vector<DataPackVector3>& l) { return FromVector3Array(l); });
}

DataPackValue DataPackValue::FromDataPack(const DataPack& pack)
{
    DataPackValue r = MakeArray(static_cast<int32_t>(pack.size()));
    int32_t i = 0;
    for (const auto& entry : pack) {
        // Each entry becomes a two-element array of [name, value], in the pack's iteration order;
        // the value is copied, so borrowed entries are materialized.
        DataPackValue pair = MakeArray(2);
        pair.array.data[0] = FromWString(entry.first);
        pair.array.data[1] = entry.second;
        r.array.data[i++] = std::move(pair);
    }
    return r;
}

// ---- getters ----

bool DataPackValue::GetBool() const
{
    // Each getter throws kpc::KPCException with code 0 when the tag is not its kind; a borrowed
    // list passes only the list getters.
    CheckTag(*this, DPK_BOOL);
    return boolVal != 0;
}

int32_t DataPackValue::GetInt32() const
{
    CheckTag(*this, DPK_INT32);
    return int32Val;
}

int64_t DataPackValue::GetInt64() const
{
    CheckTag(*this, DPK_INT64);
    return int64Val;
}

double DataPackValue::GetDouble() const
{
    CheckTag(*this, DPK_DOUBLE);
    return doubleVal;
}

DataPackVector3 DataPackValue::GetVector3() const
{
    CheckTag(*this, DPK_VECTOR3);
    return ToVector3(*this);
}

DataPackMatrix4 DataPackValue::GetMatrix4() const
{
    CheckTag(*this, DPK_MATRIX4);
    DataPackMatrix4 m;
    // Copies all sixteen doubles, in the order they are stored.
    std::memcpy(m.m, matrix, sizeof(m.m));
    m.valid = true;
    return m;
}

std::wstring DataPackValue::GetWString() const
{
    CheckTag(*this, DPK_STRING);
    return std::wstring(str);
}

void ReadListInto(const DataPackValue& v, std::vector<std::wstring>& out)
{
    // assign reuses each kept string's capacity.
    FillArray(v, DPK_STRING, out, [](const DataPackValue& e, std::wstring& s) { s.assign(e.str); });
}

void ReadListInto(const DataPackValue& v, std::vector<int32_t>& out)
{
    FillArray(v, DPK_INT32, out, [](const DataPackValue& e, int32_t& i) { i = e.int32Val; });
}

void ReadListInto(const DataPackValue& v, std::vector<DataPackVector3>& out)
{
    FillArray(v, DPK_VECTOR3, out, [](const DataPackValue& e, DataPackVector3& p) { p = ToVector3(e); });
}

void ReadListInto(const DataPackValue& v, std::vector<std::vector<int32_t>>& out)
{
    // Inner lists are read in place too, so the storage of kept inner vectors is reused at both
    // levels.
    FillArray(v, DPK_ARRAY, out, [](const DataPackValue& e, std::vector<int32_t>& l) { ReadListInto(e, l); });
}

void ReadListInto(const DataPackValue& v, std::vector<std::vector<DataPackVector3>>& out)
{
    FillArray(v, DPK_ARRAY, out, [](const DataPackValue& e, std::vector<DataPackVector3>& l) { ReadListInto(e, l); });
}

std::vector<std::wstring> DataPackValue::GetWStringArray() const
{
    return FreshList<std::vector<std::wstring>>(*this);
}

// The whole array is checked before the list is returned.
std::list<std::wstring> DataPackValue::GetWStringList() const
{
    const std::vector<std::wstring> items = GetWStringArray();
    return std::list<std::wstring>(items.begin(), items.end());
}

std::vector<int32_t> DataPackValue::GetInt32Array() const
{
    return FreshList<std::vector<int32_t>>(*this);
}

std::vector<DataPackVector3> DataPackValue::GetVector3Array() const
{
    return FreshList<std::vector<DataPackVector3>>(*this);
}

std::vector<std::vector<int32_t>> DataPackValue::GetInt32ArrayArray() const
{
    return FreshList<std::vector<std::vector<int32_t>>>(*this);
}

// Reads a list of Vector3 lists, the same form that FromVector3ArrayArray makes.
std::vector<std::vector<DataPackVector3>> DataPackValue::GetArrayArray() const
{
    return FreshList<std::vector<std::vector<DataPackVector3>>>(*this);
}
