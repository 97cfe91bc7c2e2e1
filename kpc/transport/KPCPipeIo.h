#pragma once
// Win32 plumbing of the named-pipe transport: pipe names, the open-access
// security descriptor, framed reads and writes, and waits that keep serving
// messages sent to the waiting thread.
#include "DataPack.h"
#include "ScopedHandle.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Thrown by the pipe primitives when a pipe operation fails or a peer breaks the
// frame rules; callers turn it into a failed result, it never leaves the transport.
struct PipeExcepton
{
};

namespace kpcpipe {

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
// unflushed frame before the instance is closed.
void LingerUntilPeerCloses(HANDLE pipe, HANDLE stopEvent, DWORD timeoutMs);
// One frame's payload. The buffer grows only as bytes arrive, so a large count
// from a peer that then sends nothing costs nothing; a negative count throws.
// False when interrupted (stop event or time-out, also inside the payload).
bool ReadPipeFrame(HANDLE pipe, std::vector<uint8_t>& payload, HANDLE stopEvent, DWORD timeoutMs);
// One frame parsed as a pack; a payload that is not one whole pack throws.
bool ReadPipeDataPack(HANDLE pipe, DataPack& pack, HANDLE stopEvent, DWORD timeoutMs);

// The flush step of WritePipeMessage; tests replace it to reach the failure
// branches that a real pipe does not show here.
typedef BOOL (*PipeFlushFn)(HANDLE pipe);
void SetPipeFlushForTest(PipeFlushFn flush);

// Waits for a handle (null: only the time) while handling the messages sent to
// this thread, so a thread that another one is sending to cannot deadlock.
// WAIT_OBJECT_0 or WAIT_TIMEOUT.
DWORD WaitServingSentMessages(HANDLE handle, DWORD timeoutMs);

} // namespace kpcpipe
