/*
 * Implements the Win32 plumbing of the named-pipe transport: pipe names, instance ids, the
 * open-access descriptor, creating and opening pipes, and overlapped reads and writes bounded by a
 * deadline and a stop event. A frame is a signed 32-bit count followed by that many bytes.
 * WritePipeDataPack serialises count and pack into one buffer for WritePipeMessage.
 * ReadPipeDataPack goes through ReadPipeFrame, which reads the count, lets PipeFrame commit memory
 * step by step as the bytes arrive, and deserialises the whole payload. Each read or write makes
 * its own event, and the only shared state is the flush function that tests can swap.
 */
#include "KPCPipeIo.h"

#include <rpc.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kpcpipe {

const wchar_t* const kListenerPrefix = L"TLN_PIPE_LISTEN_F6E53FAF-149D-4714-9D7D-A21C09B9EA51_";
// Each connection pipe's name is one of these prefixes followed by the accepting side's instance
// id, so both sides derive the same four names.
const wchar_t* const kSendMsgPrefix = L"TLN_PIPE_SEND_MSG_";
const wchar_t* const kReceiveMsgPrefix = L"TLN_PIPE_RECEIVE_MSG_";
const wchar_t* const kWriteDataPrefix = L"TLN_PIPE_WRITE_DATA_";
const wchar_t* const kReadDataPrefix = L"TLN_PIPE_READ_DATA_";

namespace {

constexpr DWORD kPipeBufferBytes = 1024;
// The pipe's default wait, which WaitNamedPipeW would use if asked to wait 0 ms; OpenPipeWaiting
// never passes 0.
constexpr DWORD kPipeDefaultTimeoutMs = 1000;
// Frames up to this size get their buffer at once; larger ones are committed
// in steps of this size or a sixteenth of what has arrived, whichever is more.
constexpr uint32_t kFrameSmallBytes = 64 * 1024;
constexpr DWORD kPageBytes = 4096;

BOOL DefaultFlush(HANDLE pipe)
{
    return FlushFileBuffers(pipe);
}

// Process-wide: every flushing WritePipeMessage calls through it, and SetPipeFlushForTest replaces
// it.
PipeFlushFn g_flush = &DefaultFlush;

// Manual reset, so a completion stays signalled until ResetEvent. Throws instead of returning a
// null event.
ScopedHandle NewManualEvent()
{
    ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        throw PipeExcepton();
    return event;
}

// Cancels a pending operation and waits until the system no longer touches the
// buffer or the overlapped record.
void CancelAndDrain(HANDLE pipe, OVERLAPPED& ov)
{
    DWORD ignored = 0;
    CancelIoEx(pipe, &ov);
    // Waiting with TRUE blocks until the cancelled operation has completed, so the caller's stack
    // buffer and OVERLAPPED may go out of scope afterwards.
    GetOverlappedResult(pipe, &ov, &ignored, TRUE);
}

} // namespace

Deadline::Deadline(DWORD timeoutMs) : m_infinite(timeoutMs == INFINITE)
{
    m_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_infinite ? 0 : timeoutMs);
}

