#pragma once
// Root of every command vocabulary: the side's application id, the common
// commands and the handler result codes that every operation returns.
#include <string>

// Handler result codes: the value of "$HandlerReturnCode".
enum KPCHandlerResult : int
{
    KPC_NO_ERROR = 0,
    KPC_CANCEL = -1,
    KPC_NOT_IMPLEMENT = -900,
    KPC_I_AM_BUSY_CALL_ME_LATER = -999,
    KPC_INVALID_ARGUMENTS = 900,
    KPC_INVALID_PRECONDITIONS = 901,
};

// Codes made only by the sending side (never by a handler).
enum KPCProxyResult : int
{
    KPC_PROXY_NO_PROCESSOR = -1,
    KPC_PROXY_SEND_FAILED = -9999,
    KPC_PROXY_BUSY = -9998,
    KPC_PROXY_MISSING_REPLY_KEY = -9997,
};

// "[NO_ERROR]", "[CANCEL]", ..., "[API_ERROR]" for any code not listed.
const char* KPCHandlerResultTag(int code);
// "Error code (<code>) <tag>", the log text of a handler result code.
std::string KPCHandlerResultText(int code);

class KPCCommandInterface
{
public:
    // Id of the application that implements the vocabulary: a handler answers
    // its own id, a proxy the id of the peer it sends to.
    virtual std::wstring GetAppId() = 0;
    virtual int ClearDocument() = 0;
    virtual int SetWindowVisibility(bool visible) = 0;
    virtual int Terminate() = 0;
    virtual int SetNotificationMessage(const std::wstring& message) = 0;

protected:
    // Objects are deleted through their handler or proxy, never through the interface.
    ~KPCCommandInterface() = default;
};
