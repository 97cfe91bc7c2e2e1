#include "SharedBlock.h"

#include "DataPackMemory.h"
#include "ScopedHandle.h"

#include <cstring>
#include <limits>

namespace {

// A new block of the given payload length whose payload fill() writes in place.
// Refused, never truncated, when the length word cannot hold the size.
template <class Fill>
HANDLE NewBlock(uint64_t length, Fill fill)
{
    if (length > std::numeric_limits<uint32_t>::max() - 4)
        return nullptr;
    const DWORD total = static_cast<DWORD>(length) + 4;
    ScopedHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, total, nullptr));
    if (!mapping)
        return nullptr;
    ScopedMappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, total));
    if (!view)
        return nullptr;
    const uint32_t length32 = static_cast<uint32_t>(length);
    std::memcpy(view.get(), &length32, 4);
    fill(static_cast<uint8_t*>(view.get()) + 4);
    view.reset();
    return mapping.release();
}

// The section's size as the system records it; 0 when it does not tell.
uint64_t QuerySectionSize(HANDLE section)
{
    struct SectionBasicInformation
    {
        PVOID base;
        ULONG attributes;
        LARGE_INTEGER size;
    };
    typedef LONG(WINAPI * QuerySectionFn)(HANDLE, int, PVOID, SIZE_T, SIZE_T*);
    static const QuerySectionFn query = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<QuerySectionFn>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySection")))
                     : nullptr;
    }();
    if (!query)
        return 0;
    SectionBasicInformation info{};
    SIZE_T written = 0;
    const int kSectionBasicInformation = 0;
    if (query(section, kSectionBasicInformation, &info, sizeof(info), &written) < 0 || info.size.QuadPart <= 0)
        return 0;
    return static_cast<uint64_t>(info.size.QuadPart);
}

// The section's own size; 0 when the system does not tell it as made. A view is
// rounded up to whole pages, so only this size shows a length word that claims
// more than the creator wrote. A system that rounds sections up too tells
// nothing the view does not, for a call into the system on every block read:
// it is asked once, on a size no page has, and then left alone.
uint64_t SectionSize(HANDLE section)
{
    static const bool exact = [] {
        ScopedHandle probe(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr));
        return probe && QuerySectionSize(probe.get()) == 16;
    }();
    return exact ? QuerySectionSize(section) : 0;
}

} // namespace

bool SharedBlockLengthFits(uint32_t length, uint64_t viewSize, uint64_t sectionSize)
{
    const uint64_t size = sectionSize != 0 && sectionSize < viewSize ? sectionSize : viewSize;
    return size >= 4 && static_cast<uint64_t>(length) + 4 <= size;
}

HANDLE CreateSharedBlock(uint32_t length, const void* bytes)
{
    return NewBlock(length, [&](uint8_t* payload) {
        if (length != 0)
            std::memcpy(payload, bytes, length);
    });
}

HANDLE PackToSharedMemory(const DataPack& pack)
{
    // Written straight into the view: one sizing pass and one copy.
    return NewBlock(pack.SerializedSize(), [&](uint8_t* payload) { pack.Serialize(payload); });
}

PeerProcessRef OpenPeerProcess(HWND peer)
{
    if (!peer || !IsWindow(peer))
        return nullptr;
    DWORD pid = 0;
    GetWindowThreadProcessId(peer, &pid);
    if (pid == 0)
        return nullptr;
    auto process = std::make_shared<const ScopedHandle>(OpenProcess(PROCESS_DUP_HANDLE | SYNCHRONIZE, FALSE, pid));
    return *process ? process : nullptr;
}

PeerProcessRef PeerProcessCache::For(HWND peer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!peer)
        return nullptr;
    if (peer != m_window || !m_process) {
        m_process = OpenPeerProcess(peer);
        m_window = m_process ? peer : nullptr;
    }
    return m_process;
}

void PeerProcessCache::Release()
{
    PeerProcessRef closing;   // closed outside the lock
    std::lock_guard<std::mutex> lock(m_lock);
    closing = std::move(m_process);
    m_window = nullptr;
}

namespace {

// Maps a block that the process created, duplicating it out of there, and
// hands its payload to read while the view lives. The payload is not copied:
// the peer may still hold a view of the section and keep writing it, so read
// must treat every byte as changing under it. The length word is read once.
template <class Read>
bool WithPeerBlock(HANDLE process, HANDLE block, bool closeSource, Read read)
{
    if (!process || !block)
        return false;
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(process, block, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS | (closeSource ? DUPLICATE_CLOSE_SOURCE : 0)))
        return false;
    ScopedHandle local(duplicate);
    if (!local)
        return false;

    ScopedMappedView view(MapViewOfFile(local.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view)
        return false;
    MEMORY_BASIC_INFORMATION info{};
    const uint64_t viewSize = VirtualQuery(view.get(), &info, sizeof(info)) ? info.RegionSize : 0;
    const uint32_t length = viewSize >= 4 ? datapack_detail::ReadOnce<uint32_t>(view.get()) : 0;
    if (!SharedBlockLengthFits(length, viewSize, SectionSize(local.get())))
        return false;
    const uint8_t* payload = static_cast<const uint8_t*>(view.get()) + 4;
    read(payload, payload + length);   // may throw: the view and the handle still close
    return true;
}

} // namespace

bool ReadSharedBlockFrom(HANDLE process, HANDLE block, std::vector<uint8_t>& bytes, bool closeSource)
{
    return WithPeerBlock(process, block, closeSource,
                         [&](const uint8_t* begin, const uint8_t* end) { bytes.assign(begin, end); });
}

bool ReadPeerSharedBlock(HWND peer, HANDLE block, std::vector<uint8_t>& bytes, bool closeSource)
{
    if (!block)
        return false;
    const PeerProcessRef process = OpenPeerProcess(peer);
    return process && ReadSharedBlockFrom(process->get(), block, bytes, closeSource);
}

DataPack UnpackFromProcess(HANDLE process, HANDLE block, bool closeSource)
{
    // Parsed straight from the view: the parse reads each length and count
    // once and checks it, so a peer writing meanwhile gets wrong values at worst.
    DataPack pack;
    WithPeerBlock(process, block, closeSource,
                  [&](const uint8_t* begin, const uint8_t* end) { pack.Deserialize(begin, end); });
    return pack;
}

DataPack UnpackFromPeer(HWND peer, HANDLE block, bool closeSource)
{
    if (!block)
        return DataPack();
    const PeerProcessRef process = OpenPeerProcess(peer);
    return UnpackFromProcess(process ? process->get() : nullptr, block, closeSource);
}

LRESULT SendMessageTimeoutSafe(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool longWait)
{
    DWORD_PTR result = 0;
    const UINT timeout = longWait ? 2147483647u : 5000u;
    if (!SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_NOTIMEOUTIFNOTHUNG | SMTO_ABORTIFHUNG, timeout,
                             &result))
        return 0;
    return static_cast<LRESULT>(result);
}
