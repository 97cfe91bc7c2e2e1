#pragma once
// The checked opening of every send (declared in KPCCommandProcessor): the
// window transport's and the pipe transport's senders include this.
#include "KPCCommandProcessor.h"
#include "KPCLog.h"
#include "KPCProcessorKeys.h"

#include <utility>

template <class Send, class... EntryArgs>
int32_t KPCCommandProcessor::CheckedSend(const char* op, const DataPack& command, Send&& send,
                                         const EntryArgs&... entryArgs)
{
    const std::wstring name = command.Get(kpc::kKeyCommand).GetWString();
    KPCLogEntry(GetHwnd(), op, name, entryArgs...);
    // A local: send may run nested messages that delete this processor.
    int32_t result = KPC_PROC_FAILED;
    KPCLogExitGuard exitGuard(GetHwnd(), op, result);
    if (!IsConnected())
        return result = KPC_PROC_FAILED;
    if (IsCommandInProcessing(name))
        return result = KPC_PROC_BUSY;
    return result = std::forward<Send>(send)(name);
}

template <class Post>
int32_t KPCCommandProcessor::CheckedSendAsync(const DataPack& command, KPCAsyncCallback callback, void* userData,
                                              bool lastComeFirstServed, Post&& post)
{
    return CheckedSend(
        "SendCommandAsync", command,
        [&](const std::wstring& name) {
            if (callback)
                AddPendingAsync(callback, userData);
            const int32_t result = post(name);
            if (result != KPC_PROC_OK && callback)
                TakePendingAsync(callback, userData);
            return result;
        },
        AsPtr(callback), userData, lastComeFirstServed);
}
