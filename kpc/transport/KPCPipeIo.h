#pragma once
// Win32 plumbing of the named-pipe transport: pipe names, the open-access
// security descriptor, framed reads and writes, and waits that keep serving
// messages sent to the waiting thread.
#include "DataPack.h"
#include "ScopedHandle.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Thrown by the pipe primitives when a pipe operation fails or a peer breaks the
// frame rules; callers turn it into a failed result, it never leaves the transport.
struct PipeExcepton
{
};

namespace kpcpipe {

// Remaining time of a deadline; INFINITE stays INFINITE.
class Deadline
{
public:
    explicit Deadline(DWORD timeoutMs);
    DWORD Remaining() const;

private:
    bool m_infinite;
    std::chrono::steady_clock::time_point m_end;
};

// Fixed part of a listener's name; the application id follows it.
extern const wchar_t* const kListenerPrefix;
// Connection pipe prefixes, by the accepting side's role; its instance id follows.
extern const wchar_t* const kSendMsgPrefix;
extern const wchar_t* const kReceiveMsgPrefix;
extern const wchar_t* const kWriteDataPrefix;
extern const wchar_t* const kReadDataPrefix;

// "\\" + server + "\pipe\" + name.
std::wstring MakePipePath(const std::wstring& server, const std::wstring& name);
// Name of connection pipe slot 0..3 as the accepting side and the dialling side see it.
std::wstring AcceptingPipeName(int slot, const std::wstring& acceptingInstanceId);
std::wstring DiallingPipeName(int slot, const std::wstring& acceptingInstanceId);
// A new instance id: 36 characters, lower-case hex digits in groups 8-4-4-4-12.
std::wstring MakeInstanceId();

// Full control for the local system, the administrators and the creating user;
// connect, read and write for every authenticated user, without the rights to
// add pipe instances or change the security. Null when it cannot be built; free
// with LocalFree.
PSECURITY_DESCRIPTOR BuildOpenAccessDescriptor();

// Byte-mode, duplex, overlapped pipe instance; INVALID_HANDLE_VALUE on failure.
HANDLE CreatePipeInstance(const std::wstring& path, DWORD maxInstances, SECURITY_ATTRIBUTES* security);
// Opens an existing pipe (read/write, overlapped) without waiting for a busy one.
HANDLE OpenPipe(const std::wstring& path);
// As OpenPipe, but while every instance is busy waits up to waitMs for one to
// be offered. A pipe that does not exist fails at once.
HANDLE OpenPipeWaiting(const std::wstring& path, DWORD waitMs);

// Waits for a connection on an instance, up to timeoutMs or until stopEvent;
// true when a client is connected.
bool WaitPipeClient(HANDLE pipe, HANDLE stopEvent, DWORD timeoutMs);

// Reads exactly count bytes. An elapsed time-out (for the whole message) or a
// signalled stop event interrupts it: the pending read is cancelled and waited
// for, *interrupted is set and the buffer's content is not to be used.
void ReadPipeMessage(HANDLE pipe, void* buffer, uint32_t count, HANDLE stopEvent, bool* interrupted,
                     DWORD timeoutMs);
// Writes the bytes and waits until the peer has read them. A failed flush is
// ignored when tolerated or when the peer is already gone (233). Without flush
// the call returns once the bytes are in the pipe: the handshake uses that, as
// a flush has no bound and a client that never reads would hold the listener.
void WritePipeMessage(HANDLE pipe, const void* buffer, uint32_t count, bool tolerateFlushFailure,
                      bool flush = true);
void WritePipeInt(HANDLE pipe, int32_t value, bool flush = true);
void WritePipeDataPack(HANDLE pipe, const DataPack& pack, bool tolerateFlushFailure, bool flush = true);
// Reads and drops whatever comes until the peer closes its end, the time is up
// or the stop event is signalled: the bounded way to let a client read our last
// unflushed frame before the instance is closed. True when the peer closed.
bool LingerUntilPeerCloses(HANDLE pipe, HANDLE stopEvent, DWORD timeoutMs);
// Largest frame: a pack's byte form is counted in a signed 32-bit value.
constexpr uint32_t kPipeFrameMaxBytes = 0x7FFFFFFF;

// The payload of one frame. A small frame gets its whole buffer at once; a
// larger one reserves address space for the count it declares and commits it
// only as the bytes arrive, a step at most a sixteenth beyond them, so a count
// that the bytes never follow costs nothing and nothing is ever copied to grow.
class PipeFrame
{
public:
    PipeFrame() = default;
    ~PipeFrame() { Clear(); }
    PipeFrame(const PipeFrame&) = delete;
    PipeFrame& operator=(const PipeFrame&) = delete;

    const uint8_t* data() const { return m_region ? m_region : m_small.data(); }
    size_t size() const { return m_size; }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data(), data() + m_size); }

    void Clear();
    // Room for a frame of `declared` bytes, of which none has arrived yet.
    void Begin(uint32_t declared);
    // Where the next `count` bytes go; commits them. False when the system refuses.
    uint8_t* Extend(uint32_t count);
    // Bytes of the declared count not yet extended over.
    uint32_t Missing() const { return m_declared - m_size; }
    // The step Extend should take next: what arrived decides how far ahead to commit.
    uint32_t NextStep() const;

private:
    std::vector<uint8_t> m_small;
    uint8_t* m_region = nullptr;   // reserved for the declared count
    uint32_t m_declared = 0;
    uint32_t m_committed = 0;
    uint32_t m_size = 0;
};

// One frame's payload. A count above maxCount (or negative) is a broken frame
// rule and throws before anything more is read. False when interrupted (stop
// event or time-out, also inside the payload).
bool ReadPipeFrame(HANDLE pipe, PipeFrame& payload, HANDLE stopEvent, DWORD timeoutMs,
                   uint32_t maxCount = kPipeFrameMaxBytes);
// One frame parsed as a pack; a payload that is not one whole pack throws.
bool ReadPipeDataPack(HANDLE pipe, DataPack& pack, HANDLE stopEvent, DWORD timeoutMs,
                      uint32_t maxCount = kPipeFrameMaxBytes);

// The flush step of WritePipeMessage; tests replace it to reach the failure
// branches that a real pipe does not show here.
typedef BOOL (*PipeFlushFn)(HANDLE pipe);
void SetPipeFlushForTest(PipeFlushFn flush);

// True when the event is set (without waiting); false for a null event.
inline bool Signalled(HANDLE event)
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Waits for a handle (null: only the time) while handling the messages sent to
// this thread, so a thread that another one is sending to cannot deadlock.
// WAIT_OBJECT_0 or WAIT_TIMEOUT.
DWORD WaitServingSentMessages(HANDLE handle, DWORD timeoutMs);

} // namespace kpcpipe