// Past the end it returns 0, not a negative value. A 1000 ms deadline checked after 1200 ms gives
// 0, which the waits treat as a poll.
DWORD Deadline::Remaining() const
{
    if (m_infinite)
        return INFINITE;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

std::wstring MakePipePath(const std::wstring& server, const std::wstring& name)
{
    // Example: server "." and name "X" give \\.\pipe\X.
    return L"\\\\" + server + L"\\pipe\\" + name;
}

static const wchar_t* AcceptingPrefix(int slot)
{
    // Any slot outside 0..2 maps to the read-data prefix.
    switch (slot) {
    case 0: return kSendMsgPrefix;
    case 1: return kReceiveMsgPrefix;
    case 2: return kWriteDataPrefix;
    default: return kReadDataPrefix;
    }
}

std::wstring AcceptingPipeName(int slot, const std::wstring& acceptingInstanceId)
{
    return AcceptingPrefix(slot) + acceptingInstanceId;
}

std::wstring DiallingPipeName(int slot, const std::wstring& acceptingInstanceId)
{
    // What one side sends the other receives: slots pair up 0-1 and 2-3.
    static const int kPeerSlot[4] = {1, 0, 3, 2};
    // Example: the dialler's slot 0 (its outgoing requests) opens the accepting side's slot 1 (its
    // incoming requests). The & 3 keeps the index inside the table.
    return AcceptingPrefix(kPeerSlot[slot & 3]) + acceptingInstanceId;
}

std::wstring MakeInstanceId()
{
    UUID uuid{};
    // An empty id on either failure, never a partial one.
    if (UuidCreate(&uuid) != RPC_S_OK)
        return std::wstring();
    RPC_WSTR text = nullptr;
    if (UuidToStringW(&uuid, &text) != RPC_S_OK || !text)
        return std::wstring();
    std::wstring id(reinterpret_cast<wchar_t*>(text));
    RpcStringFreeW(&text);
    // Lower-cased so an id always has the same text, whatever case UuidToStringW returns.
    std::transform(id.begin(), id.end(), id.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
    return id;
}

PSECURITY_DESCRIPTOR BuildOpenAccessDescriptor()
{
    // The creating user's SID for its own full-control entry.
    std::wstring userSid;
    HANDLE opened = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) {
        const ScopedHandle token(opened);
        DWORD size = 0;
        // The first call only asks for the size: it fails and fills size.
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        // At least one byte, so data() points at storage even when size is 0.
        std::vector<uint8_t> info(size ? size : 1);
        if (size && GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) {
            wchar_t* text = nullptr;
            if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text)) {
                userSid = text;
                LocalFree(text);
            }
        }
    }
    if (userSid.empty())
        return nullptr;
    // Authenticated users: generic read and write of a file without
    // FILE_APPEND_DATA, which on a pipe is the right to create instances.
    const DWORD readWrite = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~static_cast<DWORD>(FILE_CREATE_PIPE_INSTANCE);
    wchar_t rw[16];
    // The mask goes into the SDDL as a hex number, because no SDDL right name covers this exact
    // combination.
    swprintf(rw, 16, L"0x%lx", static_cast<unsigned long>(readWrite));
    // "P" protects the DACL, so no inherited entries are added.
    const std::wstring sddl =
        L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + userSid + L")(A;;" + rw + L";;;AU)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

HANDLE CreatePipeInstance(const std::wstring& path, DWORD maxInstances, SECURITY_ATTRIBUTES* security)
{
    // Byte mode both ways and overlapped. The listener passes unlimited instances; each connection
    // pipe is made with 1, so a second instance of that name cannot be created.
    return CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, maxInstances, kPipeBufferBytes,
                            kPipeBufferBytes, kPipeDefaultTimeoutMs, security);
}

HANDLE OpenPipe(const std::wstring& path)
{
    // No sharing and OPEN_EXISTING: a missing pipe fails at once with an error other than busy.
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

HANDLE OpenPipeWaiting(const std::wstring& path, DWORD waitMs)
{
    const Deadline deadline(waitMs);
    for (;;) {
        HANDLE pipe = OpenPipe(path);
        // Only ERROR_PIPE_BUSY leads to a wait; success and every other error go straight back to
        // the caller.
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY)
            return pipe;
        // Another dialler may take the instance we waited for: wait again.
        const DWORD left = deadline.Remaining();
        if (left == 0 || !WaitNamedPipeW(path.c_str(), left))   // 0 would mean the pipe's default
            return INVALID_HANDLE_VALUE;
    }
}

bool WaitPipeClient(HANDLE pipe, HANDLE stopEvent, DWORD timeoutMs)
{
    ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return false;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    // On an overlapped instance this normally returns FALSE with ERROR_IO_PENDING.
    if (ConnectNamedPipe(pipe, &ov))
        return true;
    const DWORD err = GetLastError();
    // A client that opened between creation and this call is already connected.
    if (err == ERROR_PIPE_CONNECTED)
        return true;
    if (err != ERROR_IO_PENDING)
        return false;
    HANDLE handles[2] = {event.get(), stopEvent};
    // With no stop event, only the connect event is waited on.
    const DWORD wait = WaitForMultipleObjects(stopEvent ? 2 : 1, handles, FALSE, timeoutMs);
    if (wait == WAIT_OBJECT_0) {
        DWORD ignored = 0;
        return GetOverlappedResult(pipe, &ov, &ignored, FALSE) != FALSE;
    }
    // Stop, time-out and failure all cancel the connect, so the local OVERLAPPED is no longer used
    // after the return.
    CancelAndDrain(pipe, ov);
    return false;
}

