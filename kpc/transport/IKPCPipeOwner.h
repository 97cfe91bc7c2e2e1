#pragma once
// What the named-pipe handler needs of the processor that owns it. The handler
// and its threads see their owner only through this; the remote processor
// implements it, so the owner includes the handler and never the other way.
#include "IKPCCommandProcessor.h"

#include <windows.h>

#include <cstdint>
#include <string>

class KPCRemoteCommandProcessor;

class IKPCPipeOwner
{
public:
    // The ids and the protocol version that the handshake sends and checks.
    virtual const std::wstring& GetSelfAppId() const = 0;
    virtual const std::wstring& GetTargetAppId() const = 0;
    virtual int32_t GetPipeMethodVersion() = 0;
    // The owner's own hidden window, where the peer's messages are delivered.
    virtual HWND GetOwnerWnd() const = 0;
    // A link is up: the reader's deliveries go to the owner's own window.
    virtual void SetPeerWndToSelf() = 0;
    // Report an accepted link, then a link's end, on the owner's thread.
    virtual void DeliverConnected() = 0;
    virtual void DeliverDisconnect() = 0;
    // The peer's request run by the owner's window path, as if the peer's window had sent it.
    virtual int32_t DeliverCommandSync(const DataPack& request, DataPack& answer, int32_t& handlerResult) = 0;
    virtual int32_t DeliverCommandAsync(const DataPack& request, KPCAsyncCallback callback, void* userData,
                                        bool lastComeFirstServed) = 0;
    // The peer's asynchronous result (a block of this process) to the owner's window.
    virtual void DeliverAsyncResult(HANDLE replyBlock) = 0;

protected:
    ~IKPCPipeOwner() = default;
};

// The owner as its handler sees it (null for null). Defined beside the remote
// processor: only there is it known to be one.
IKPCPipeOwner* PipeOwnerOf(KPCRemoteCommandProcessor* owner);
