// Payload memory of DataPackValue.
#include "DataPackMemory.h"
#include "ReusedMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace datapack_detail {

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

namespace {

constexpr size_t kSmallBlock = 256;           // largest payload carved from a chunk
constexpr size_t kChunkBytes = 32 * 1024;
constexpr size_t kChunkStart = 16;            // the chunk's header, padded to keep blocks 8-aligned
constexpr size_t kChunkBlocks = kChunkBytes / 16;  // more than a chunk can hold: each block takes 16 bytes or more
constexpr size_t kKeepFrom = 256 * 1024;      // freed blocks at least this large may be kept
// A request of a million points holds three or four lists of a million
// values, 32 MB each, and a caller's argument lists for it (ReusedMemory.h) are
// as many again: all of them are kept, or each request faults the rest in
// afresh (a few ms per MB). Larger lists are not kept.
constexpr size_t kKeptMax = 8;
constexpr size_t kKeptBytesMax = 128 * 1024 * 1024;
// Blocks from 4 KiB up to the kept size (a short list each, as in a list of a
// thousand polylines) are rounded up to one of four sizes per power of two and
// kept by size, up to 64 MiB in all.
constexpr size_t kMidFrom = 4 * 1024;
constexpr size_t kMidClasses = 25;
constexpr size_t kMidBytesMax = 64 * 1024 * 1024;

// The smallest mid size that holds bytes (kMidFrom <= bytes < kKeepFrom): p, 1.25p,
// 1.5p or 1.75p for a power of two p, or 2p; its index among the mid sizes.
size_t MidSize(size_t bytes, size_t& index)
{
    size_t p = kMidFrom;
    size_t log = 0;
    while (p * 2 <= bytes) {
        p *= 2;
        ++log;
    }
    const size_t quarter = p / 4;
    const size_t q = (bytes - p + quarter - 1) / quarter;
    index = 4 * log + q;
    return p + q * quarter;
}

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

// Emptied chunks are kept for the next ones: the heap would give their pages
// back, and the next large request would fault them in again (a million
// colours take about 100 MB of chunks). What is kept never exceeds what was
// once live at the same time.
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
    static constexpr size_t kSpareMax = 4096;  // 128 MiB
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

} // namespace

void* Carver::Carve(size_t bytes)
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

void Carver::Leave() noexcept
{
    if (m_chunk && m_reserved > 0)
        ReleaseChunk(m_chunk, m_reserved);
    m_chunk = nullptr;
}

namespace {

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
        if (h->size >= kKeepFrom ? Keep(h) : KeepMid(h))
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
        if (bytes >= kMidFrom && bytes < kKeepFrom) {
            size_t index = 0;
            const size_t size = MidSize(bytes, index);
            if (size < kKeepFrom) {
                {
                    Lock lock(m_lock);
                    if (OwnHeader* h = m_mid[index]) {
                        std::memcpy(&m_mid[index], h + 1, sizeof(OwnHeader*));
                        m_midBytes -= size;
                        return h + 1;
                    }
                }
                bytes = size;
            }
        }
        OwnHeader* h = static_cast<OwnHeader*>(::operator new(sizeof(OwnHeader) + bytes));
        h->size = bytes;
        h->chunk = nullptr;
        return h + 1;
    }

    // A freed block of a mid size joins its size's list, its first word the link.
    bool KeepMid(OwnHeader* h) noexcept
    {
        if (h->size < kMidFrom)
            return false;
        size_t index = 0;
        if (MidSize(h->size, index) != h->size)
            return false;   // made for a size kept otherwise, or not at all
        Lock lock(m_lock);
        if (m_midBytes + h->size > kMidBytesMax)
            return false;
        std::memcpy(h + 1, &m_mid[index], sizeof(OwnHeader*));
        m_mid[index] = h;
        m_midBytes += h->size;
        return true;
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
    OwnHeader* m_mid[kMidClasses] = {};
    size_t m_midBytes = 0;
};

// Never destroyed, like the spare chunks.
PayloadHeap& Heap()
{
    static PayloadHeap* heap = new PayloadHeap;
    return *heap;
}

// Every empty text shares this one; it is never freed.
wchar_t kEmptyText[1] = {0};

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

} // namespace

void* AllocatePayload(size_t bytes, Carver* carver)
{
    return Heap().Allocate(bytes, carver);
}

void FreePayload(void* payload) noexcept
{
    Heap().Free(payload);
}

wchar_t* NewText(size_t n, Carver* carver)
{
    if (n == 0)
        return kEmptyText;
    return static_cast<wchar_t*>(Heap().Allocate((n + 1) * sizeof(wchar_t), carver));
}

DataPackValue* NewElements(int32_t count, Carver* carver)
{
    const size_t bytes = static_cast<size_t>(count) * sizeof(DataPackValue);
    if (carver && bytes <= kSmallBlock)
        return static_cast<DataPackValue*>(carver->Carve(bytes));
    return static_cast<DataPackValue*>(Heap().Allocate(bytes, carver));
}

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

} // namespace datapack_detail

void* kpc::AllocateReused(std::size_t bytes)
{
    return datapack_detail::AllocatePayload(bytes);
}

void kpc::FreeReused(void* block) noexcept
{
    datapack_detail::FreePayload(block);
}
