#pragma once
// Typed parameter map of the command library and its byte form.
#include "KPCException.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

struct DataPackVector3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool valid = true;
};

struct DataPackMatrix4
{
    DataPackMatrix4();   // identity, valid
    double m[16];        // travels in the order the caller filled it
    bool valid;
};

class DataPack;
struct DataPackValue;

// Value kinds (the int32 tag).
enum DataPackKind : int32_t
{
    DPK_EMPTY = 0,
    DPK_BOOL = 1,
    DPK_INT32 = 2,
    DPK_INT64 = 3,
    DPK_FLOAT = 4,
    DPK_DOUBLE = 5,
    DPK_VECTOR3 = 6,
    DPK_MATRIX4 = 7,
    DPK_STRING = 8,
    DPK_BLOB = 9,
    DPK_ARRAY = 10,
};

// Tag of a value that writes a list straight from memory it does not own (see
// DataPackValue::Borrow). It never reaches the wire as such: the list's own byte
// form is written in its place. A value read from the wire with this tag holds no
// list and stays an unknown kind.
constexpr int32_t kDataPackBorrowedTag = -0x4B50524F;

// A list of a request written from its owner's rows when the pack is serialised,
// so that no value per entry is built. It refers to memory it does not own: the
// value that borrows it lives only inside the synchronous send that made it.
class DataPackBorrowedList
{
public:
    // The exact length of the byte form Write produces.
    virtual size_t SerializedSize() const = 0;
    // Writes the byte form at p and returns the position after it.
    virtual uint8_t* Write(uint8_t* p) const = 0;
    // The same list as an owning value: what a copy of the borrowing value holds.
    virtual DataPackValue Materialize() const = 0;

protected:
    ~DataPackBorrowedList() = default;
};

// Most arrays nested in one another that serialised input may hold; the vocabularies need 4.
constexpr int kDataPackMaxDepth = 64;

struct DataPackValue
{
    struct Vec3 { double x, y, z; };
    struct Blob { uint8_t* data; int32_t count; };
    struct Array { DataPackValue* data; int32_t count; };

    int32_t tag;
    union
    {
        uint8_t boolVal;   // kept as received: a peer's 2 stays 2 and counts as true
        int32_t int32Val;
        int64_t int64Val;
        float floatVal;
        double doubleVal;
        Vec3 vec3;
        double* matrix;    // 16 doubles
        wchar_t* str;      // NUL-terminated UTF-16
        Blob blob;
        Array array;
        const DataPackBorrowedList* borrowed;   // kDataPackBorrowedTag; null when read from the wire
    };

    DataPackValue() : tag(DPK_EMPTY), vec3{0, 0, 0} {}
    DataPackValue(const DataPackValue& other);
    DataPackValue(DataPackValue&& other) noexcept;
    DataPackValue& operator=(const DataPackValue& other);
    DataPackValue& operator=(DataPackValue&& other) noexcept;
    ~DataPackValue();

    // Frees the owned payload and leaves the value empty.
    void Clear() noexcept;

    // Inline kinds.
    static DataPackValue FromBool(bool v);
    static DataPackValue FromInt32(int32_t v);
    static DataPackValue FromInt64(int64_t v);
    static DataPackValue FromDouble(double v);
    static DataPackValue FromVector3(const DataPackVector3& v);
    // Kinds that own memory.
    static DataPackValue FromWString(const std::wstring& s);
    static DataPackValue FromBlob(const void* bytes, int32_t count);
    static DataPackValue FromMatrix4(const DataPackMatrix4& m);
    static DataPackValue FromWStringArray(const std::vector<std::wstring>& list);
    static DataPackValue FromInt32Array(const std::vector<int32_t>& list);
    static DataPackValue FromVector3Array(const std::vector<DataPackVector3>& list);
    static DataPackValue FromInt32ArrayArray(const std::vector<std::vector<int32_t>>& list);
    static DataPackValue FromVector3ArrayArray(const std::vector<std::vector<DataPackVector3>>& list);
    static DataPackValue FromDataPack(const DataPack& pack);
    // An array of count empty elements, to be filled in place.
    static DataPackValue MakeArray(int32_t count);
    // A value that serialises as list's byte form without owning or copying it. Only
    // for a pack sent synchronously while list lives: it is never kept. A copy of it
    // materialises the list into owning values, and so do the getters.
    static DataPackValue Borrow(const DataPackBorrowedList& list);

    // Typed getters: kpc::KPCException code 0 when the kind differs.
    bool GetBool() const;
    int32_t GetInt32() const;
    int64_t GetInt64() const;
    double GetDouble() const;
    DataPackVector3 GetVector3() const;
    DataPackMatrix4 GetMatrix4() const;
    std::wstring GetWString() const;
    std::vector<std::wstring> GetWStringArray() const;
    std::list<std::wstring> GetWStringList() const;
    std::vector<int32_t> GetInt32Array() const;
    std::vector<DataPackVector3> GetVector3Array() const;
    std::vector<std::vector<int32_t>> GetInt32ArrayArray() const;
    std::vector<std::vector<DataPackVector3>> GetArrayArray() const;

    // Byte form. The writer does not check room: size the buffer first.
    size_t SerializedSize() const;
    void Serialize(uint8_t*& pos) const;
    // Reads one value into this (empty) value; never reads at or past end.
    // Truncated or malformed input, or arrays nested deeper than kDataPackMaxDepth,
    // throw kpc::KPCException code 0 and leave this value unchanged.
    void Deserialize(const uint8_t*& pos, const uint8_t* end, int depth = 0);
};

// Keys order by their UTF-16 code units compared as unsigned 16-bit numbers.
struct DataPackKeyLess
{
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class DataPack : public std::map<std::wstring, DataPackValue, DataPackKeyLess>
{
public:
    // The stored value; else the default when it is not empty; else code 2.
    const DataPackValue& Get(const std::wstring& key, const DataPackValue& def = DataPackValue()) const;
    void Set(const std::wstring& key, const DataPackValue& value);
    // The same for a value given away: its payload moves in, nothing is copied.
    void Set(const std::wstring& key, DataPackValue&& value);

    size_t SerializedSize() const;
    void Serialize(uint8_t*& pos) const;
    std::vector<uint8_t> Serialize() const;
    // Replaces the content with the pack read from [pos, end); on any failure
    // (codes 0 and 1) the content is unchanged.
    void Deserialize(const uint8_t*& pos, const uint8_t* end);
    void Deserialize(const std::vector<uint8_t>& bytes);
    // Adds the entry of one [key, value] pair; a key already present keeps its first value.
    static void InsertPair(DataPack& target, const DataPackValue& pair);
};