void ReadPipeMessage(HANDLE pipe, void* buffer, uint32_t count, HANDLE stopEvent, bool* interrupted,
                     DWORD timeoutMs)
{
    ScopedHandle event = NewManualEvent();
    // One deadline covers the whole message. With 250 ms, if 2 of 4 bytes arrive after 200 ms, the
    // rest gets 50 ms.
    const Deadline deadline(timeoutMs);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    bool stopped = false;
    // A byte pipe may return fewer bytes than asked, so the read repeats until count bytes are in.
    while (done < count) {
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        // The event is reused by each read and is manual reset, so it must be cleared before the
        // next ReadFile.
        ResetEvent(event.get());
        DWORD got = 0;
        if (!ReadFile(pipe, out + done, count - done, &got, &ov)) {
            const DWORD err = GetLastError();
            if (err != ERROR_IO_PENDING && err != 0)
                throw PipeExcepton();
            HANDLE handles[2] = {event.get(), stopEvent};
            const DWORD wait = WaitForMultipleObjects(stopEvent ? 2 : 1, handles, FALSE, deadline.Remaining());
            if (wait != WAIT_OBJECT_0) {
                CancelAndDrain(pipe, ov);
                // A time-out is reported like a stop, as an interruption. Any other wait result
                // throws.
                if (wait == WAIT_OBJECT_0 + 1 || wait == WAIT_TIMEOUT) {
                    stopped = true;
                    break;
                }
                throw PipeExcepton();
            }
        } else if (stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
            stopped = true;
            break;
        }
        if (!GetOverlappedResult(pipe, &ov, &got, TRUE))
            throw PipeExcepton();
        if (got == 0)
            throw PipeExcepton();   // a byte pipe that yields nothing has ended
        done += got;
    }
    if (interrupted)
        *interrupted = stopped;
}

void WritePipeMessage(HANDLE pipe, const void* buffer, uint32_t count, bool tolerateFlushFailure, bool flush)
{
    ScopedHandle event = NewManualEvent();
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD written = 0;
    if (!WriteFile(pipe, buffer, count, &written, &ov)) {
        const DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING && err != 0)
            throw PipeExcepton();
        // The write itself has no time-out; only the caller's choice of flush bounds the wait for
        // the reader.
        if (WaitForSingleObject(event.get(), INFINITE) != WAIT_OBJECT_0) {
            CancelAndDrain(pipe, ov);
            throw PipeExcepton();
        }
    }
    // A short write throws, since a partial frame would desynchronise the reader.
    if (!GetOverlappedResult(pipe, &ov, &written, TRUE) || written != count)
        throw PipeExcepton();
    if (flush && !g_flush(pipe)) {
        const DWORD err = GetLastError();
        if (!tolerateFlushFailure && err != ERROR_PIPE_NOT_CONNECTED)
            throw PipeExcepton();
    }
}

void WritePipeInt(HANDLE pipe, int32_t value, bool flush)
{
    // The count 4 and the value are two writes, which the reader sees as one frame with a 4-byte
    // payload. Each write is flushed separately when flush is true.
    const int32_t count = sizeof(value);
    WritePipeMessage(pipe, &count, sizeof(count), false, flush);
    WritePipeMessage(pipe, &value, sizeof(value), false, flush);
}

void WritePipeDataPack(HANDLE pipe, const DataPack& pack, bool tolerateFlushFailure, bool flush)
{
    const size_t size = pack.SerializedSize();
    // Checked before any allocation, since the count is signed 32-bit.
    if (size > static_cast<size_t>(INT32_MAX))
        throw PipeExcepton();
    const int32_t count = static_cast<int32_t>(size);
    // Count and pack in one write: one flush (one wait for the reader) per frame.
    std::vector<uint8_t> frame(sizeof(count) + size);
    std::memcpy(frame.data(), &count, sizeof(count));
    uint8_t* pos = frame.data() + sizeof(count);
    pack.Serialize(pos);
    WritePipeMessage(pipe, frame.data(), static_cast<uint32_t>(frame.size()), tolerateFlushFailure, flush);
}

bool LingerUntilPeerCloses(HANDLE pipe, HANDLE stopEvent, DWORD timeoutMs)
{
    const Deadline deadline(timeoutMs);
    uint8_t sink[256];
    try {
        for (;;) {
            bool interrupted = false;
            // Reads one byte at a time into the sink, all under one shared deadline.
            ReadPipeMessage(pipe, sink, 1, stopEvent, &interrupted, deadline.Remaining());
            if (interrupted)
                return false;
        }
    } catch (const PipeExcepton&) {
        return true;   // the peer closed its end (or the pipe failed): done either way
    }
}

void PipeFrame::Clear()
{
    if (m_region)
        VirtualFree(m_region, 0, MEM_RELEASE);
    m_region = nullptr;
    // Swapping with an empty vector frees its capacity, which clear() would keep.
    std::vector<uint8_t>().swap(m_small);
    m_declared = m_committed = m_size = 0;
}

