#pragma once
// Shared-memory blocks: a 32-bit payload length, then the payload bytes.
#include "DataPack.h"
#include "ScopedHandle.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Handle of a new page-file-backed block holding the pack's byte form; null when
// the pack does not fit the 32-bit length or the system refuses the block.
HANDLE PackToSharedMemory(const DataPack& pack);
// Handle of a new block holding the length and a copy of the bytes; null on failure.
HANDLE CreateSharedBlock(uint32_t length, const void* bytes);

// Copies the payload of a block that the window's process created. The handle is
// duplicated out of that process (closing the source when asked). False when
// the block cannot be reached or its length does not fit it.
bool ReadPeerSharedBlock(HWND peer, HANDLE block, std::vector<uint8_t>& bytes, bool closeSource);
// The process that owns a window, opened for duplicating handles out of it and
// for waiting on its end; null when the window is gone or its process cannot be
// opened. Shared, so that a read or a wait in progress keeps it open when its
// holder lets go meanwhile.
using PeerProcessRef = std::shared_ptr<const ScopedHandle>;
PeerProcessRef OpenPeerProcess(HWND peer);
// ReadPeerSharedBlock and UnpackFromPeer on a process already opened.
bool ReadSharedBlockFrom(HANDLE process, HANDLE block, std::vector<uint8_t>& bytes, bool closeSource);
DataPack UnpackFromProcess(HANDLE process, HANDLE block, bool closeSource);

// The connected peer's process, kept open for the life of the link instead of
// being opened for every block: opened on first use, opened afresh when asked
// for another window, closed by Release. Holding it keeps the process id from
// being handed to another process, so the window it was opened for cannot
// silently come to mean another process. Safe to use from several threads.
class PeerProcessCache
{
public:
    PeerProcessRef For(HWND peer);
    void Release();

private:
    std::mutex m_lock;
    HWND m_window = nullptr;
    PeerProcessRef m_process;
};

// Whether a block whose length word says length holds that many payload bytes:
// within the mapped view and, where the system reports it (0: not), within the
// section's own size, which unlike the view is not rounded up to whole pages.
bool SharedBlockLengthFits(uint32_t length, uint64_t viewSize, uint64_t sectionSize);
// The pack held in a peer's block; empty when the block cannot be reached.
// Malformed content throws kpc::KPCException (codes 0 and 1).
DataPack UnpackFromPeer(HWND peer, HANDLE block, bool closeSource);

// SendMessageTimeoutW with 5 s (or the longest wait); 0 when it failed or timed out.
LRESULT SendMessageTimeoutSafe(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool longWait);
