#include "SharedBlock.h"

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
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, total, nullptr);
    if (!mapping)
        return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, total);
    if (!view) {
        CloseHandle(mapping);
        return nullptr;
    }
    const uint32_t length32 = static_cast<uint32_t>(length);
    std::memcpy(view, &length32, 4);
    fill(static_cast<uint8_t*>(view) + 4);
    UnmapViewOfFile(view);
    return mapping;
}

} // namespace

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

bool ReadPeerSharedBlock(HWND peer, HANDLE block, std::vector<uint8_t>& bytes, bool closeSource)
{
    if (!peer || !block || !IsWindow(peer))
        return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(peer, &pid);
    if (pid == 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid);
    if (!process)
        return false;
    HANDLE local = nullptr;
    const BOOL dup = DuplicateHandle(process, block, GetCurrentProcess(), &local, 0, FALSE,
                                     DUPLICATE_SAME_ACCESS | (closeSource ? DUPLICATE_CLOSE_SOURCE : 0));
    CloseHandle(process);
    if (!dup || !local)
        return false;

    bool ok = false;
    const void* view = MapViewOfFile(local, FILE_MAP_READ, 0, 0, 0);
    if (view) {
        MEMORY_BASIC_INFORMATION info{};
        const size_t viewSize = VirtualQuery(view, &info, sizeof(info)) ? info.RegionSize : 0;
        if (viewSize >= 4) {
            uint32_t length = 0;
            std::memcpy(&length, view, 4);
            if (static_cast<uint64_t>(length) + 4 <= viewSize) {
                const uint8_t* payload = static_cast<const uint8_t*>(view) + 4;
                bytes.assign(payload, payload + length);
                ok = true;
            }
        }
        UnmapViewOfFile(view);
    }
    CloseHandle(local);
    return ok;
}

DataPack UnpackFromPeer(HWND peer, HANDLE block, bool closeSource)
{
    std::vector<uint8_t> bytes;
    DataPack pack;
    if (!ReadPeerSharedBlock(peer, block, bytes, closeSource))
        return pack;
    pack.Deserialize(bytes);
    return pack;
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
