#pragma once
// Sending base of every vocabulary: synchronous and asynchronous sends through
// the link's processor, and the asynchronous requests still waiting for a reply.
#include "IKPCCommandProcessor.h"
#include "KPCCommandInterface.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>

class DataPack;
class KPCCommandProxy;

// Completion operation of an asynchronous command: a (virtual) member of the proxy.
typedef void (KPCCommandProxy::*KPCAsyncCompletion)(const DataPack& reply, void* userData);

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
    // Adds the command's keys; runs only once the link is known to be up.
    using KeyWriter = std::function<void(DataPack& request)>;
    // Reads the reply keys in order; false as soon as one is missing.
    using ReplyReader = std::function<bool(const DataPack& reply)>;

    // The synchronous sender pattern: -1 without processor, 0 unsent when not
    // connected, -9999 / -9998 for transport failure / busy, -9997 for a missing
    // reply key, else the reply's "$HandlerReturnCode".
    int SyncSender(const wchar_t* name, const KeyWriter& writeKeys = nullptr,
                   const ReplyReader& readReply = nullptr);
    // The asynchronous sender pattern, with null user data.
    int AsyncSender(const wchar_t* name, const KeyWriter& writeKeys, KPCAsyncCompletion completion, bool lcfs);
    // Completions are named as members of the derived proxy that declares them.
    template <class P>
    int AsyncSender(const wchar_t* name, const KeyWriter& writeKeys,
                    void (P::*completion)(const DataPack&, void*), bool lcfs = false)
    {
        return AsyncSender(name, writeKeys, static_cast<KPCAsyncCompletion>(completion), lcfs);
    }

private:
    // Frees a pending request; nothing when it is already gone.
    void ForgetPending(KPCAsyncContext* ctx);

    IKPCCommandProcessor* m_pProcessor;
    // Ordered by address; found by the raw address that travels with the command.
    struct PendingOrder
    {
        using is_transparent = void;
        static const KPCAsyncContext* Address(const KPCAsyncContext* ctx) { return ctx; }
        static const KPCAsyncContext* Address(const std::unique_ptr<KPCAsyncContext>& ctx) { return ctx.get(); }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            return std::less<const KPCAsyncContext*>()(Address(a), Address(b));
        }
    };
    std::set<std::unique_ptr<KPCAsyncContext>, PendingOrder> m_setPending;
};
