#pragma once
// The transport of one link as proxies and connections see it.
#include <windows.h>

#include <cstdint>

class DataPack;
class KPCCommandHandler;

// Completion of an asynchronous command: the peer's reply (valid only during
// the call) and the user data given with the send.
typedef void (*KPCAsyncCallback)(const DataPack& reply, void* userData);

// Processor result codes of SendCommandSync and SendCommandAsync.
enum KPCProcessorResult : int32_t
{
    KPC_PROC_OK = 0,
    KPC_PROC_FAILED = 1,   // not connected, or the transport failed
    KPC_PROC_BUSY = 2,     // the command's name is the one being handled here
};

class IKPCCommandProcessor
{
public:
    virtual ~IKPCCommandProcessor() {}
    virtual bool Initialize(const wchar_t* selfAppId, const wchar_t* targetAppId) = 0;
    virtual void SetCommandHandler(KPCCommandHandler* handler) = 0;
    virtual bool Connect(uint32_t targetProcessId, const wchar_t* text) = 0;
    virtual bool ConnectWithWnd(HWND hWnd) = 0;
    virtual bool Disconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual int32_t GetConnectResult() = 0;
    // Protocol version: major * 100 + minor.
    virtual int32_t GetMethodVersion() = 0;
    // On 0 the reply holds the peer's reply and handlerResult its "$HandlerReturnCode".
    virtual int32_t SendCommandSync(const DataPack& command, DataPack& reply, int32_t& handlerResult) = 0;
    virtual int32_t SendCommandAsync(const DataPack& command, KPCAsyncCallback callback, void* userData,
                                     bool lastComeFirstServed) = 0;
};
