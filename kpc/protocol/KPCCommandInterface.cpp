/*
 * Maps a handler result code to a bracketed tag and builds a log line from it.
 */
#include "KPCCommandInterface.h"

const char* KPCHandlerResultTag(int code)
{
    switch (code)
    {
    case KPC_NO_ERROR: return "[NO_ERROR]";
    case KPC_CANCEL: return "[CANCEL]";
    case KPC_NOT_IMPLEMENT: return "[NOT_IMPLEMENT]";
    case KPC_I_AM_BUSY_CALL_ME_LATER: return "[I_AM_BUSY_CALL_ME_LATER]";
    case KPC_INVALID_ARGUMENTS: return "[INVALID_ARGUMENTS]";
    case KPC_INVALID_PRECONDITIONS: return "[INVALID_PRECONDITIONS]";
    // Codes outside the handler enum fall here; for example, the proxy's -9999 tags "[API_ERROR]".
    default: return "[API_ERROR]";
    }
}

std::string KPCHandlerResultText(int code)
{
    // Example: 900 gives "Error code (900) [INVALID_ARGUMENTS]".
    return "Error code (" + std::to_string(code) + ") " + KPCHandlerResultTag(code);
}
