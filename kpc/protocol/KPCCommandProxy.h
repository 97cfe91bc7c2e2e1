#pragma once
// Sending base of every vocabulary: synchronous and asynchronous sends through
// the link's processor, and the asynchronous requests still waiting for a reply.
#include "KPCCommandInterface.h"

#include <cstddef>
#include <set>

class DataPack;
class IKPCCommandProcessor;
class KPCCommandProxy;

// Completion operation of an asynchronous command: a (virtual) member of the proxy.
typedef void (KPCCommandProxy::*KPCAsyncCompletion)(const DataPack& reply, void* userData);
// Plain completion function as the processor carries it.
typedef void (*KPCAsyncCallback)(const DataPack& reply, void* userData);

// One pending asynchronous request.
struct KPCAsyncContext
{
    KPCAsyncCompletion completion;
    KPCCommandProxy* proxy;
    void* userData;
};

class KPCCommandProxy : public virtual KPCCommandInterface
{
public:
    KPCCommandProxy();
    // Frees pending requests without calling their completions.
    virtual ~KPCCommandProxy();

    virtual int TerminateAsync();
    virtual void OnTerminateAsyncFinished(const DataPack& reply, void* userData);

    int ClearDocument() override;
    int SetWindowVisibility(bool visible) override;
    int Terminate() override;
    int SetNotificationMessage(const std::wstring& message) override;

    // The link's processor; not owned. Set by the connection, null clears it.
    void SetCommandProcessor(IKPCCommandProcessor* processor) { m_pProcessor = processor; }
    IKPCCommandProcessor* GetCommandProcessor() const { return m_pProcessor; }

    bool IsConnected() const;
    // Processor results: 0 sent and answered, 1 not delivered, 2 busy.
    int SendCommand(const DataPack& request, DataPack& reply, int& handlerResult);
    int SendCommandAsync(const DataPack& request, KPCAsyncCompletion completion, void* userData, bool lcfs);
    int SendCommandAsyncWithCallback(const DataPack& request, KPCAsyncCallback callback, void* userData, bool lcfs);
    // Registered with the processor for every request sent with a completion.
    static void OnAsyncCompleted(const DataPack& reply, void* context);

    size_t GetPendingCount() const { return m_setPending.size(); }

protected:
    // Completions are named as members of the derived proxy that declares them.
    template <class P>
    int SendCommandAsync(const DataPack& request, void (P::*completion)(const DataPack&, void*), bool lcfs)
    {
        return SendCommandAsync(request, static_cast<KPCAsyncCompletion>(completion), nullptr, lcfs);
    }

private:
    IKPCCommandProcessor* m_pProcessor;
    std::set<KPCAsyncContext*> m_setPending;
};