void PipeFrame::Begin(uint32_t declared)
{
    Clear();
    m_declared = declared;
    // Example: 4096 declared gets a 4096-byte vector, fully committed. 1 MiB declared only
    // reserves address space and commits nothing.
    if (declared <= kFrameSmallBytes) {
        m_small.resize(declared);
        m_committed = declared;
        return;
    }
    m_region = static_cast<uint8_t*>(VirtualAlloc(nullptr, declared, MEM_RESERVE, PAGE_NOACCESS));
    if (!m_region)
        throw PipeExcepton();
}

uint32_t PipeFrame::NextStep() const
{
    // Example: declared 1,000,000 with nothing arrived gives a 65,536 step. At 2 MiB arrived in a
    // larger frame the step is 131,072. A small frame takes a single step.
    return std::min(Missing(), std::max(kFrameSmallBytes, m_size / 16));
}

uint8_t* PipeFrame::Extend(uint32_t count)
{
    if (count > Missing())
        throw PipeExcepton();
    const uint32_t end = m_size + count;
    if (end > m_committed) {
        const uint32_t from = m_committed;
        const uint32_t to = static_cast<uint32_t>(
            std::min<uint64_t>(m_declared, (static_cast<uint64_t>(end) + kPageBytes - 1) / kPageBytes * kPageBytes));
        if (!VirtualAlloc(m_region + from, to - from, MEM_COMMIT, PAGE_READWRITE))
            throw PipeExcepton();
        m_committed = to;
    }
    // A small frame is fully committed by Begin, so it never reaches the commit above.
    uint8_t* at = (m_region ? m_region : m_small.data()) + m_size;
    m_size = end;
    return at;
}

bool ReadPipeFrame(HANDLE pipe, PipeFrame& payload, HANDLE stopEvent, DWORD timeoutMs, uint32_t maxCount)
{
    // Cleared first, so an interrupted read leaves an empty payload.
    payload.Clear();
    const Deadline deadline(timeoutMs);
    int32_t count = 0;
    bool interrupted = false;
    ReadPipeMessage(pipe, &count, sizeof(count), stopEvent, &interrupted, deadline.Remaining());
    if (interrupted)
        return false;
    // Checked before any memory is reserved. With the handshake limit of 4096, a count of 5000
    // throws.
    if (count < 0 || static_cast<uint32_t>(count) > maxCount)
        throw PipeExcepton();
    payload.Begin(static_cast<uint32_t>(count));
    while (payload.Missing() > 0) {
        const uint32_t step = payload.NextStep();
        // Each step reads only into memory that Extend has just committed.
        ReadPipeMessage(pipe, payload.Extend(step), step, stopEvent, &interrupted, deadline.Remaining());
        if (interrupted) {
            payload.Clear();
            return false;
        }
    }
    return true;
}

bool ReadPipeDataPack(HANDLE pipe, DataPack& pack, HANDLE stopEvent, DWORD timeoutMs, uint32_t maxCount)
{
    PipeFrame payload;
    if (!ReadPipeFrame(pipe, payload, stopEvent, timeoutMs, maxCount))
        return false;
    const uint8_t* pos = payload.data();
    const uint8_t* end = pos + payload.size();
    // Deserialised into a temporary, so pack is left unchanged when the payload throws.
    DataPack read;
    read.Deserialize(pos, end);
    pack = std::move(read);
    return true;
}

void SetPipeFlushForTest(PipeFlushFn flush)
{
    // Null restores the real flush.
    g_flush = flush ? flush : &DefaultFlush;
}

DWORD WaitServingSentMessages(HANDLE handle, DWORD timeoutMs)
{
    const Deadline deadline(timeoutMs);
    for (;;) {
        // A null handle means a count of 0: only the time is waited for. QS_SENDMESSAGE wakes the
        // wait for sent messages only.
        const DWORD wait = MsgWaitForMultipleObjectsEx(handle ? 1 : 0, handle ? &handle : nullptr,
                                                       deadline.Remaining(), QS_SENDMESSAGE, 0);
        if (handle && wait == WAIT_OBJECT_0)
            return WAIT_OBJECT_0;
        // A failed wait is reported as a time-out, keeping the two documented results.
        if (wait == WAIT_TIMEOUT || wait == WAIT_FAILED)
            return WAIT_TIMEOUT;
        // Handles the messages sent to this thread; posted ones stay queued.
        MSG msg;
        // Peeking with PM_QS_SENDMESSAGE runs the pending sent messages; PM_NOREMOVE leaves posted
        // ones queued.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (deadline.Remaining() == 0)
            return handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
}

} // namespace kpcpipe
