#include "DataPack.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

static_assert(sizeof(DataPackValue::Vec3) >= sizeof(DataPackValue::Blob) &&
                  sizeof(DataPackValue::Vec3) >= sizeof(DataPackValue::Array) &&
                  sizeof(DataPackValue::Vec3) >= sizeof(int64_t),
              "copying vec3 must copy the whole payload");

namespace {

[[noreturn]] void ThrowKind()
{
    throw kpc::KPCException(0, std::wstring());
}

void CheckTag(const DataPackValue& v, int32_t tag)
{
    if (v.tag != tag)
        ThrowKind();
}

// ---- payload memory ----
//
// Requests of large highlights hold millions of small payloads (the three
// numbers of a colour, short texts): one heap allocation each made building,
// reading and freeing them the slowest part of a pack. Small payloads are
// carved from shared chunks instead; every block starts with a word naming its
// chunk, and a chunk is free again when its last block is freed. Larger
// payloads are blocks of their own, and the largest ones freed are kept for
// the next value of about their size: the same large texts and lists travel
// again and again, and fresh pages cost more than the copy into them.

struct Chunk
{
    // Blocks carved and not yet freed, plus those still reserved by its carver.
    std::atomic<size_t> live;
};

constexpr size_t kSmallBlock = 256;           // largest payload carved from a chunk
constexpr size_t kChunkBytes = 32 * 1024;
constexpr size_t kChunkStart = 16;            // the chunk's header, padded to keep blocks 8-aligned
constexpr size_t kChunkBlocks = kChunkBytes / 16;  // more than a chunk can hold: each block takes 16 bytes or more
constexpr size_t kKeepFrom = 256 * 1024;      // freed blocks at least this large may be kept
constexpr size_t kKeptMax = 4;
constexpr size_t kKeptBytesMax = 32 * 1024 * 1024;

// Layout of a block of its own: [size][null][payload]; of a carved one: [chunk][payload].
struct OwnHeader
{
    size_t size;
    Chunk* chunk;  // null
};

class Lock
{
public:
    explicit Lock(std::atomic_flag& f) : m_f(f)
    {
        while (m_f.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~Lock() { m_f.clear(std::memory_order_release); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::atomic_flag& m_f;
};

// Emptied chunks are kept for the next ones, a few: the heap would give their
// pages back, and the next list read would fault them in again.
class SpareChunks
{
public:
    void* Take()
    {
        {
            Lock lock(m_lock);
            if (m_count > 0)
                return m_spare[--m_count];
        }
        // Straight from the C heap: a chunk outlives the values that made it.
        if (void* chunk = std::malloc(kChunkBytes))
            return chunk;
        throw std::bad_alloc();
    }
    void Give(void* chunk) noexcept
    {
        {
            Lock lock(m_lock);
            if (m_count < kSpareMax) {
                m_spare[m_count++] = chunk;
                return;
            }
        }
        std::free(chunk);
    }

private:
    static constexpr size_t kSpareMax = 64;  // 2 MiB
    std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
    void* m_spare[kSpareMax] = {};
    size_t m_count = 0;
};

// Never destroyed: values in static storage may be freed after it would be.
SpareChunks& Spares()
{
    static SpareChunks* spares = new SpareChunks;
    return *spares;
}

void ReleaseChunk(Chunk* chunk, size_t blocks) noexcept
{
    if (chunk->live.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) {
        chunk->~Chunk();
        Spares().Give(chunk);
    }
}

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
    void* Carve(size_t bytes)
    {
        // At least 8 bytes: a chunk must not hold more blocks than it reserved.
        const size_t need = sizeof(Chunk*) + (bytes > 8 ? (bytes + 7) & ~size_t(7) : 8);
        if (!m_chunk || need > static_cast<size_t>(m_end - m_next)) {
            void* raw = Spares().Take();
            Leave();
            m_chunk = new (raw) Chunk{{kChunkBlocks}};
            m_reserved = kChunkBlocks;
            m_next = static_cast<uint8_t*>(raw) + kChunkStart;
            m_end = static_cast<uint8_t*>(raw) + kChunkBytes;
        }
        uint8_t* block = m_next;
        m_next += need;
        --m_reserved;
        std::memcpy(block, &m_chunk, sizeof(Chunk*));
        return block + sizeof(Chunk*);
    }

private:
    void Leave() noexcept
    {
        if (m_chunk && m_reserved > 0)
            ReleaseChunk(m_chunk, m_reserved);
        m_chunk = nullptr;
    }

    Chunk* m_chunk = nullptr;
    uint8_t* m_next = nullptr;
    uint8_t* m_end = nullptr;
    size_t m_reserved = 0;
};

class PayloadHeap
{
public:
    // carver: one that only the calling thread uses, else null for the shared one.
    void* Allocate(size_t bytes, Carver* carver = nullptr)
    {
        if (bytes <= kSmallBlock) {
            if (carver)
                return carver->Carve(bytes);
            Lock lock(m_lock);
            return m_carver.Carve(bytes);
        }
        return AllocateOwn(bytes);
    }

    void Free(void* payload) noexcept
    {
        if (!payload)
            return;
        Chunk* chunk;
        std::memcpy(&chunk, static_cast<uint8_t*>(payload) - sizeof(Chunk*), sizeof chunk);
        if (chunk) {
            ReleaseChunk(chunk, 1);
            return;
        }
        OwnHeader* h = reinterpret_cast<OwnHeader*>(static_cast<uint8_t*>(payload) - sizeof(OwnHeader));
        if (h->size >= kKeepFrom && Keep(h))
            return;
        ::operator delete(h);
    }

private:
    void* AllocateOwn(size_t bytes)
    {
        if (bytes >= kKeepFrom) {
            Lock lock(m_lock);
            // The smallest kept block that fits without wasting more than a quarter.
            size_t best = kKeptMax;
            for (size_t i = 0; i < m_keptCount; ++i) {
                const size_t size = m_kept[i]->size;
                if (size >= bytes && size - bytes <= bytes / 4 && (best == kKeptMax || size < m_kept[best]->size))
                    best = i;
            }
            if (best != kKeptMax) {
                OwnHeader* h = m_kept[best];
                m_keptBytes -= h->size;
                m_kept[best] = m_kept[--m_keptCount];
                return h + 1;
            }
        }
        OwnHeader* h = static_cast<OwnHeader*>(::operator new(sizeof(OwnHeader) + bytes));
        h->size = bytes;
        h->chunk = nullptr;
        return h + 1;
    }

    bool Keep(OwnHeader* h) noexcept
    {
        if (h->size > kKeptBytesMax)
            return false;
        OwnHeader* evicted[kKeptMax] = {};
        size_t evictedCount = 0;
        {
            Lock lock(m_lock);
            // Make room by letting the oldest go.
            while (m_keptCount > 0 && (m_keptCount == kKeptMax || m_keptBytes + h->size > kKeptBytesMax)) {
                evicted[evictedCount++] = m_kept[0];
                m_keptBytes -= m_kept[0]->size;
                for (size_t i = 1; i < m_keptCount; ++i)
                    m_kept[i - 1] = m_kept[i];
                --m_keptCount;
            }
            m_kept[m_keptCount++] = h;
            m_keptBytes += h->size;
        }
        for (size_t i = 0; i < evictedCount; ++i)
            ::operator delete(evicted[i]);
        return true;
    }

    std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
    Carver m_carver;
    OwnHeader* m_kept[kKeptMax] = {};
    size_t m_keptCount = 0;
    size_t m_keptBytes = 0;
};

// Never destroyed, like the spare chunks.
PayloadHeap& Heap()
{
    static PayloadHeap* heap = new PayloadHeap;
    return *heap;
}

// Kinds whose payload lives inside the value (and tags outside 0..10).
inline bool IsPlainKind(int32_t tag)
{
    return tag < DPK_MATRIX4 || tag > DPK_ARRAY;
}

// Every empty text shares this one; it is never freed.
wchar_t kEmptyText[1] = {0};

wchar_t* NewText(size_t n, Carver* carver = nullptr)
{
    if (n == 0)
        return kEmptyText;
    return static_cast<wchar_t*>(Heap().Allocate((n + 1) * sizeof(wchar_t), carver));
}

// Elements are not constructed: the caller makes each one before use.
DataPackValue* NewElements(int32_t count, Carver* carver = nullptr)
{
    const size_t bytes = static_cast<size_t>(count) * sizeof(DataPackValue);
    if (carver && bytes <= kSmallBlock)
        return static_cast<DataPackValue*>(carver->Carve(bytes));
    return static_cast<DataPackValue*>(Heap().Allocate(bytes, carver));
}

void FreeElements(DataPackValue* data, int32_t count) noexcept;

// The block that holds v's payload, once what the payload owns in turn is freed.
void* TakeBlock(DataPackValue& v) noexcept
{
    void* block = nullptr;
    switch (v.tag) {
    case DPK_MATRIX4: block = v.matrix; break;
    case DPK_STRING: block = v.str != kEmptyText ? v.str : nullptr; break;
    case DPK_BLOB: block = v.blob.data; break;
    case DPK_ARRAY:
        block = v.array.data;
        if (block)
            FreeElements(v.array.data, v.array.count);
        break;
    default: break;
    }
    v.tag = DPK_EMPTY;
    return block;
}

// Frees blocks one after another; blocks of the same chunk in a row are handed
// back together: the elements of one list were mostly carved side by side.
class BlockBatch
{
public:
    ~BlockBatch() { Flush(); }
    void Free(void* block) noexcept
    {
        if (!block)
            return;
        Chunk* chunk;
        std::memcpy(&chunk, static_cast<uint8_t*>(block) - sizeof(Chunk*), sizeof chunk);
        if (!chunk) {
            Heap().Free(block);
        } else if (chunk == m_chunk) {
            ++m_count;
        } else {
            Flush();
            m_chunk = chunk;
            m_count = 1;
        }
    }

private:
    void Flush() noexcept
    {
        if (m_chunk)
            ReleaseChunk(m_chunk, m_count);
        m_chunk = nullptr;
    }
    Chunk* m_chunk = nullptr;
    size_t m_count = 0;
};

// Elements and their payloads only; the caller frees the block of the elements.
void FreeElements(DataPackValue* data, int32_t count) noexcept
{
    BlockBatch batch;
    for (int32_t i = 0; i < count; ++i) {
        if (!IsPlainKind(data[i].tag))
            batch.Free(TakeBlock(data[i]));
    }
}

// Length of a NUL-terminated UTF-16 text.
size_t TextLength(const wchar_t* s)
{
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

wchar_t* CopyText(const wchar_t* s, size_t n)
{
    wchar_t* p = NewText(n);
    if (n == 0)
        return p;
    std::memcpy(p, s, n * sizeof(wchar_t));
    p[n] = 0;
    return p;
}

// Every read claims bytes from [pos, end): nothing is read past the end.
template <class T>
T Take(const uint8_t*& pos, const uint8_t* end)
{
    if (static_cast<size_t>(end - pos) < sizeof(T))
        ThrowKind();
    T v;
    std::memcpy(&v, pos, sizeof(T));
    pos += sizeof(T);
    return v;
}

template <class T, class Convert>
std::vector<T> ArrayOf(const DataPackValue& v, int32_t elemTag, Convert convert)
{
    CheckTag(v, DPK_ARRAY);
    std::vector<T> out;
    if (v.array.count <= 0)
        return out;
    out.reserve(static_cast<size_t>(v.array.count));
    for (int32_t i = 0; i < v.array.count; ++i) {
        const DataPackValue& e = v.array.data[i];
        CheckTag(e, elemTag);
        out.push_back(convert(e));
    }
    return out;
}

DataPackVector3 ToVector3(const DataPackValue& e)
{
    return DataPackVector3{e.vec3.x, e.vec3.y, e.vec3.z, true};
}

} // namespace

DataPackMatrix4::DataPackMatrix4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, valid(true)
{
}

// ---- life cycle ----

DataPackValue::DataPackValue(const DataPackValue& other) : tag(DPK_EMPTY), vec3{0, 0, 0}
{
    *this = other;
}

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
    copy.tag = other.tag;
    switch (other.tag) {
    case DPK_MATRIX4:
        copy.matrix = static_cast<double*>(Heap().Allocate(16 * sizeof(double)));
        std::memcpy(copy.matrix, other.matrix, 16 * sizeof(double));
        break;
    case DPK_STRING:
        copy.str = CopyText(other.str, TextLength(other.str));
        break;
    case DPK_BLOB:
        copy.blob.count = other.blob.count;
        copy.blob.data = nullptr;
        if (other.blob.count > 0) {
            copy.blob.data = static_cast<uint8_t*>(Heap().Allocate(static_cast<size_t>(other.blob.count)));
            std::memcpy(copy.blob.data, other.blob.data, static_cast<size_t>(other.blob.count));
        }
        break;
    case DPK_ARRAY:
        copy.array.count = 0;
        copy.array.data = nullptr;
        if (other.array.count > 0) {
            copy.array.data = NewElements(other.array.count);
            // Counted as they are made, so a failed copy frees only those.
            for (int32_t i = 0; i < other.array.count; ++i) {
                new (&copy.array.data[i]) DataPackValue(other.array.data[i]);
                copy.array.count = i + 1;
            }
        } else {
            copy.array.count = other.array.count;
        }
        break;
    default:
        // Plain payload: vec3 is the widest member, so this copies the whole union.
        copy.vec3 = other.vec3;
        break;
    }
    return *this = std::move(copy);
}

DataPackValue& DataPackValue::operator=(DataPackValue&& other) noexcept
{
    if (this == &other)
        return *this;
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
    Heap().Free(TakeBlock(*this));
}

// ---- making values ----

DataPackValue DataPackValue::FromBool(bool v)
{
    DataPackValue r;
    r.tag = DPK_BOOL;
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
    r.str = CopyText(s.c_str(), TextLength(s.c_str()));
    r.tag = DPK_STRING;
    return r;
}

DataPackValue DataPackValue::FromBlob(const void* bytes, int32_t count)
{
    DataPackValue r;
    r.blob.data = nullptr;
    r.blob.count = count;
    if (count > 0) {
        r.blob.data = static_cast<uint8_t*>(Heap().Allocate(static_cast<size_t>(count)));
        std::memcpy(r.blob.data, bytes, static_cast<size_t>(count));
    }
    r.tag = DPK_BLOB;
    return r;
}

DataPackValue DataPackValue::FromMatrix4(const DataPackMatrix4& m)
{
    DataPackValue r;
    r.matrix = static_cast<double*>(Heap().Allocate(sizeof(m.m)));
    std::memcpy(r.matrix, m.m, sizeof(m.m));
    r.tag = DPK_MATRIX4;
    return r;
}

DataPackValue DataPackValue::MakeArray(int32_t count)
{
    DataPackValue r;
    r.array.data = nullptr;
    r.array.count = 0;
    if (count > 0) {
        r.array.data = NewElements(count);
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
    std::memcpy(m.m, matrix, sizeof(m.m));
    m.valid = true;
    return m;
}

std::wstring DataPackValue::GetWString() const
{
    CheckTag(*this, DPK_STRING);
    return std::wstring(str);
}

std::vector<std::wstring> DataPackValue::GetWStringArray() const
{
    return ArrayOf<std::wstring>(*this, DPK_STRING, [](const DataPackValue& e) { return std::wstring(e.str); });
}

// The whole array is checked before the list is returned.
std::list<std::wstring> DataPackValue::GetWStringList() const
{
    const std::vector<std::wstring> items = GetWStringArray();
    return std::list<std::wstring>(items.begin(), items.end());
}

std::vector<int32_t> DataPackValue::GetInt32Array() const
{
    return ArrayOf<int32_t>(*this, DPK_INT32, [](const DataPackValue& e) { return e.int32Val; });
}

std::vector<DataPackVector3> DataPackValue::GetVector3Array() const
{
    return ArrayOf<DataPackVector3>(*this, DPK_VECTOR3, ToVector3);
}

std::vector<std::vector<int32_t>> DataPackValue::GetInt32ArrayArray() const
{
    return ArrayOf<std::vector<int32_t>>(*this, DPK_ARRAY,
                                         [](const DataPackValue& e) { return e.GetInt32Array(); });
}

std::vector<std::vector<DataPackVector3>> DataPackValue::GetArrayArray() const
{
    return ArrayOf<std::vector<DataPackVector3>>(*this, DPK_ARRAY,
                                                 [](const DataPackValue& e) { return e.GetVector3Array(); });
}

// ---- byte form ----

namespace {

inline size_t PlainSize(int32_t tag)
{
    switch (tag) {
    case DPK_BOOL: return 5;
    case DPK_INT32:
    case DPK_FLOAT: return 8;
    case DPK_INT64:
    case DPK_DOUBLE: return 12;
    case DPK_VECTOR3: return 28;
    default: return 4;
    }
}

} // namespace

size_t DataPackValue::SerializedSize() const
{
    switch (tag) {
    case DPK_MATRIX4: return 132;
    case DPK_STRING: return 4 + 2 * (TextLength(str) + 1);
    case DPK_BLOB: return 8 + (blob.count > 0 ? static_cast<size_t>(blob.count) : 0);
    case DPK_ARRAY: {
        size_t n = 8;
        for (int32_t i = 0; i < array.count; ++i) {
            const DataPackValue& e = array.data[i];
            n += IsPlainKind(e.tag) ? PlainSize(e.tag) : e.SerializedSize();
        }
        return n;
    }
    default: return PlainSize(tag);
    }
}

namespace {

// The writer and reader pass the position by value and return it advanced: a
// position held by reference would have to be reloaded after every byte store.
template <class T>
uint8_t* PutAt(uint8_t* p, const T& v)
{
    std::memcpy(p, &v, sizeof(T));
    return p + sizeof(T);
}

inline uint8_t* WritePlain(const DataPackValue& v, uint8_t* p)
{
    p = PutAt(p, v.tag);
    switch (v.tag) {
    case DPK_BOOL: return PutAt(p, v.boolVal);
    case DPK_INT32: return PutAt(p, v.int32Val);
    case DPK_FLOAT: return PutAt(p, v.floatVal);
    case DPK_INT64: return PutAt(p, v.int64Val);
    case DPK_DOUBLE: return PutAt(p, v.doubleVal);
    case DPK_VECTOR3:
        p = PutAt(p, v.vec3.x);
        p = PutAt(p, v.vec3.y);
        return PutAt(p, v.vec3.z);
    default:
        return p;
    }
}

uint8_t* WriteValue(const DataPackValue& v, uint8_t* p)
{
    if (IsPlainKind(v.tag))
        return WritePlain(v, p);
    p = PutAt(p, v.tag);
    switch (v.tag) {
    case DPK_MATRIX4:
        std::memcpy(p, v.matrix, 128);
        return p + 128;
    case DPK_STRING: {
        const size_t n = TextLength(v.str) + 1;
        // UTF-16 code units, little-endian: wchar_t is 16 bits on Windows.
        static_assert(sizeof(wchar_t) == 2, "the byte form carries UTF-16 code units");
        std::memcpy(p, v.str, 2 * n);
        return p + 2 * n;
    }
    case DPK_BLOB:
        p = PutAt(p, v.blob.count);
        if (v.blob.count > 0) {
            std::memcpy(p, v.blob.data, static_cast<size_t>(v.blob.count));
            p += v.blob.count;
        }
        return p;
    default: {  // DPK_ARRAY
        p = PutAt(p, v.array.count);
        // Plain elements are written in the loop: the large lists are points and numbers.
        const DataPackValue* e = v.array.data;
        for (int32_t i = 0; i < v.array.count; ++i)
            p = IsPlainKind(e[i].tag) ? WritePlain(e[i], p) : WriteValue(e[i], p);
        return p;
    }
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
const uint8_t* ReadValue(DataPackValue& v, const uint8_t* p, const uint8_t* end, int depth, size_t& budget,
                         Carver& carver)
{
    const int32_t t = Take<int32_t>(p, end);
    if (IsPlainKind(t))
        return ReadPlain(v, t, p, end);
    switch (t) {
    case DPK_MATRIX4:
        if (end - p < 128)
            ThrowKind();
        v.matrix = static_cast<double*>(Heap().Allocate(128, &carver));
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
        if (n > 0)
            std::memcpy(v.str, p, 2 * (n + 1));
        p += 2 * (n + 1);
        break;
    }
    case DPK_BLOB: {
        const int32_t count = Take<int32_t>(p, end);
        if (count < 0 || static_cast<size_t>(count) > static_cast<size_t>(end - p))
            ThrowKind();
        v.blob.data = count > 0 ? static_cast<uint8_t*>(Heap().Allocate(static_cast<size_t>(count), &carver)) : nullptr;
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
            p = ReadValue(e, p - sizeof(int32_t), end, depth + 1, budget, carver);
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
    const uint8_t* p = ReadValue(v, pos, end, depth, budget, carver);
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
    size_t n = 8;
    for (const auto& entry : *this) {
        n += 8;                                                    // pair header
        n += 4 + 2 * (TextLength(entry.first.c_str()) + 1);        // key
        n += entry.second.SerializedSize();
    }
    return n;
}

void DataPack::Serialize(uint8_t*& pos) const
{
    uint8_t* p = pos;
    p = PutAt(p, static_cast<int32_t>(DPK_ARRAY));
    p = PutAt(p, static_cast<int32_t>(size()));
    for (const auto& entry : *this) {
        p = PutAt(p, static_cast<int32_t>(DPK_ARRAY));
        p = PutAt(p, static_cast<int32_t>(2));
        p = PutAt(p, static_cast<int32_t>(DPK_STRING));
        const size_t n = TextLength(entry.first.c_str()) + 1;  // up to the key's first NUL
        std::memcpy(p, entry.first.c_str(), 2 * n);
        p += 2 * n;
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
