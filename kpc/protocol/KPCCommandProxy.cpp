/*
 * Sends commands through the link's processor. SyncSender and AsyncSender write "$Command" and the
 * command's keys. SendCommand and SendCommandAsync reduce the processor's result to 0, 1 or 2, and
 * the senders turn those into proxy codes. A request sent with a completion gets a KPCAsyncContext
 * owned by m_setPending. OnAsyncCompleted runs the completion and then frees the context, and a
 * failed send frees it at once.
 */
#include "KPCCommandProxy.h"

#include "DataPack.h"
#include "KPCCommonVocabulary.h"
#include "KPCProcessorKeys.h"

using namespace kpcwire;
namespace Cm = kpcwire::CommonVocabulary;

namespace {

int MapProcessorResult(int32_t r)
{
    // KPC_PROC_OK becomes 0, KPC_PROC_BUSY becomes 2 and every other value becomes 1.
    return r == KPC_PROC_OK ? 0 : r == KPC_PROC_BUSY ? 2 : 1;
}

} // namespace

KPCCommandProxy::KPCCommandProxy() : m_pProcessor(nullptr) {}

KPCCommandProxy::~KPCCommandProxy()
{
    m_setPending.clear();
}

void KPCCommandProxy::ForgetPending(KPCAsyncContext* ctx)
{
    // The transparent PendingOrder lets the raw pointer find its unique_ptr entry without building
    // one.
    const auto it = m_setPending.find(ctx);
    if (it != m_setPending.end())
        m_setPending.erase(it);
}

bool KPCCommandProxy::IsConnected() const
{
    return m_pProcessor != nullptr && m_pProcessor->IsConnected();
}

int KPCCommandProxy::SendCommand(const DataPack& request, DataPack& reply, int& handlerResult)
{
    if (!m_pProcessor)
        return 1;
    // The processor writes the handler's return code into code, which is copied back whatever the
    // mapped result.
    int32_t code = handlerResult;
    int r = MapProcessorResult(m_pProcessor->SendCommandSync(request, reply, code));
    handlerResult = code;
    return r;
}

int KPCCommandProxy::SendCommandAsync(const DataPack& request, KPCAsyncCompletion completion, void* userData,
                                      bool lcfs)
{
    if (lcfs)
    {
        // Only the newest queued command runs at the receiver: no completion is kept.
        if (!m_pProcessor)
            return 1;
        return MapProcessorResult(m_pProcessor->SendCommandAsync(request, nullptr, nullptr, true));
    }
    if (!m_pProcessor)
        return 1;
    // Pending before it is sent, so that an answer handled during the send finds it.
    KPCAsyncContext* ctx =
        m_setPending.insert(std::make_unique<KPCAsyncContext>(KPCAsyncContext{completion, this, userData})).first->get();
    // This guard erases the context unless the send succeeded, even when SendCommandAsync throws.
    // After a successful send, only OnAsyncCompleted frees it.
    struct Unsent
    {
        KPCCommandProxy* proxy;
        KPCAsyncContext* ctx;
        bool sent;
        ~Unsent()
        {
            if (!sent)
                proxy->ForgetPending(ctx);
        }
    } unsent{this, ctx, false};
    const int r =
        MapProcessorResult(m_pProcessor->SendCommandAsync(request, &KPCCommandProxy::OnAsyncCompleted, ctx, false));
    // Only 0 counts as sent. After busy (2) or failure (1), the guard erases the context as it
    // leaves scope.
    unsent.sent = r == 0;
    return r;
}

int KPCCommandProxy::SendCommandAsyncWithCallback(const DataPack& request, KPCAsyncCallback callback,
                                                  void* userData, bool lcfs)
{
    if (!m_pProcessor)
        return 1;
    // Nothing is kept pending here; the caller's callback and userData go straight to the
    // processor.
    return MapProcessorResult(m_pProcessor->SendCommandAsync(request, callback, userData, lcfs));
}

void KPCCommandProxy::OnAsyncCompleted(const DataPack& reply, void* context)
{
    KPCAsyncContext* ctx = static_cast<KPCAsyncContext*>(context);
    // The context carries its proxy, so this static callback reaches the object that sent the
    // request.
    KPCCommandProxy* proxy = ctx->proxy;
    // The context is released also when the completion throws.
    struct Release
    {
        KPCCommandProxy* proxy;
        KPCAsyncContext* ctx;
        ~Release() { proxy->ForgetPending(ctx); }
    } release{proxy, ctx};
    (proxy->*(ctx->completion))(reply, ctx->userData);
}

int KPCCommandProxy::SyncSender(const wchar_t* name, const KeyWriter& writeKeys, const ReplyReader& readReply)
{
    if (!m_pProcessor)
        return KPC_PROXY_NO_PROCESSOR;
    int result = 0;
    DataPack request;
    Put(request, kpc::kKeyCommand, name);
    DataPack reply;
    // Checked after "$Command" is written but before writeKeys, so key writers run only on a live
    // link.
    if (!IsConnected())
        return result;
    if (writeKeys)
        writeKeys(request);
    // Example: a busy processor gives 2 and this returns -9998. A result of 1 gives -9999, and 0
    // goes on to read the reply.
    switch (SendCommand(request, reply, result))
    {
    case 0: break;
    case 2: return KPC_PROXY_BUSY;
    default: return KPC_PROXY_SEND_FAILED;
    }
    // A missing reply key turns even a successful handler result into -9997.
    if (readReply && !readReply(reply))
        return KPC_PROXY_MISSING_REPLY_KEY;
    return result;
}

int KPCCommandProxy::AsyncSender(const wchar_t* name, const KeyWriter& writeKeys, KPCAsyncCompletion completion,
                                 bool lcfs)
{
    if (!m_pProcessor)
        return KPC_PROXY_NO_PROCESSOR;
    DataPack request;
    Put(request, kpc::kKeyCommand, name);
    // When not connected, this returns 0 without queuing a request or making a context.
    if (!IsConnected())
        return 0;
    if (writeKeys)
        writeKeys(request);
    switch (SendCommandAsync(request, completion, nullptr, lcfs))
    {
    case 0: return 0;
    case 2: return KPC_PROXY_BUSY;
    default: return KPC_PROXY_SEND_FAILED;
    }
}

int KPCCommandProxy::ClearDocument()
{
    return SyncSender(Cm::ClearDocument::name);
}

int KPCCommandProxy::SetWindowVisibility(bool visible)
{
    return SyncSender(Cm::SetWindowVisibility::name, OneKey(Cm::SetWindowVisibility::visible, visible));
}

int KPCCommandProxy::Terminate()
{
    return SyncSender(Cm::Terminate::name);
}

int KPCCommandProxy::SetNotificationMessage(const std::wstring& message)
{
    return SyncSender(Cm::SetNotificationMessage::name, OneKey(Cm::SetNotificationMessage::message, message));
}

int KPCCommandProxy::TerminateAsync()
{
    // Its completion is empty here, and a derived proxy overrides it to inspect the reply.
    return AsyncSender(Cm::Terminate::name, nullptr, &KPCCommandProxy::OnTerminateAsyncFinished);
}

void KPCCommandProxy::OnTerminateAsyncFinished(const DataPack& /*reply*/, void* /*userData*/) {}
